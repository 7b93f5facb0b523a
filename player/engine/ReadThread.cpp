// The reading thread: takes packets from the source, distributes them into the
// two queues, holding back while a queue is full, and carries out seeks (only
// this thread moves the source's read position). It stays until Stop, also
// after the end of the source, so that a seek can always be carried out.
#include <algorithm>

#include "platform/Trace.h"
#include "player/engine/PlayEngine.h"
#include "player/output/D3DRender.h"
#include "player/output/ThreadName.h"
#include "recording/PrivateFile.h"

unsigned CPlayEngine::ReadThread() {
  output::NameThisThread("mv-read");
  ffmpeg::PacketPtr held;  // a packet its queue had no room for, tried again when there is
  while (m_bRunning) {
    if (m_bSeekRequest) {
      held.reset();  // it belongs to the old position
      CarryOutSeek();
      continue;
    }
    if (m_bEndOfInput) {
      // Everything is queued; a seek may still come.
      (void)platform::WaitAny({&m_hSeekEvent, &m_hStopEvent});
      continue;
    }
    if (!held) {
      held.reset(ReadSourcePacket());
      if (!held) {
        m_bEndOfInput = true;
        // The decoding threads may sit waiting for packets that will not come.
        m_hVideoWake.Set();
        m_hAudioWake.Set();
        continue;
      }
    }
    (void)RoutePacket(held);
  }
  platform::Trace("decode thread exit!\n");
  if (m_hNotifyWnd != nullptr) m_hNotifyWnd->PostMessage(engine::kMsgReaderDone, 0, 0);
  return 0;
}

AVPacket* CPlayEngine::ReadSourcePacket() {
  if (m_nSourceKind == 1) return m_pReader ? m_pReader->ReadPacket() : nullptr;
  ffmpeg::PacketPtr pkt(av_packet_alloc());
  if (!pkt) return nullptr;
  for (;;) {
    const int err = av_read_frame(m_pFormatCtx.get(), pkt.get());
    if (err == AVERROR(EAGAIN)) continue;
    if (err < 0) return nullptr;
    if (pkt->stream_index == m_nVideoStream || pkt->stream_index == m_nAudioStream) return pkt.release();
    av_packet_unref(pkt.get());  // a stream nobody plays
  }
}

bool CPlayEngine::RoutePacket(ffmpeg::PacketPtr& pkt) {
  const bool bAudio = pkt->stream_index == m_nAudioStream;
  if (!bAudio && pkt->stream_index != m_nVideoStream) {
    pkt.reset();
    return true;
  }
  CPacketQueue& queue = bAudio ? *m_pAudioQueue : *m_pVideoQueue;
  if (queue.IsFull()) {
    // IsFull lowered the space event under the queue's lock: a pop from now on raises it.
    (void)platform::WaitAny({&queue.m_hSpaceEvent, &m_hSeekEvent, &m_hStopEvent});
    return false;
  }
  if (queue.Push(pkt.get())) (void)pkt.release();  // the queue owns it now
  return true;
}

bool CPlayEngine::SeekSource(int64_t llTarget) {
  if (m_nSourceKind == 1) return m_pReader && m_pReader->SeekKeyFrame(llTarget);
  // The key frame at or before the target in the video stream; the pictures
  // and sound from there to the target are decoded and not shown.
  AVFormatContext* fmt = m_pFormatCtx.get();
  const AVStream* st = fmt->streams[m_nVideoStream];
  const int64_t ts = av_rescale_q(llTarget + m_llStartMs, AVRational{1, 1000}, st->time_base);
  if (av_seek_frame(fmt, m_nVideoStream, ts, AVSEEK_FLAG_BACKWARD) >= 0) return true;
  // Formats without an index for the stream: by the file's own clock.
  const int64_t us = av_rescale(llTarget + m_llStartMs, 1000000, 1000);
  return avformat_seek_file(fmt, -1, INT64_MIN, us, us, 0) >= 0;
}

// The other threads are kept out of their decoders (both decoder locks held)
// while the source moves and everything from before the seek goes: queued
// packets, the decoders' state, queued pictures and queued sound. The seek
// generation tells them that whatever they still hold is old.
void CPlayEngine::CarryOutSeek() {
  const int64_t llTarget = m_llSeekTarget;
  m_hSeekEvent.Reset();
  m_bSeekRequest = false;
  {
    platform::Guard video(m_csVideoDecoder);
    platform::Guard audio(m_csAudioDecoder);
    if (!SeekSource(llTarget)) {
      platform::Trace("seek to %lld ms failed\n", static_cast<long long>(llTarget));
      return;
    }
    if (m_pVideoCtx) avcodec_flush_buffers(m_pVideoCtx.get());
    if (m_pAudioCtx) avcodec_flush_buffers(m_pAudioCtx.get());
    m_pVideoQueue->Flush();
    m_pAudioQueue->Flush();
    m_bEndOfInput = false;
    m_bVideoDone = false;
    m_bAudioDone = m_nAudioStream == -1;
    m_bEndPosted = false;
    m_bSeekPending = true;
    {
      platform::Guard g(m_csClock);
      ++m_nSeekGeneration;
      m_llSoundFromMs = llTarget;
      ClockLosesSound();
      ReleaseClock();
      m_llLastClockMs = llTarget;
    }
    if (m_pObserver != nullptr) m_pObserver->OnRendererClearing();
    m_pRender->Clear();
    if (m_bHasAudio) m_pSoundOut->Reset();
    {
      platform::Guard g(m_csPosition);
      m_nPosition = static_cast<uint32_t>(llTarget);
    }
  }
  ++m_nSeeksPerformed;
  m_hVideoWake.Set();
  m_hAudioWake.Set();
}
