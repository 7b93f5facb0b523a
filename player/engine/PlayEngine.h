#pragma once
// The player's playback engine. One engine serves one source from Open to
// Stop: a camera recording (read by CPrivateFile) or any container FFmpeg
// opens (with a video and an audio stream). Per source it runs a reading
// thread, a video and (with sound) an audio decoding thread and a
// synchronisation thread; pictures go to the renderer, sound to the sound
// output, and the sound being heard is the clock the pictures follow.
//
// Calling order (owner thread): construct, Attach, Open, Play, any controls,
// Stop, destroy. The owner hears of the end of playback through IPlayNotify.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "platform/Lock.h"
#include "platform/Thread.h"
#include "player/engine/FfmpegPtr.h"
#include "player/engine/PacketQueue.h"
#include "player/engine/PlayNotify.h"
#include "player/output/SoundOut.h"

class CD3DRender;
class CPrivateFile;
namespace output {
class IVideoTarget;
}

namespace engine {

// What the video thread hands the renderer, for tools that measure playback.
struct PictureInfo {
  int64_t llTimeMs = 0;          // the picture's time on the playback clock
  bool bKey = false;             // a key frame
  bool bFirstAfterSeek = false;  // the first picture shown after a seek
};

// Optional watcher of the video thread (benchmarks and tests). Called on the
// engine's threads; must return quickly and not call back into the engine.
class IPlayObserver {
 public:
  virtual ~IPlayObserver() = default;
  // Right before a picture goes to the renderer.
  virtual void OnPictureSubmitting(const PictureInfo& info) = 0;
  // The renderer did not take it.
  virtual void OnPictureRefused(const PictureInfo& info) = 0;
  // The renderer's queued pictures are about to be dropped (after a seek).
  virtual void OnRendererClearing() = 0;
};

struct EngineCounters {
  int64_t nPicturesDecoded = 0;   // pictures out of the video decoder
  int64_t nPicturesSubmitted = 0; // pictures the renderer took
  int64_t nAudioBytesWritten = 0; // PCM bytes the sound output took
  int64_t nSeeksPerformed = 0;    // seeks the reading thread carried out
};

}  // namespace engine

class CPlayEngine {
 public:
  // Speed modes of SetSpeed.
  enum : int { kSpeedNormal = 0, kSpeedQuarter = 1, kSpeedHalf = 2, kSpeedDouble = 3, kSpeedQuadruple = 4 };

  CPlayEngine();
  ~CPlayEngine();
  CPlayEngine(const CPlayEngine&) = delete;
  CPlayEngine& operator=(const CPlayEngine&) = delete;

  // Stores the video window and the owner to notify, and makes the renderer on
  // the window. False when no renderer can be made on it.
  bool Attach(output::IVideoTarget* hVideoWnd, IPlayNotify* hNotifyWnd);
  // Opens a recording or a container (UTF-8 path), sets up decoders, renderer
  // and sound output and starts the threads, paused. False when the source
  // cannot be played; nothing is running then.
  bool Open(const char* pszPath);
  // Ends playback and releases the source. False only when never attached.
  bool Stop();

  bool Play();
  void Pause();
  void StepFrame();
  void SetSpeed(int nMode);
  // Accepted only once the first picture is on the clock, for 0..GetDuration(),
  // and not while an earlier seek waits for its key frame.
  bool Seek(int64_t llTargetMs);
  int64_t GetDuration();
  // The time of the sound being heard now (without sound: of the last picture), in ms.
  uint32_t GetPosition();
  int GetFrameRate();
  // Writes the picture shown now as a JPEG file at the UTF-8 path. False while
  // paused or stepping, before the first picture, or when it cannot be written.
  bool Snapshot(const std::string& strPath);

  // For tools and tests.
  void SetObserver(engine::IPlayObserver* pObserver) { m_pObserver = pObserver; }
  engine::EngineCounters GetCounters() const;
  // The sound output's own play head (ms on the sound's time line); false
  // without sound or before any has been written.
  bool GetSoundPlayHead(int64_t& llMs);
  bool IsRecording() const { return m_nSourceKind == 1; }
  bool HasAudio() const { return m_bHasAudio; }
  bool IsPlaying() const { return m_bPlaying; }

