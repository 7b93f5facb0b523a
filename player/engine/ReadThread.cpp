// The reading thread: takes packets from the source, distributes them into the
// two queues, holding back while a queue is full, and carries out seeks (only
// this thread moves the source's read position).
#include <algorithm>

#include "platform/Trace.h"
#include "player/engine/PlayEngine.h"
#include "recording/PrivateFile.h"

namespace {
constexpr int64_t kSeekSettleMs = 400;
}

unsigned CPlayEngine::ReadThread() {
  if (m_nSourceKind == 0) {
    ReadContainer();
  } else {
    ReadRecording();
  }
  platform::Trace("decode thread exit!\n");
  if (m_hNotifyWnd != nullptr) m_hNotifyWnd->PostMessage(engine::kMsgReaderDone, 0, 0);
  m_hReaderDone->Set();
  return 0;
}

unsigned CPlayEngine::ReadContainer() {
  engine::PacketPtr held;  // a packet that found both queues full, tried again next pass
  while (m_bRunning) {
    if (platform::WaitAny({&m_hRunEvent, &m_hStopEvent}) == 1 || !m_bRunning) return 0;
    if (m_bSeekRequest) {
      held.reset();  // it belongs to the old position
      SeekContainer();
      continue;
    }
    if (!held) {
      engine::PacketPtr pkt(av_packet_alloc());
      if (!pkt || av_read_frame(m_pFormatCtx.get(), pkt.get()) < 0) {
        m_bEndOfInput = true;
        pkt.reset();
        m_hIdleEvent.Wait(10);
        return 0;
      }
      held = std::move(pkt);
    }
    if (!RoutePacket(held)) return 0;
  }
  return 0;
}

unsigned CPlayEngine::ReadRecording() {
  engine::PacketPtr held;
  while (m_bRunning) {
    if (platform::WaitAny({&m_hRunEvent, &m_hStopEvent}) == 1 || !m_bRunning) return 0;
    if (m_bSeekRequest) {
      held.reset();
      SeekRecording();
      continue;
    }
    if (!m_pReader) continue;
    if (m_bEndOfInput) {
      // Stay (a seek may still come) until both decoding threads have run dry; a
      // recording without sound has no audio thread to run dry.
      const bool audioDry = m_bStarvedAudio || m_nAudioStream == -1;
      if (audioDry && m_bStarvedVideo) return 0;
      m_hIdleEvent.Wait(10);  // no busy loop while the queues drain
      continue;
    }
    if (!held) {
      held.reset(m_pReader->ReadPacket());
      if (!held) {
        m_bEndOfInput = true;
        continue;
      }
    }
    if (!RoutePacket(held)) return 0;
  }
  return 0;
}

bool CPlayEngine::RoutePacket(engine::PacketPtr& pkt) {
  if (m_pAudioQueue->IsFull() || m_pVideoQueue->IsFull()) {
    m_hAnySpaceEvent.Reset();
    if (platform::WaitAny({&m_hAnySpaceEvent, &m_hStopEvent}) == 1) return false;
  }
  if (m_pAudioQueue->IsFull() && m_pVideoQueue->IsFull()) {
    m_hIdleEvent.Wait(10);
    return m_bRunning.load();  // the packet stays in hand for the next pass
  }
  auto push = [&](CPacketQueue& queue, platform::Event& space) {
    if (queue.IsFull()) {
      space.Reset();
      if (platform::WaitAny({&space, &m_hStopEvent}) == 1) return false;
    }
    if (queue.Push(pkt.get())) {
      (void)pkt.release();  // the queue owns it now
    } else {
      pkt.reset();  // a gap in the stream, but nothing lost in memory
    }
    return true;
  };
  const int nStream = pkt->stream_index;
  if (nStream == m_nAudioStream) return push(*m_pAudioQueue, m_hAudioSpaceEvent);
  if (nStream == m_nVideoStream) return push(*m_pVideoQueue, m_hVideoSpaceEvent);
  pkt.reset();  // a stream nobody plays
  return true;
}

void CPlayEngine::SeekContainer() {
  if (!SettleBeforeSeek()) return;  // closing: the request dies with the source

  AVFormatContext* fmt = m_pFormatCtx.get();
  const int64_t llTarget = m_llSeekTarget;
  const int nFlags = m_nSeekFlags;
  // Before the start means the start; past the end is held to the duration.
  const auto seekTo = [&](int nStream, int64_t ts) {
    if (ts < 0) return av_seek_frame(fmt, nStream, 0, AVSEEK_FLAG_ANY) >= 0;
    return av_seek_frame(fmt, nStream, std::min(ts, fmt->duration), nFlags) >= 0;
  };
  bool bDone = false;
  if (llTarget != 0) {
    bDone = seekTo(m_nAudioStream, av_rescale_q(llTarget, AVRational{1, 1000}, m_tbAudio)) ||
            seekTo(-1, av_rescale(llTarget, 1000000, 1000));
  } else {
    bDone = av_seek_frame(fmt, m_nAudioStream, 0, AVSEEK_FLAG_ANY) >= 0 || av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_ANY) >= 0;
  }

  if (!bDone) {
    m_bSeekRequest = false;
    m_bSeekPending = true;
    m_hRunEvent.Set();
    return;
  }
  FinishSeek(llTarget, false);
}

void CPlayEngine::SeekRecording() {
  if (!SettleBeforeSeek()) return;  // closing: the request dies with the source

  const int64_t llTarget = m_llSeekTarget;
  if (llTarget != 0) {
    (void)m_pReader->SeekTime(llTarget);
  } else if (!m_pReader->SeekTime(0)) {
    // "From the start" must show the start: with fewer than two key frames the
    // index cannot bracket 0, so go to the first key frame (or the first record
    // when there is none) directly.
    if (!m_pReader->m_arSeek.empty()) {
      const int64_t pos = m_pReader->Seek(m_pReader->m_arSeek.front().llOffset, platform::File::From::Begin);
      if (pos >= 0) m_pReader->m_llReadPos = pos;
    } else {
      m_pReader->m_llReadPos = 0;
    }
  }
  FinishSeek(llTarget, true);
}

bool CPlayEngine::SettleBeforeSeek() {
  m_hRunEvent.Reset();
  // Lets the other threads reach their waits; a Close cuts it short.
  (void)platform::WaitAny({&m_hStopEvent}, kSeekSettleMs);
  return m_bRunning;
}

// The source has moved: everything decoded or queued from before the seek goes.
// A container always has both decoders; a recording may have no sound.
void CPlayEngine::FinishSeek(int64_t llTarget, bool bJustSought) {
  {
    platform::Guard g(m_csPosition);
    m_nPosition = static_cast<uint32_t>(llTarget);
  }
  if (m_bHasAudio) {
    platform::Guard g(m_csAudioDecoder);
    avcodec_flush_buffers(m_pAudioCtx.get());
  }
  if (m_bHasVideo) {
    platform::Guard g(m_csVideoDecoder);
    avcodec_flush_buffers(m_pVideoCtx.get());
  }
  m_pVideoQueue->Flush();
  m_pAudioQueue->Flush();
  ClockLosesSound();  // what the sound output still holds is from before the seek
  m_bSeekPending = true;
  if (bJustSought) m_bJustSought = true;
  ++m_nSeekGeneration;  // after the pending flag: a new picture must wait for its key frame
  ++m_nSeeksPerformed;
  m_bSeekRequest = false;
  m_hRunEvent.Set();
  m_bEndOfInput = false;
}
