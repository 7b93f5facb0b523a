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
// CPlayEngine coordinates parts that each own their state:
//
// part            thread               owns
// --------------  -------------------  -----------------------------------------
// Transport       owner writes,        run / step / stop events and flags, the
//                 decoders wait        decoding threads' wake-up events
// Clock           any (its one lock)   the play clock, its speed, whether sound
//                                      carries it, the seek generation and where
//                                      the current generation's sound starts
// Demuxer         reading              the source (reader or demuxer), both packet
//                                      queues, the end of input, the seek request
//                                      (target and flag under one lock), a seek
//                                      waiting for the index, the file's growth
// Indexer         index                a recording's scan of its frame headers
//                                      (the reader's index, under the reader's
//                                      index lock) and how far it has got
// VideoDecoder    video                its codec, the seek it is landing (from the
//                                      mark), the pictures decoded ahead, the
//                                      renderer's queue (submits, clears), counters
// SoundDecoder    audio                its codec or the recording's sound
//                                      decoder, the resampler, the block gathered
// SnapshotHolder  video writes,        the picture on the screen
//                 owner reads
// EndTracker      decoders report,     the two "played to the end" flags and
//                 owner holds (seek)   "posted once"
// CPlayEngine     owner                the renderer and sound output objects, the
//                                      threads; Open, Stop and every control
//
// A seek travels as a mark. Seek (owner) posts the request and holds the end
// tracker. The reading thread takes the request, moves the source, starts a
// new generation on the clock (which sets where the sound starts), empties
// both queues and puts the seek's mark (generation and target) at their head,
// arms the end tracker for the new generation and resets the sound output.
// Each decoding thread drops what it holds once the clock's generation is not
// its own, and flushes its own codec when it meets its mark; the video thread
// also clears the renderer then. No lock is shared between two decoding
// threads; each part's lock guards only its own state and none is held while
// another part's is taken.
//
// Who wakes whom (every wait also ends on Stop; no wait polls on a timer):
// - Play, Pause, StepFrame, SetSpeed and a seek wake both decoding threads;
//   StepFrame also lets one picture through.
// - Seek raises the seek request's event, on which the reading thread waits
//   at the end of input, while a queue is full and while a seek waits for
//   the index.
// - The first picture shown, and a seek beyond the part indexed so far, let
//   the index thread begin; each stretch it indexes raises its progress
//   event, on which a seek waiting for the index waits.
// - Each queue's data event wakes its decoding thread, its space event the
//   reading thread; the end of input wakes both decoding threads.
// - A picture that starts the clock, moves it on or is stepped to wakes the
//   audio thread (sound that waits for the clock).
// - The renderer's idle event and the sound output's drained event tell the
//   decoding threads that everything up to the end has been shown and heard.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Thread.h"
#include "player/engine/Clock.h"
#include "player/engine/Demuxer.h"
#include "player/engine/EndTracker.h"
#include "player/engine/PlayNotify.h"
#include "player/engine/PlayObserver.h"
#include "player/engine/SnapshotHolder.h"
#include "player/engine/Transport.h"
#include "player/output/SoundOut.h"

class CD3DRender;
struct AVFrame;
namespace output {
class IVideoTarget;
}
namespace engine {
class VideoDecoder;
class SoundDecoder;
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
  // Shows the picture before the one on the screen, exactly, and holds there
  // as StepFrame does (pausing first when playing). False before the first
  // picture, at the first one, and while an earlier seek or step back has not
  // shown its picture (a key held down steps as fast as pictures land).
  bool StepBack();
  void SetSpeed(int nMode);
  // Accepted once the first picture is on the clock, for 0..GetDuration(), and
  // not while an earlier seek has not shown its first picture. Playback then
  // goes on from the target itself: the pictures and sound before it are
  // decoded and not shown or played. Paused or stepping, the target's picture
  // is shown and held there, silent, until Play.
  bool Seek(int64_t llTargetMs);
  // A recording's grows as its index is built (and while the file grows);
  // until the index is complete it is an estimate (IsDurationEstimated).
  int64_t GetDuration();
  bool IsDurationEstimated();
  // A seek has waited for the index for more than 300 ms: how much of the
  // file is indexed, in percent; false otherwise.
  bool IndexWaitPercent(int& nPercent);
  // The playback clock: the time of the sound being heard now, or, without
  // sound, of the pictures' own clock; in ms.
  uint32_t GetPosition();
  int GetFrameRate();
  // Writes the picture shown now as a JPEG file at the UTF-8 path, playing,
  // paused or stepping. False before the first picture, or when it cannot be
  // written (errno then says why).
  bool Snapshot(const std::string& strPath);

