#pragma once
// The player's playback engine. One engine serves one source from Open to
// Stop: a camera recording (read by CPrivateFile) or any container FFmpeg
// opens with a video stream (sound optional). Per source it runs a reading
// thread, a video and (with sound) an audio decoding thread; pictures go to
// the renderer, sound to the sound output.
//
// Calling order (owner thread): construct, Attach, Open, Play, any controls,
// Stop, destroy. The owner hears of the end of playback through IPlayNotify.
//
// Threads, and who owns what
// --------------------------
// owner     the caller of every public function. Owns the objects of the
//           source (reader, demuxer, codec contexts, renderer, sound output),
//           which it makes in Open and releases in Stop / the destructor,
//           always after every engine thread has been joined.
// reading   ReadThread: the only thread that moves the source's read position
//           (av_read_frame, av_seek_frame, the reader's calls). Fills the two
//           packet queues, carries out seeks, sets m_bEndOfInput.
// video     VideoThread: owns the video decoder's output, the picture pacing
//           and the submission to the renderer; sets the clock's start.
// audio     AudioThread: owns the resampler, the block of sound being gathered
//           (m_soundBlock: 300 ms per write) and the writes to the sound output.
//           The owner pauses and resumes the sound output itself (Pause, Play,
//           StepFrame) and drops what it holds (Play after stepping, SetSpeed
//           away from normal); a seek drops it from the reading thread.
//
// Locks (never two engine locks at once, except the reading thread, which
// takes m_csVideoDecoder then m_csAudioDecoder to carry out a seek):
// m_csVideoDecoder  the video decoder, the video queue's pops, m_bEndOfInput's
//                   meaning for the video thread, and the seek generation: a
//                   seek holds it while it flushes, so no packet from before a
//                   seek reaches the decoder after it.
// m_csAudioDecoder  the same for sound.
// m_csClock         the clock's anchor, its frozen value, the sound resync
//                   marks and where the current seek's sound starts.
// m_csPosition      m_nLastVideoTs, m_nPosition; m_csInterval m_nFrameInterval;
// m_csAudioFrame    m_nAudioFrameSize; m_csSnap the snapshot picture.
//
// Events, and who wakes whom (every wait also ends on m_hStopEvent, which
// Close raises and nothing lowers until every thread has been joined; no wait
// polls on a timer):
// m_hRunEvent       up while playing. Play raises it, Pause and StepFrame
//                   lower it; the decoding threads wait on it before a
//                   picture is shown and before sound is written.
// m_hStepEvent      one picture may be shown (StepFrame); auto-reset.
// m_hSeekEvent      a seek request waits (Seek); the reading thread waits on
//                   it at the end of input and while a queue is full.
// m_hVideoWake      the video thread must look again at its wait: Pause, Play,
//                   SetSpeed, StepFrame, a seek, the end of input.
// m_hAudioWake      the same for the audio thread, plus a picture that starts
//                   the clock, moves it on or is stepped to (sound that is
//                   not played follows the clock).
// queue events      each CPacketQueue's data event wakes its decoding thread,
//                   its space event the reading thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "platform/Lock.h"
#include "platform/Thread.h"
#include "platform/FfmpegPtr.h"
#include "player/engine/PacketQueue.h"
#include "player/engine/PlayNotify.h"
#include "player/engine/SyncRule.h"
#include "player/output/SoundOut.h"

class CD3DRender;
class CPrivateFile;
class CRecordSound;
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
  // A decoded picture was too late to be shown and was skipped.
  virtual void OnPictureDropped(const PictureInfo& /*info*/) {}
};

struct EngineCounters {
  int64_t nPicturesDecoded = 0;   // pictures out of the video decoder
  int64_t nPicturesSubmitted = 0; // pictures the renderer took
  int64_t nAudioBytesWritten = 0; // PCM bytes the sound output took
  int64_t nSeeksPerformed = 0;    // seeks the reading thread carried out
  int64_t nPicturesDropped = 0;   // pictures skipped for being late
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
  // Ends playback and releases the source; returns at once whatever the
  // threads are doing (every wait is woken before they are joined). False
  // only when never attached.
  bool Stop();

