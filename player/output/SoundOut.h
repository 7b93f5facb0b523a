#pragma once
// CSoundOut plays the engine's decoded sound: blocks of 16-bit PCM, one audio
// frame at a time, through a ring of five fixed buffers. The first five writes
// go out at once; every later write first waits (up to about 500 ms) for the
// device to finish the buffer it reuses, so the device's playback rate holds
// the writer back.
//
// Pause holds the device where it is, with its queue, until it plays on.
//
// It also tells what is being heard now (GetPlayHead): the engine's clock.
// Write each block with the time of its first sample and read GetPlayHead for
// the playback position; the position of the block just written runs ahead of
// what is heard by everything still queued (up to five blocks).
//
// Threads: Open, Close and the destructor on the owner's thread; Write on one
// writer thread; Reset, Abort and the Get... clock functions on any thread;
// the device reports finished blocks on a thread of its own. Every wait is on
// an event the device's reports raise: nothing polls.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/Event.h"
#include "platform/Lock.h"
#include "player/output/WaveOut.h"

class CSoundOut {
 public:
  static constexpr int kBufferCount = 5;
  static constexpr int kBufferSize = 102400;  // bytes per buffer: the largest block
  static constexpr int64_t kNoPts = INT64_MIN;

  CSoundOut();
  CSoundOut(const CSoundOut&) = delete;
  CSoundOut& operator=(const CSoundOut&) = delete;
  virtual ~CSoundOut();

  // Opens the default device for the format (16-bit PCM, 1 to 8 channels, block
  // align = channels x 2, average bytes per second = block align x rate): the
  // sound server's, or the null device when MORVANE_AUDIO=null or no server
  // answers. false when the format is refused or the object is already open.
  bool Open(WAVEFORMATEX wfx);
  // The same on a device of the caller's choice (tests, benchmarks).
  bool Open(WAVEFORMATEX wfx, std::unique_ptr<output::IWaveOut> device);

  // Queues one block of nLength bytes (1 to kBufferSize). Returns the number of
  // blocks queued and not yet played, or -1 when the block is refused or lost
  // (bad arguments, not open, a running device kept the buffer for ~500 ms, a
  // device error). llPtsMs is the time of the block's first sample; blocks written
  // without it continue from the one before.
  //
  // The block belongs to the epoch it was made for (see Epoch; by default the
  // one current when Write is called): once a Reset has begun a later epoch it
  // is dropped, also when the Reset comes while the write waits for room, and
  // Write returns 0. What a Reset empties stays empty of earlier sound.
  int Write(const void* pData, int nLength, int64_t llPtsMs = kNoPts);
  int Write(const void* pData, int nLength, int64_t llPtsMs, uint32_t nEpoch);
  // Counts the Resets. A writer that decides what to play under its own lock
  // reads the epoch before it decides, so that a Reset coming after the
  // decision drops the block.
  uint32_t Epoch() const { return m_nEpoch.load(); }

  // Marks closed, waits 80 ms for the last sound, stops the device and closes
  // it. The object may then only be destroyed.
  void Close();
  // Drops everything queued and not yet heard (a seek) and begins a new epoch:
  // the blocks come back done at once, and a Write waiting for room drops its
  // block, which was made for what came before.
  void Reset();
  // Ends a Write waiting for room (with -1), now and from now on: the writer
  // is about to be stopped.
  void Abort();
  // Pause(true) silences the device at once: what is queued stays queued, the
  // play head stands still, and a Write waiting for room waits on (without
  // giving up) until the device runs again, Reset makes room or Abort.
  // Pause(false) plays on from the very sample where it stopped.
  void Pause(bool bPaused);
  bool IsPaused() const { return m_bPaused; }
  // Up while no block is queued (everything written has been heard).
  platform::Event& DrainedEvent() { return m_hDrained; }

  // The clock: the time, in the blocks' own timestamps, of the sample being
  // heard now. The block under the device's play head is found among those
  // written and not yet done, and the time is its llPtsMs plus how far into it
  // the device has got. When everything written has been played (paused,
  // starved) it is the end of the last block. false until a block with a
  // timestamp has been written, and when not open. The sound server's play
  // head comes from its timing reports (refreshed every 20 ms, what the sink
  // still holds taken off); the null device's is the wall clock.
  bool GetPlayHead(int64_t& llPtsMs);
  // Milliseconds of sound written and not yet heard (0 when not open).
  int64_t GetPendingMs();
  // The three at once, from one reading of the device (the clock asks for
  // them with every picture); false when not open.
  struct Playback {
    int64_t llPlayedMs = 0;
    int64_t llPendingMs = 0;
    bool bHead = false;  // llHeadMs is known (see GetPlayHead)
    int64_t llHeadMs = 0;
  };
  bool GetPlayback(Playback& out);
  // Milliseconds of sound heard since Open.
  int64_t GetPlayedMs();

  // Buffers handed to the device and not yet reported done.
  int QueuedCount();
  bool IsOpen() const { return m_bDeviceOpen; }
  // "pulse", "null", or "" when not open.
  const char* DeviceName() const;

  static void WaveOutDone(output::IWaveOut* pDevice, unsigned uMsg, WAVEHDR* pHeader);

 private:
  // What the clock needs to know of the block in each buffer.
  struct BlockTime {
    int64_t llStart = 0;  // byte position of its first sample since Open
    int64_t llLength = 0;
    int64_t llPts = kNoPts;
  };

  int64_t BytesToMs(int64_t bytes) const;
  // GetPlayHead for the device's play head at `played` bytes; under m_csQueued.
  bool PlayHeadAtLocked(int64_t played, int64_t& llPtsMs) const;
  // The device's play head in bytes; false when not open.
  bool PlayedBytes(int64_t& llBytes);

  WAVEFORMATEX m_wfx{};
  std::unique_ptr<output::IWaveOut> m_hWaveOut;
  std::atomic<bool> m_bDeviceOpen{false};
  std::array<std::unique_ptr<WAVEHDR>, kBufferCount> m_pHeaders;
  std::array<std::unique_ptr<uint8_t[]>, kBufferCount> m_pData;
  int m_nNext = 0;
  bool m_bFirstPass = true;
  int m_nQueued = 0;
  platform::CriticalSection m_csQueued;  // guards m_nQueued and the clock's fields below
  std::array<BlockTime, kBufferCount> m_blocks;
  int64_t m_llWritten = 0;  // bytes queued since Open
  int m_nLast = -1;         // buffer of the last block written
  // Held around the device's calls from other threads and its closing, so that
  // a position read racing Close never reaches a closed device.
  // Also held from a write's epoch check until its block is with the device,
  // so that a Reset either finds the block queued (and drops it) or drops it
  // before it is queued.
  platform::CriticalSection m_csDevice;
  std::atomic<uint32_t> m_nEpoch{0};  // bumped by Reset under m_csDevice
  platform::Event m_hBlockDone{platform::Event::Mode::Auto, false};
  platform::Event m_hDrained{platform::Event::Mode::Manual, true};
  platform::Event m_hAbort{platform::Event::Mode::Manual, false};
  std::atomic<bool> m_bPaused{false};
  platform::Event m_hUnpaused{platform::Event::Mode::Manual, true};
};