  // Converts and compresses one picture (planar YUV of any 8-bit layout the
  // scaler reads) into out; 0 with *pnLen set, or -1.
  static int FrameToJpeg(uint8_t* pOut, int nCapacity, int* pnLen, const AVFrame* pFrame, int nWidth, int nHeight);
  // Compresses a packed 24-bit RGB picture; 0 with *pnLen set, or -1.
  static int EncodeJpeg(uint8_t* pOut, int nCapacity, int* pnLen, const uint8_t* pRgb, int nWidth, int nHeight);

 private:
  friend class EngineProbe;  // tests look at the clock and the delays

  bool Close();
  bool OpenContainer(const char* pszPath);
  bool OpenRecording(const char* pszPath);
  bool OpenSound();
  bool MakeRenderer();
  void ReleaseThreads();

  // Reading thread (ReadThread.cpp).
  unsigned ReadThread();
  unsigned ReadContainer();
  unsigned ReadRecording();
  // Puts a packet into its queue; false when the thread must return (stop).
  // The packet is left in hand when both queues stay full, to be tried again.
  bool RoutePacket(engine::PacketPtr& pkt);
  void SeekContainer();
  void SeekRecording();
  // The settle wait before a seek; false when the engine is closing.
  bool SettleBeforeSeek();
  void FinishSeek(int64_t llTarget, bool bJustSought);

  // Decoding threads (DecodeThreads.cpp).
  unsigned VideoThread();
  unsigned AudioThread();
  void DecodeVideo();
  void DecodeAudio();
  // Steps of one decoded picture; false when the stop event ended a wait.
  bool ShowPicture(AVFrame* pFrame, const AVPacket* pPacket, uint32_t nGeneration);
  bool PlayAudioFrame(const AVFrame* pFrame, const AVPacket* pPacket, uint32_t nGeneration,
                      std::vector<uint8_t>& buffer);
  // A picture the renderer takes (8-bit 4:2:0), converted when the decoder gives another layout.
  const AVFrame* RenderablePicture(const AVFrame* pFrame);
  int ConvertAudio(const AVFrame* pFrame, uint8_t* pOut, int& nLen);
  bool NotifyEnd();
  bool ReaderJustDone();

  // Synchronisation and clock (SyncControl.cpp).
  unsigned SyncThread();
  void Synchronise();
  void PublishDelays(uint32_t nVideo, uint32_t nAudio);
  // The clock: the time of the sound being heard now (see AudioClock in SyncControl.cpp).
  uint32_t AudioClock();
  // Called by the audio thread instead of writing, and by a seek: the sound
  // output's play head no longer belongs to the blocks that come next.
  void ClockLosesSound() { m_bSoundResync = true; }
  void WriteSound(const uint8_t* pData, int nLength, int64_t llPtsMs);
  int64_t VideoTicksToMs(int64_t ts) const;
  int64_t AudioTicksToMs(int64_t ts) const;
  int FramePeriodMs();
  int AudioFrameMs();

  // The source.
  std::unique_ptr<CD3DRender> m_pRender;
  std::unique_ptr<CPrivateFile> m_pReader;
  int m_nSourceKind = 0;  // 0 container, 1 recording
  engine::FormatContextPtr m_pFormatCtx;
  engine::CodecContextPtr m_pVideoCtx;
  engine::CodecContextPtr m_pAudioCtx;
  const AVCodec* m_pVideoCodec = nullptr;
  const AVCodec* m_pAudioCodec = nullptr;
  int m_nVideoStream = -1;
  int m_nAudioStream = -1;
  // The time bases the engine's millisecond conversions use: a container's
  // stream time bases; for a recording 1/1000 for both, as its packets are
  // stamped in ms (its decoders' packet time bases, 40/1000 and 1/8000, only
  // lend their denominators to those conversions, which cancel out).
  AVRational m_tbVideo{1, 1000};
  AVRational m_tbAudio{1, 1000};
  std::unique_ptr<CPacketQueue> m_pVideoQueue;
  std::unique_ptr<CPacketQueue> m_pAudioQueue;
  std::unique_ptr<CSoundOut> m_pSoundOut;
  WAVEFORMATEX m_wfx{};
  engine::SwrPtr m_pSwr;
  engine::SwsPtr m_pSws;  // pictures the renderer cannot take as they are
  engine::FramePtr m_pConvFrame;

  output::IVideoTarget* m_hVideoWnd = nullptr;
  IPlayNotify* m_hNotifyWnd = nullptr;
  engine::IPlayObserver* m_pObserver = nullptr;