  bool Play();
  void Pause();
  // Shows the next picture and holds there (from play or from pause).
  void StepFrame();
  void SetSpeed(int nMode);
  // Accepted once the first picture is on the clock, for 0..GetDuration(), and
  // not while an earlier seek has not shown its first picture. Playback then
  // goes on from the target itself: the pictures and sound before it are
  // decoded and not shown or played.
  bool Seek(int64_t llTargetMs);
  int64_t GetDuration();
  // The playback clock: the time of the sound being heard now, or, without
  // sound, of the pictures' own clock; in ms.
  uint32_t GetPosition();
  int GetFrameRate();
  // Writes the picture shown now as a JPEG file at the UTF-8 path. False while
  // paused or stepping, before the first picture, or when it cannot be written.
  bool Snapshot(const std::string& strPath);

  // This engine's identity, sent as lParam with kCmdPlaybackEnded: unique in
  // the process and never reused, so the owner can tell an end still queued
  // from an engine it has replaced.
  intptr_t Id() const { return m_nId; }
  bool IsOpen() const { return m_bSourceOpen; }      // a source is open
  bool IsRunning() const { return m_bThreadsUp; }    // its threads run
  bool IsPlaying() const { return m_bPlaying; }
  bool IsRecording() const { return m_nSourceKind == 1; }
  bool HasAudio() const { return m_bHasAudio; }

  // For tools and tests.
  void SetObserver(engine::IPlayObserver* pObserver) { m_pObserver = pObserver; }
  engine::EngineCounters GetCounters() const;
  // The sound output's own play head (ms on the sound's time line); false
  // without sound or before any has been written.
  bool GetSoundPlayHead(int64_t& llMs);
  // All the sound output knows of what has been heard; false without sound.
  bool GetSoundPlayback(CSoundOut::Playback& out);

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
  bool OpenSound(int nRate, int nChannels);
  bool MakeRenderer();
  // Decoder threads for pictures that one core cannot decode in time.
  static void ChooseDecoderThreads(AVCodecContext* ctx, int nWidth, int nHeight);
  void WakeAll();

  // Reading thread (ReadThread.cpp).
  unsigned ReadThread();
  // The next packet of the source, or null at its end.
  AVPacket* ReadSourcePacket();
  // Puts a packet into its queue; false while the queue is full (the packet
  // stays in hand).
  bool RoutePacket(ffmpeg::PacketPtr& pkt);
  void CarryOutSeek();
  bool SeekSource(int64_t llTarget);

  // Decoding threads (DecodeThreads.cpp).
  unsigned VideoThread();
  // The next picture decoded ahead goes to be shown now rather than after more decoding.
  bool MustShowNow(const AVFrame* pFrame);
  unsigned AudioThread();
  // Shows one decoded picture: skipped before a seek's target, held while
  // paused, paced by the clock; false when the thread must end.
  bool ShowPicture(AVFrame* pFrame, uint32_t nGeneration);
  bool SubmitPicture(AVFrame* pFrame, int64_t llTimeMs, bool bFirstAfterSeek);
  // Converts a container's decoded sound to the output's PCM and plays it.
  bool PlayAudioFrame(const AVFrame* pFrame, uint32_t nGeneration, std::vector<uint8_t>& buffer);
  // Adds decoded PCM to the block being gathered, which is played once long
  // enough, or at once when the new sound does not follow it (a gap, a seek);
  // false when the thread must end.
  bool GatherSound(const uint8_t* pSamples, int nLen, int64_t llPtsMs, uint32_t nGeneration);
  // Plays the block gathered so far.
  bool FlushSound();
  // Plays one block of the output's PCM whose first sample is at llPtsMs:
  // trimmed to a seek's target, held while paused, started (again) when the
  // clock reaches it, let go unheard at other speeds and while stepping.
  bool PlayAudioBlock(const uint8_t* pSamples, int nLen, int64_t llPtsMs, uint32_t nGeneration);
  // A picture the renderer takes (8-bit 4:2:0), converted when the decoder gives another layout.
  const AVFrame* RenderablePicture(const AVFrame* pFrame);
  int ConvertAudio(const AVFrame* pFrame, uint8_t* pOut, int& nLen);
  // Posts the end of playback once both decoding threads have played everything.
  void PlayedToTheEnd();
  int64_t PictureTimeMs(const AVFrame* pFrame) const;

