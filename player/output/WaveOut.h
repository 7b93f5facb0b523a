#pragma once
// The wave-out layer: a PCM output that plays queued blocks in order and
// without gaps, and reports each block done once it has been heard. Two
// devices: the sound server (PulseAudio, or PipeWire's pulse server), and a
// null device that consumes blocks in real time at the format's byte rate.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// The PCM format, with the fields of the wave-out format record.
struct WAVEFORMATEX {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
};
inline constexpr uint16_t WAVE_FORMAT_PCM = 1;

// One block handed to a device. The owner keeps it alive until it comes back done.
struct WAVEHDR {
  uint8_t* lpData = nullptr;
  uint32_t dwBufferLength = 0;
  std::atomic<uint32_t> dwFlags{0};
  std::atomic<void*> dwUser{nullptr};
};
inline constexpr uint32_t WHDR_DONE = 0x01;
inline constexpr uint32_t WHDR_PREPARED = 0x02;
inline constexpr uint32_t WHDR_INQUEUE = 0x10;
inline constexpr unsigned WOM_DONE = 0x3BD;

namespace output {

class IWaveOut;
// Called on the device's own thread, once per block, in queue order: the block's
// WHDR_DONE flag is already set. It must not call back into the device.
using WaveOutCallback = void (*)(IWaveOut* device, unsigned uMsg, WAVEHDR* pHeader);

class IWaveOut {
 public:
  virtual ~IWaveOut() = default;
  // Opens for 16-bit PCM of 1 to 8 channels; false when the format is refused or
  // there is no device.
  virtual bool Open(const WAVEFORMATEX& wfx, WaveOutCallback callback) = 0;
  // Queues a prepared block behind the others.
  virtual bool Write(WAVEHDR* pHeader) = 0;
  // Stops at once: every block still queued is reported done now.
  virtual bool Reset() = 0;
  // Stops and closes without reporting anything. Safe to call more than once.
  virtual void Close() = 0;
  // Bytes heard since Open (never more than were written): the play head.
  virtual int64_t GetPlayedBytes() = 0;
  // A paused device goes silent at once and keeps what is queued, reporting
  // nothing done and holding its play head, until it runs again from there.
  virtual void SetPaused(bool bPaused) = 0;
  // "null" or "pulse".
  virtual const char* Name() const = 0;

  // Preparing marks a block as the device's to queue; a block still queued
  // cannot be unprepared.
  static bool PrepareHeader(WAVEHDR* pHeader);
  static bool UnprepareHeader(WAVEHDR* pHeader);
  static bool IsValidFormat(const WAVEFORMATEX& wfx);
};

class CNullWaveOut : public IWaveOut {
 public:
  CNullWaveOut();
  ~CNullWaveOut() override;
  bool Open(const WAVEFORMATEX& wfx, WaveOutCallback callback) override;
  bool Write(WAVEHDR* pHeader) override;
  bool Reset() override;
  void Close() override;
  int64_t GetPlayedBytes() override;
  const char* Name() const override { return "null"; }
  void SetPaused(bool bPaused) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// Opens the sound server's device; bServerAnswered tells a refusal by the
// server from no server at all.
std::unique_ptr<IWaveOut> OpenPulseWaveOut(const WAVEFORMATEX& wfx, WaveOutCallback callback, bool& bServerAnswered);

// The device the player uses: the null device when MORVANE_AUDIO=null or when no
// sound server answers, else the server's. Null when the format is refused (by
// us or by the server).
std::unique_ptr<IWaveOut> OpenDefaultWaveOut(const WAVEFORMATEX& wfx, WaveOutCallback callback);

// MORVANE_AUDIO=null: no sound server is used, for playing or for the volume.
bool NullAudioForced();

}  // namespace output