  // The camera's clock at llPositionMs on the time line, in ms since 1970 as
  // the camera's clock reads (no zone applied: cameras keep local wall time):
  // a recording's record times, a container's creation time plus the
  // position. False when the source carries no such time.
  bool CameraTimeAt(int64_t llPositionMs, int64_t& llCameraMs) const;
  // The time line's place of the picture on the screen; -1 before the first.
  int64_t ShownPictureMs() const;

  // This engine's identity, sent as lParam with kCmdPlaybackEnded: unique in
  // the process and never reused, so the owner can tell an end still queued
  // from an engine it has replaced.
  intptr_t Id() const { return m_nId; }
  bool IsOpen() const { return m_bSourceOpen; }      // a source is open
  bool IsRunning() const { return m_bThreadsUp; }    // its threads run
  bool IsPlaying() const { return m_transport.Playing(); }
  bool IsRecording() const { return m_bRecording; }
  // The end of playback has been posted and no seek has been asked for since:
  // an end still queued when the owner handles it may have been overtaken by
  // a seek back, and then the engine plays on.
  bool HasEnded() const { return m_end.Ended(); }
  bool HasAudio() const { return m_bHasAudio; }
  // The recording was cut short while it was played (a recorder rotating its
  // disk): playback ends at llEndsAtMs on the time line, the last whole
  // picture read before the cut. Known once reading has met the cut.
  bool CutShort(int64_t& llEndsAtMs) const;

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
  friend class EngineProbe;  // tests look at the parts

  // The clock's view of the sound output.
  class SoundHead : public engine::ISoundHead {
   public:
    explicit SoundHead(CSoundOut& out) : m_out(out) {}
    bool GetPlayback(CSoundOut::Playback& out) override { return m_out.GetPlayback(out); }
    uint32_t Epoch() override { return m_out.Epoch(); }

   private:
    CSoundOut& m_out;
  };

  // The reading thread's calls (Demuxer::Run).
  class ReaderOwner : public engine::IDemuxerOwner {
   public:
    explicit ReaderOwner(CPlayEngine& engine) : m_engine(engine) {}
    void CarryOutSeek(int64_t llTargetMs) override { m_engine.CarryOutSeek(llTargetMs); }
    void InputEnded() override { m_engine.m_transport.WakeDecoders(); }
    void ReaderDone() override;

   private:
    CPlayEngine& m_engine;
  };

  bool Close();
  bool MakeRenderer();
  // Reading thread: everything from before the seek goes, in every part.
  void CarryOutSeek(int64_t llTargetMs);

  static std::atomic<intptr_t> s_nNextId;
  const intptr_t m_nId;

  // Owner thread.
  output::IVideoTarget* m_hVideoWnd = nullptr;
  IPlayNotify* m_hNotifyWnd = nullptr;
  engine::IPlayObserver* m_pObserver = nullptr;
  std::unique_ptr<CD3DRender> m_pRender;
  std::unique_ptr<CSoundOut> m_pSoundOut;
  SoundHead m_soundHead;
  ReaderOwner m_readerOwner{*this};
  bool m_bOpenedOnce = false;  // an engine plays one source, once
  int m_nPictureWidth = 0;     // the size announced for the source
  int m_nPictureHeight = 0;
  int64_t m_llCameraStartMs = engine::kNoCameraTime;  // fixed by Open

  // Read by any thread; written by the owner.
  std::atomic<bool> m_bAttached{false};
  std::atomic<bool> m_bSourceOpen{false};
  std::atomic<bool> m_bThreadsUp{false};
  std::atomic<bool> m_bRecording{false};
  std::atomic<bool> m_bHasAudio{false};
  std::atomic<int64_t> m_nSeeksPerformed{0};  // reading thread

  // The parts (see the top of this file). Made by Open, kept until the
  // destructor so that a question asked while Stop runs finds them.
  engine::Transport m_transport;
  engine::Clock m_clock;
  engine::EndTracker m_end;
  engine::SnapshotHolder m_snapshot;
  std::unique_ptr<engine::Demuxer> m_pDemuxer;
  std::unique_ptr<engine::VideoDecoder> m_pVideo;
  std::unique_ptr<engine::SoundDecoder> m_pSound;

  platform::Thread m_hReadThread;
  platform::Thread m_hIndexThread;
  platform::Thread m_hVideoThread;
  platform::Thread m_hAudioThread;
};