  // Clock (SyncControl.cpp).
  engine::ClockReading ReadClock();
  engine::Speed CurrentSpeed() const;
  // The heard sound's time, when sound is being heard now.
  bool SoundHeard(int64_t& llMs);
  int64_t WallClockAtLocked(int64_t now) const;
  // true when the clock was not running or now stands further on than it did.
  bool StartClockAt(int64_t llMs);
  void FreezeClockAt(int64_t llMs);
  // The clock waits for the next picture to start it again.
  void ReleaseClock();
  // A frozen clock runs on from where it stands.
  void ResumeClock();
  // The sound output's play head no longer belongs to the blocks that come next.
  void ClockLosesSound() { m_bSoundResync = true; }
  void WriteSound(const uint8_t* pData, int nLength, int64_t llPtsMs, uint32_t nGeneration);
  int64_t VideoTicksToMs(int64_t ts) const;
  int64_t AudioTicksToMs(int64_t ts) const;

  static std::atomic<intptr_t> s_nNextId;
  const intptr_t m_nId;

  // The source (owner thread; used by the engine threads between Open and Close).
  std::unique_ptr<CD3DRender> m_pRender;
  std::unique_ptr<CPrivateFile> m_pReader;
  int m_nSourceKind = 0;  // 0 container, 1 recording
  ffmpeg::InputFormatPtr m_pFormatCtx;
  ffmpeg::CodecContextPtr m_pVideoCtx;
  ffmpeg::CodecContextPtr m_pAudioCtx;      // a container's sound decoder
  std::unique_ptr<CRecordSound> m_pRecordSound;  // a recording's (audio thread only while it runs)
  const AVCodec* m_pVideoCodec = nullptr;
  const AVCodec* m_pAudioCodec = nullptr;  // a container's
  int m_nVideoStream = -1;
  int m_nAudioStream = -1;
  // The time bases the engine's millisecond conversions use: a container's
  // stream time bases; for a recording 1/1000 for both, as its packets are
  // stamped in ms.
  AVRational m_tbVideo{1, 1000};
  AVRational m_tbAudio{1, 1000};
  // A container's own start (ms on its streams' clocks), taken off every time
  // so that playback runs from 0 to the duration, as seeks and the position do.
  // A recording's packets count from each medium's first record: its start is
  // where the first key frame lies on each medium's clock.
  int64_t m_llStartMs = 0;       // pictures
  int64_t m_llAudioStartMs = 0;  // sound
  std::unique_ptr<CPacketQueue> m_pVideoQueue;
  std::unique_ptr<CPacketQueue> m_pAudioQueue;
  std::unique_ptr<CSoundOut> m_pSoundOut;
  WAVEFORMATEX m_wfx{};
  ffmpeg::SwrPtr m_pSwr;               // audio thread
  ffmpeg::SwsPtr m_pSws;               // video thread: pictures the renderer cannot take as they are
  ffmpeg::FramePtr m_pConvFrame;       // video thread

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
  std::atomic<int> m_nSpeedMode{kSpeedNormal};
  // Set by the reading thread after its last packet; cleared by a seek under both decoder locks.
  std::atomic<bool> m_bEndOfInput{false};
  std::atomic<bool> m_bVideoDone{false};  // everything up to the end shown (video thread)
  std::atomic<bool> m_bAudioDone{false};  // everything up to the end heard (audio thread)
  std::atomic<bool> m_bEndPosted{false};
  std::atomic<bool> m_bSeekRequest{false};
  std::atomic<int64_t> m_llSeekTarget{0};
  // A seek carried out whose first picture has not been shown yet.
  std::atomic<bool> m_bSeekPending{false};
  std::atomic<bool> m_bSynced{false};  // a picture has been shown
  // Counts the seeks carried out: a packet, picture or sound frame from before
  // a seek is dropped (changed under both decoder locks).
  std::atomic<uint32_t> m_nSeekGeneration{0};
  uint32_t m_nLastVideoTs = 0;     // under m_csPosition: the last picture shown
  uint32_t m_nPosition = 0;        // under m_csPosition: the last sound decoded
  int m_nFrameInterval = 0;        // under m_csInterval
  int m_nAudioFrameSize = 0;       // under m_csAudioFrame
  // The waits last worked out by the rule, for tests and tools.
  std::atomic<uint32_t> m_nAudioDelay{0};
  std::atomic<uint32_t> m_nVideoDelay{0};
  std::atomic<int64_t> m_llDurationMs{0};
  // Video thread only.
  int64_t m_llPrevDecodedMs = engine::kNoTime;  // the picture decoded before
  uint32_t m_nKeyGeneration = UINT32_MAX;        // the seek after which a key frame was decoded
  int64_t m_llLastShownTick = 0;                 // when a picture was last shown
  int64_t m_llLastShownMs = engine::kNoTime;     // and its time in the file
  ffmpeg::FramePtr m_pLastSkipped;               // the last picture a seek skipped
  bool m_bSeekToLast = false;                    // showing it: the seek's target is past every picture
  int m_nPictureWidth = 0;
  int m_nPictureHeight = 0;
  // Audio thread only: the block of sound being gathered.
  std::vector<uint8_t> m_soundBlock;
  int64_t m_llSoundBlockPts = engine::kNoTime;
  uint32_t m_nSoundBlockGeneration = 0;
  ffmpeg::FramePtr m_pSnapFrame;   // under m_csSnap
  int64_t m_llSnapTimeMs = 0;      // under m_csSnap