  // State shared by the threads.
  std::atomic<bool> m_bAttached{false};
  std::atomic<bool> m_bSourceOpen{false};
  std::atomic<bool> m_bThreadsUp{false};
  std::atomic<bool> m_bRunning{false};
  std::atomic<bool> m_bPlaying{false};
  std::atomic<bool> m_bHasVideo{false};
  std::atomic<bool> m_bHasAudio{false};
  std::atomic<bool> m_bStepMode{false};
  std::atomic<bool> m_bEndOfInput{false};
  std::atomic<bool> m_bStarvedVideo{false};
  std::atomic<bool> m_bStarvedAudio{false};
  std::atomic<bool> m_bEndPosted{false};
  std::atomic<bool> m_bSeekRequest{false};
  std::atomic<int64_t> m_llSeekTarget{0};
  std::atomic<int> m_nSeekFlags{0};
  std::atomic<bool> m_bSeekPending{false};
  std::atomic<bool> m_bJustSought{false};
  std::atomic<bool> m_bSynced{false};
  // Counts the seeks carried out: a decoded picture or sound frame that waited
  // through a seek belongs to the old position and is dropped.
  std::atomic<uint32_t> m_nSeekGeneration{0};
  int64_t m_llBaseDts = 0;         // video thread only
  bool m_bFirstVideoPacket = true; // video thread only
  uint32_t m_nLastVideoTs = 0;     // under m_csPosition
  int m_nFrameInterval = 0;        // under m_csInterval
  uint32_t m_nPosition = 0;        // under m_csPosition
  int m_nAudioFrameSize = 0;       // under m_csAudioFrame
  std::atomic<uint32_t> m_nAudioDelay{0};
  std::atomic<uint32_t> m_nVideoDelay{0};
  std::atomic<bool> m_bSlow{false};  // with m_bFast and m_nSpeedMode under m_csSpeed
  std::atomic<bool> m_bFast{false};
  int m_nSpeedMode = 0;
  std::atomic<int64_t> m_llDurationMs{0};
  int m_nPictureWidth = 0;
  int m_nPictureHeight = 0;
  engine::FramePtr m_pSnapFrame;   // under m_csSnap
  int64_t m_llSnapTimeMs = 0;      // under m_csSnap

  // Events.
  platform::Event m_hRunEvent{platform::Event::Mode::Manual, false};
  platform::Event m_hStopEvent{platform::Event::Mode::Auto, false};
  platform::Event m_hIdleEvent{platform::Event::Mode::Manual, false};
  platform::Event m_hPaceEvent{platform::Event::Mode::Manual, true};
  platform::Event m_hAnySpaceEvent{platform::Event::Mode::Manual, true};
  platform::Event m_hAudioSpaceEvent{platform::Event::Mode::Manual, true};
  platform::Event m_hVideoSpaceEvent{platform::Event::Mode::Manual, true};
  platform::Event m_hStepEvent{platform::Event::Mode::Manual, true};
  std::unique_ptr<platform::Event> m_hReaderDone;

  platform::CriticalSection m_csPosition;
  platform::CriticalSection m_csInterval;
  platform::CriticalSection m_csAudioFrame;
  platform::CriticalSection m_csSpeed;
  platform::CriticalSection m_csSnap;
  // Held while a decoder is used, so that the reading thread's flush after a
  // seek never runs inside a decode.
  platform::CriticalSection m_csVideoDecoder;
  platform::CriticalSection m_csAudioDecoder;

  platform::Thread m_hReadThread;
  platform::Thread m_hSyncThread;
  platform::Thread m_hVideoThread;
  platform::Thread m_hAudioThread;

  // Where the heard sound picks up again after a seek or a stretch without
  // sound written: the played-ms mark at which the first new block starts, and
  // its time. Under m_csClock.
  std::atomic<bool> m_bSoundResync{true};
  int64_t m_llResyncAtPlayedMs = 0;
  int64_t m_llResyncPtsMs = 0;
  platform::CriticalSection m_csClock;

  // Counters for tools.
  std::atomic<int64_t> m_nPicturesDecoded{0};
  std::atomic<int64_t> m_nPicturesSubmitted{0};
  std::atomic<int64_t> m_nAudioBytesWritten{0};
  std::atomic<int64_t> m_nSeeksPerformed{0};
};
