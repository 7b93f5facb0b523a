#include "player/output/Volume.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

#include "player/output/PulseConnection.h"
#include "player/output/WaveOut.h"

namespace output {

CMixer::CMixer() : m_conn(std::make_unique<PulseConnection>()) {}
CMixer::~CMixer() = default;

bool CMixer::Open() {
  if (NullAudioForced()) return false;
  return m_conn->IsConnected() || m_conn->Connect("Morvane volume", 1000);
}

bool CMixer::IsOpen() const { return m_conn->IsConnected(); }

}  // namespace output

namespace {

using output::PulseConnection;

struct SinkQuery {
  PulseConnection* conn = nullptr;
  bool bFound = false;
  std::string strName;
  pa_cvolume volume{};
  int nMute = -1;
};

void OnServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
  auto* q = static_cast<SinkQuery*>(userdata);
  if (info != nullptr && info->default_sink_name != nullptr) {
    q->strName = info->default_sink_name;
    q->bFound = true;
  }
  q->conn->Signal();
}

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  auto* q = static_cast<SinkQuery*>(userdata);
  if (eol == 0 && info != nullptr) {
    q->bFound = true;
    q->strName = info->name;
    q->volume = info->volume;
    q->nMute = info->mute != 0 ? 1 : 0;
  }
  if (eol != 0) q->conn->Signal();
}

void OnSuccess(pa_context*, int success, void* userdata) {
  auto* q = static_cast<SinkQuery*>(userdata);
  q->bFound = success != 0;
  q->conn->Signal();
}

bool ReadSink(PulseConnection& conn, const std::string& name, SinkQuery& q) {
  q = SinkQuery{};
  q.conn = &conn;
  output::PulseLock lock(conn);
  return conn.Complete(pa_context_get_sink_info_by_name(conn.Context(), name.c_str(), &OnSinkInfo, &q)) && q.bFound;
}

}  // namespace

bool GetVolumeControl(output::CMixer& mixer, output::MIXERCONTROL& control) {
  if (!mixer.IsOpen()) return false;
  PulseConnection& conn = mixer.Connection();
  SinkQuery q;
  q.conn = &conn;
  {
    output::PulseLock lock(conn);
    if (!conn.Complete(pa_context_get_server_info(conn.Context(), &OnServerInfo, &q)) || !q.bFound) return false;
  }
  const std::string name = q.strName;
  if (!ReadSink(conn, name, q)) return false;
  control.strSink = q.strName;
  control.nChannels = q.volume.channels;
  return true;
}

uint32_t GetControlValue(output::CMixer& mixer, const output::MIXERCONTROL& control) {
  if (!mixer.IsOpen()) return output::kVolumeReadError;
  SinkQuery q;
  if (!ReadSink(mixer.Connection(), control.strSink, q) || !pa_cvolume_valid(&q.volume)) return output::kVolumeReadError;
  const uint64_t v = pa_cvolume_max(&q.volume);
  const uint64_t mapped = (v * output::kVolumeMax + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM;
  return static_cast<uint32_t>(std::min<uint64_t>(mapped, output::kVolumeMax));
}

namespace {

// One connection for every volume call of the process, made on first use and
// made again after it breaks; and the channels' balance of the sink before it
// was set to silence, so that unmuting brings the balance back.
struct SharedMixer {
  std::mutex mutex;
  output::CMixer mixer;
  std::string strServer;  // PULSE_SERVER when the connection was made
  std::string strMutedSink;
  pa_cvolume mutedVolume{};
  bool bMuted = false;
};

SharedMixer& Shared() {
  // Never destroyed: its connection's thread must not be torn down at exit.
  static SharedMixer* shared = new SharedMixer;
  return *shared;
}

// The open mixer and its default sink, with the shared lock held by the caller.
bool OpenControl(SharedMixer& s, output::MIXERCONTROL& control) {
  // The server named in the environment is the one to use, also when it changed.
  const char* server = std::getenv("PULSE_SERVER");
  const std::string strServer = server != nullptr ? server : "";
  if (strServer != s.strServer) {
    s.mixer.Connection().Disconnect();
    s.strServer = strServer;
  }
  if (!s.mixer.Open()) return false;
  if (GetVolumeControl(s.mixer, control)) return true;
  // The server may have gone and come back: one new connection.
  s.mixer.Connection().Disconnect();
  return s.mixer.Open() && GetVolumeControl(s.mixer, control);
}

}  // namespace

uint32_t GetMasterVolume() {
  SharedMixer& s = Shared();
  std::lock_guard lock(s.mutex);
  output::MIXERCONTROL control;
  if (!OpenControl(s, control)) return 0;
  return GetControlValue(s.mixer, control);
}

bool SetMasterVolume(uint32_t value) {
  SharedMixer& s = Shared();
  std::lock_guard lock(s.mutex);
  output::MIXERCONTROL control;
  if (!OpenControl(s, control)) return false;
  PulseConnection& conn = s.mixer.Connection();
  SinkQuery q;
  if (!ReadSink(conn, control.strSink, q) || !pa_cvolume_valid(&q.volume)) return false;
  const uint64_t v = std::min<uint32_t>(value, output::kVolumeMax);
  const auto target = static_cast<pa_volume_t>((v * PA_VOLUME_NORM + output::kVolumeMax / 2) / output::kVolumeMax);
  pa_cvolume volume = q.volume;
  if (target == PA_VOLUME_MUTED) {
    if (pa_cvolume_max(&volume) != PA_VOLUME_MUTED) {
      s.strMutedSink = control.strSink;
      s.mutedVolume = volume;
      s.bMuted = true;
    }
  } else if (pa_cvolume_max(&volume) == PA_VOLUME_MUTED && s.bMuted && s.strMutedSink == control.strSink &&
             s.mutedVolume.channels == volume.channels) {
    // Silence has no balance left to scale: the one from before it has.
    volume = s.mutedVolume;
  }
  pa_cvolume_scale(&volume, target);
  SinkQuery result;
  result.conn = &conn;
  output::PulseLock pulse(conn);
  return conn.Complete(pa_context_set_sink_volume_by_name(conn.Context(), control.strSink.c_str(), &volume, &OnSuccess,
                                                          &result)) &&
         result.bFound;
}

int GetMasterMute() {
  SharedMixer& s = Shared();
  std::lock_guard lock(s.mutex);
  output::MIXERCONTROL control;
  if (!OpenControl(s, control)) return -1;
  SinkQuery q;
  if (!ReadSink(s.mixer.Connection(), control.strSink, q)) return -1;
  return q.nMute;
}

bool SetMasterMute(bool muted) {
  SharedMixer& s = Shared();
  std::lock_guard lock(s.mutex);
  output::MIXERCONTROL control;
  if (!OpenControl(s, control)) return false;
  PulseConnection& conn = s.mixer.Connection();
  SinkQuery result;
  result.conn = &conn;
  output::PulseLock pulse(conn);
  return conn.Complete(pa_context_set_sink_mute_by_name(conn.Context(), control.strSink.c_str(), muted ? 1 : 0,
                                                        &OnSuccess, &result)) &&
         result.bFound;
}
