#pragma once
// Master volume: the volume of the sound server's default sink, as one unsigned
// value from 0 (silent) to 65535 (100 %). The calls share one connection to the
// server, made on first use; they may come from any thread.
#include <cstdint>
#include <memory>
#include <string>

namespace output {

class PulseConnection;

// The "mixer": a connection to the sound server. Absent when no server answers
// or MORVANE_AUDIO=null.
class CMixer {
 public:
  CMixer();
  CMixer(const CMixer&) = delete;
  CMixer& operator=(const CMixer&) = delete;
  ~CMixer();
  bool Open();
  bool IsOpen() const;
  PulseConnection& Connection() { return *m_conn; }

 private:
  std::unique_ptr<PulseConnection> m_conn;
};

// The speaker volume control: the default sink.
struct MIXERCONTROL {
  std::string strSink;
  uint32_t nChannels = 0;
};

inline constexpr uint32_t kVolumeMax = 65535;
inline constexpr uint32_t kVolumeReadError = 0xFFFFFFFFu;

}  // namespace output

// Finds the default sink of an open mixer. false when there is none.
bool GetVolumeControl(output::CMixer& mixer, output::MIXERCONTROL& control);
// The sink's volume (its loudest channel) mapped onto 0..65535; louder than
// 100 % reads 65535. kVolumeReadError when it cannot be read.
uint32_t GetControlValue(output::CMixer& mixer, const output::MIXERCONTROL& control);
// 0 when there is no sound server or no default sink; kVolumeReadError when
// reading fails.
uint32_t GetMasterVolume();
// Sets the default sink to value (0..65535; larger values count as 65535),
// keeping the balance between channels. false when there is no sound server
// or sink, or the server refused.
bool SetMasterVolume(uint32_t value);

// The default sink's mute switch, which silences it and keeps its level: 1
// muted, 0 not, -1 when there is no sound server or sink or reading fails.
int GetMasterMute();
// Sets the default sink's mute switch; false when there is no sound server or
// sink, or the server refused.
bool SetMasterMute(bool muted);
