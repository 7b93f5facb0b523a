#include "player/output/Volume.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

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

uint32_t GetMasterVolume() {
  output::CMixer mixer;
  if (!mixer.Open()) return 0;
  output::MIXERCONTROL control;
  if (!GetVolumeControl(mixer, control)) return 0;
  return GetControlValue(mixer, control);
}

bool SetMasterVolume(uint32_t value) {
  output::CMixer mixer;
  if (!mixer.Open()) return false;
  output::MIXERCONTROL control;
  if (!GetVolumeControl(mixer, control)) return false;
  PulseConnection& conn = mixer.Connection();
  SinkQuery q;
  if (!ReadSink(conn, control.strSink, q) || !pa_cvolume_valid(&q.volume)) return false;
  const uint64_t v = std::min<uint32_t>(value, output::kVolumeMax);
  const auto target = static_cast<pa_volume_t>((v * PA_VOLUME_NORM + output::kVolumeMax / 2) / output::kVolumeMax);
  pa_cvolume volume = q.volume;
  pa_cvolume_scale(&volume, target);
  SinkQuery result;
  result.conn = &conn;
  output::PulseLock lock(conn);
  return conn.Complete(pa_context_set_sink_volume_by_name(conn.Context(), control.strSink.c_str(), &volume, &OnSuccess,
                                                          &result)) &&
         result.bFound;
}
