#pragma once
// The video thread: decodes pictures, waits until the clock reaches each one
// and hands it to the renderer. It stays until Stop: after the end of the
// source it waits for a seek. The only user of the video codec and the only
// one that hands pictures to the renderer or clears it: a seek reaches it as
// a mark in its packet queue.
#include <atomic>
#include <cstdint>

#include "platform/FfmpegPtr.h"
#include "player/engine/PlayObserver.h"
#include "player/engine/SyncRule.h"

class CD3DRender;

namespace engine {

class Clock;
class Demuxer;
class EndTracker;
class SnapshotHolder;
class Transport;
struct SeekMark;
struct SourceInfo;

class VideoDecoder {
 public:
  VideoDecoder(Transport& transport, Clock& clock, EndTracker& end, SnapshotHolder& snapshot, Demuxer& demuxer,
               CD3DRender& render, IPlayObserver* pObserver);
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // Owner, before the thread starts: the decoder for the source's pictures.
  bool Open(const SourceInfo& info);
  // Video thread.
  void Run();
  // Owner, after the thread has been joined: releases the codec.
  void Close();

  // Any thread.
  bool Synced() const { return m_bSynced; }            // a picture has been shown
  // A seek has been carried out and has not shown its first picture.
  bool SeekPending() const;
  // Milliseconds between pictures as decoded; 0 before two have been.
  int FrameInterval() const { return m_nFrameInterval; }
  int64_t PicturesDecoded() const { return m_nPicturesDecoded; }
  int64_t PicturesSubmitted() const { return m_nPicturesSubmitted; }
  int64_t PicturesDropped() const { return m_nPicturesDropped; }
  // How much later than its packet's time a picture comes out of a decoder
  // that reorders pictures (B-frames); 0 for a camera's stream.
  int ReorderMs() const { return m_nReorderMs; }
  // The time line's place of the picture last handed to the screen; kNoTime before the first.
  int64_t ShownMs() const { return m_llShownMs; }

 private:
  // A seek's mark: the codec forgets what it holds, the renderer what it
  // queued, and the pictures up to the target are decoded and not shown.
  void StartOver(const SeekMark& mark);
  // The next picture decoded ahead goes to be shown now rather than after more decoding.
  bool MustShowNow(const AVFrame* pFrame);
  // Shows one decoded picture: skipped before a seek's target, held while
  // paused, paced by the clock; false when the thread must end.
  bool ShowPicture(AVFrame* pFrame, uint32_t nGeneration);
  bool SubmitPicture(AVFrame* pFrame, int64_t llTimeMs, bool bFirstAfterSeek);
  // A picture the renderer takes (8-bit 4:2:0), converted when the decoder gives another layout.
  const AVFrame* RenderablePicture(const AVFrame* pFrame);
  int64_t PictureTimeMs(const AVFrame* pFrame) const;
  int64_t TicksToMs(int64_t ts) const;

  Transport& m_transport;
  Clock& m_clock;
  EndTracker& m_end;
  SnapshotHolder& m_snapshot;
  Demuxer& m_demuxer;
  CD3DRender& m_render;
  IPlayObserver* const m_pObserver;

  // Fixed after Open.
  AVRational m_tb{1, 1000};
  int64_t m_llStartMs = 0;

  ffmpeg::CodecContextPtr m_pCtx;  // video thread (the owner before it starts)

  // The last seek generation whose first picture has been shown (0: the
  // open's). Written by the video thread, read by the owner.
  std::atomic<uint32_t> m_nLanded{0};

  // Written by the video thread, read by anyone.
  std::atomic<bool> m_bSynced{false};
  std::atomic<int> m_nFrameInterval{0};
  std::atomic<int> m_nReorderMs{0};
  std::atomic<int64_t> m_nPicturesDecoded{0};
  std::atomic<int64_t> m_nPicturesSubmitted{0};
  std::atomic<int64_t> m_nPicturesDropped{0};
  std::atomic<int64_t> m_llShownMs{kNoTime};

  // Video thread only.
  uint32_t m_nGeneration = 0;              // the seek whose packets come now (its mark met)
  int64_t m_llSeekTarget = 0;              // and its target
  int64_t m_llPrevDecodedMs = kNoTime;    // the picture decoded before
  uint32_t m_nKeyGeneration = UINT32_MAX;  // the seek after which a key frame was decoded
  int64_t m_llLastShownTick = 0;           // when a picture was last shown
  int64_t m_llLastShownMs = kNoTime;       // and its time in the file
  ffmpeg::FramePtr m_pLastSkipped;         // the last picture a seek skipped
  bool m_bSeekToLast = false;              // showing it: the seek's target is past every picture
  ffmpeg::SwsPtr m_pSws;                   // pictures the renderer cannot take as they are
  ffmpeg::FramePtr m_pConvFrame;
};

}  // namespace engine