  // Events (see the top of this file).
  platform::Event m_hRunEvent{platform::Event::Mode::Manual, false};
  platform::Event m_hStopEvent{platform::Event::Mode::Manual, false};
  platform::Event m_hStepEvent{platform::Event::Mode::Auto, false};
  platform::Event m_hSeekEvent{platform::Event::Mode::Manual, false};
  platform::Event m_hVideoWake{platform::Event::Mode::Auto, false};
  platform::Event m_hAudioWake{platform::Event::Mode::Auto, false};

  platform::CriticalSection m_csPosition;
  platform::CriticalSection m_csInterval;
  platform::CriticalSection m_csAudioFrame;
  platform::CriticalSection m_csSnap;
  platform::CriticalSection m_csVideoDecoder;
  platform::CriticalSection m_csAudioDecoder;

  platform::Thread m_hReadThread;
  platform::Thread m_hVideoThread;
  platform::Thread m_hAudioThread;

  // The clock, under m_csClock. Started by a picture at its own time and run
  // from the wall clock at the playback speed (m_bClockSet), frozen while
  // paused or stepping; while sound is heard, its play head is the clock and
  // the anchor follows it, so the clock goes on without a jump when the sound
  // stops. The resync marks say where the heard sound picks up again after a
  // seek, a pause or a stretch without sound written.
  platform::CriticalSection m_csClock;
  bool m_bClockSet = false;
  bool m_bClockFrozen = false;
  int64_t m_llClockBaseMs = 0;
  int64_t m_llClockBaseTick = 0;
  int64_t m_llLastClockMs = 0;
  std::atomic<bool> m_bSoundResync{true};
  int64_t m_llResyncAtPlayedMs = 0;
  int64_t m_llResyncPtsMs = 0;
  // Where the sound of the current seek generation starts: the seek's target,
  // set with the generation; before the first seek the start of the time
  // line, so a camera's pre-record sound before the first key frame is not
  // heard either. Sound decoded from the key frame before it is never heard.
  int64_t m_llSoundFromMs = 0;

  // Counters for tools.
  std::atomic<int64_t> m_nPicturesDecoded{0};
  std::atomic<int64_t> m_nPicturesSubmitted{0};
  std::atomic<int64_t> m_nAudioBytesWritten{0};
  std::atomic<int64_t> m_nSeeksPerformed{0};
  std::atomic<int64_t> m_nPicturesDropped{0};
};
