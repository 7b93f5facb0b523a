#include "player/engine/Demuxer.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "platform/Clock.h"
#include "platform/Trace.h"
#include "player/engine/SafeInput.h"
#include "player/engine/SyncRule.h"
#include "player/output/ThreadName.h"
#include "recording/PrivateFile.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/parseutils.h>
}

namespace engine {
namespace {
constexpr int kMarkStream = -1;
}  // namespace

ffmpeg::PacketPtr MakeSeekMark(const SeekMark& mark) {
  ffmpeg::PacketPtr pkt(av_packet_alloc());
  if (!pkt) return pkt;
  pkt->stream_index = kMarkStream;
  pkt->pts = mark.llTargetMs;
  pkt->pos = mark.nGeneration;
  return pkt;
}

bool ReadSeekMark(const AVPacket* pkt, SeekMark& mark) {
  if (pkt == nullptr || pkt->stream_index != kMarkStream) return false;
  mark.llTargetMs = pkt->pts;
  mark.nGeneration = static_cast<uint32_t>(pkt->pos);
  return true;
}

void SeekRequest::Post(int64_t llTargetMs) {
  platform::Guard g(m_cs);
  m_llTargetMs = llTargetMs;
  m_bWaiting = true;
  m_hEvent.Set();
}

bool SeekRequest::Take(int64_t& llTargetMs) {
  platform::Guard g(m_cs);
  if (!m_bWaiting) return false;
  llTargetMs = m_llTargetMs;
  m_bWaiting = false;
  m_hEvent.Reset();
  return true;
}

void SeekRequest::Clear() {
  platform::Guard g(m_cs);
  m_bWaiting = false;
  m_hEvent.Reset();
}

Demuxer::Demuxer() : m_pReader(std::make_unique<CPrivateFile>()) {
  m_videoQueue.Init();
  m_audioQueue.Init();
}

Demuxer::~Demuxer() = default;

bool Demuxer::Open(const char* pszPath) {
  if (pszPath == nullptr) return false;
  m_info = SourceInfo{};
  m_info.bRecording = CPrivateFile::IsRecordFile(pszPath);
  return m_info.bRecording ? OpenRecording(pszPath) : OpenContainer(pszPath);
}

bool Demuxer::OpenContainer(const char* pszPath) {
  m_pReader.reset();  // a container needs no recording reader
  AVFormatContext* pFormat = avformat_alloc_context();
  if (pFormat == nullptr) return false;
  if (const media::InputResult r = media::OpenLocalInput(&pFormat, pszPath); !r.Opened()) {
    // The reason is for the trace only; the owner shows nothing.
    platform::Trace("open failed: %s\n", r.reason.c_str());
    return false;  // the context is freed
  }
  m_pFormatCtx.reset(pFormat);
  if (avformat_find_stream_info(m_pFormatCtx.get(), nullptr) < 0) return false;

  // The file's main picture and the sound that goes with it. A cover picture
  // is a video stream of one attached picture: never the video.
  int nVideo = -1;
  for (unsigned i = 0; i < m_pFormatCtx->nb_streams; ++i) {
    const AVStream* st = m_pFormatCtx->streams[i];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) continue;
    if (nVideo == -1 || (st->disposition & AV_DISPOSITION_DEFAULT) != 0) {
      if (nVideo == -1 || (m_pFormatCtx->streams[nVideo]->disposition & AV_DISPOSITION_DEFAULT) == 0) {
        nVideo = static_cast<int>(i);
      }
    }
  }
  if (nVideo < 0) return false;
  m_nVideoStream = nVideo;
  AVStream* pVideo = m_pFormatCtx->streams[nVideo];
  m_info.pVideoPar = pVideo->codecpar;
  m_info.videoCodec = pVideo->codecpar->codec_id;
  m_info.nWidth = pVideo->codecpar->width;
  m_info.nHeight = pVideo->codecpar->height;
  m_info.tbVideo = pVideo->time_base;
  const AVRational sar = av_guess_sample_aspect_ratio(m_pFormatCtx.get(), pVideo, nullptr);
  if (sar.num > 0 && sar.den > 0) m_info.sar = sar;
  // The demuxer's times are in microseconds.
  m_info.llDurationMs =
      m_pFormatCtx->duration == AV_NOPTS_VALUE ? 0 : av_rescale(m_pFormatCtx->duration, 1000, 1000000);
  m_info.llVideoStartMs =
      m_pFormatCtx->start_time == AV_NOPTS_VALUE ? 0 : av_rescale(m_pFormatCtx->start_time, 1000, 1000000);
  m_info.llAudioStartMs = m_info.llVideoStartMs;
  m_llLongestLength = SourceLength();
  // The footage's date where the file keeps one; read as written, as the
  // converter writes a camera's own clock there.
  if (const AVDictionaryEntry* e = av_dict_get(m_pFormatCtx->metadata, "creation_time", nullptr, 0)) {
    int64_t us = 0;
    if (av_parse_time(&us, e->value, 0) == 0) m_info.llCameraStartMs = us / 1000;
  }

  const int nAudio = av_find_best_stream(m_pFormatCtx.get(), AVMEDIA_TYPE_AUDIO, -1, nVideo, nullptr, 0);
  if (nAudio >= 0) {
    const AVStream* st = m_pFormatCtx->streams[nAudio];
    m_nAudioStream = nAudio;
    m_info.bSound = true;
    m_info.pAudioPar = st->codecpar;
    m_info.nSampleRate = st->codecpar->sample_rate;
    m_info.nChannels = st->codecpar->ch_layout.nb_channels;
    m_info.tbAudio = st->time_base;
  }
  return true;
}

bool Demuxer::OpenRecording(const char* pszPath) {
  // The index follows on its own thread: only the first records are read now.
  if (!m_pReader || !m_pReader->OpenRecordUnindexed(pszPath) || !m_pReader->IsOpen()) return false;
  m_pIndexer = std::make_unique<Indexer>(*m_pReader);
  // The reader describes a recording with the codec ids of the FFmpeg it is built with.
  m_info.videoCodec = static_cast<AVCodecID>(m_pReader->m_nVideoCodecID);
  m_info.nWidth = m_pReader->m_nWidth;
  m_info.nHeight = m_pReader->m_nHeight;
  m_info.llDurationMs = m_pReader->GetIndexState().llDurationMs;
  // The duration and the seek index count from the first key frame; so do
  // the pictures and the sound, whatever came before it in the file.
  m_info.llVideoStartMs = m_pReader->m_llVideoLeadMs;
  m_info.llAudioStartMs = m_pReader->m_llAudioLeadMs;
  m_info.llCameraStartMs = m_pReader->m_llFirstKeyTime;
  m_llLongestLength = m_pReader->GetLength();
  m_nVideoStream = 0;
  if (m_pReader->m_nAudioCodecID != 0) {
    m_info.bSound = true;
    m_info.nRecordAudioCodec = m_pReader->m_nAudioCodecID;
    m_info.nSampleRate = m_pReader->m_nSampleRate;
    m_info.nChannels = m_pReader->m_nChannels;
    m_nAudioStream = 1;
  }
  return true;
}

void Demuxer::DropSound() {
  m_nAudioStream = -1;
  m_info.bSound = false;
}

void Demuxer::Close() {
  m_videoQueue.Flush();
  m_audioQueue.Flush();
  m_pFormatCtx.reset();
  m_pReader.reset();  // the indexer stays, for the questions asked now
}

IndexedDuration Demuxer::Duration() const {
  if (!m_pIndexer) return {m_info.llDurationMs, false};
  return DurationOf(m_pIndexer->State());
}

bool Demuxer::Next(CPacketQueue& queue, bool bCurrent, AVPacket*& raw) {
  raw = nullptr;
  // The end flag before the pop: set after the last push, so an empty queue
  // then means everything has been taken.
  const bool bEnd = m_bEndOfInput;
  return !queue.Pop(&raw, 0) && bEnd && bCurrent;
}

void Demuxer::Wake() {
  m_seek.Event().Set();
  m_videoQueue.m_hSpaceEvent.Set();
  m_audioQueue.m_hSpaceEvent.Set();
  m_videoQueue.m_hDataEvent.Set();
  m_audioQueue.m_hDataEvent.Set();
}

void Demuxer::Run(const std::atomic<bool>& running, platform::Event& stopEvent, IDemuxerOwner& owner) {
  output::NameThisThread("mv-read");
  ffmpeg::PacketPtr held;  // a packet its queue had no room for, tried again when there is
  bool bSeekWaits = false;  // a seek taken, waiting for the index to reach its target
  int64_t llTarget = 0;
  while (running) {
    if (m_seek.Take(llTarget)) {
      held.reset();  // it belongs to the old position
      bSeekWaits = true;  // a later seek replaces one still waiting
    }
    if (bSeekWaits) {
      if (!SeekPlaced(llTarget, stopEvent)) continue;
      bSeekWaits = false;
      owner.CarryOutSeek(llTarget);
      continue;
    }
    if (m_bEndOfInput) {
      // Everything is queued; a seek may still come.
      (void)platform::WaitAny({&m_seek.Event(), &stopEvent});
      continue;
    }
    if (!held) {
      held.reset(ReadSourcePacket());
      if (!held) {
        CheckForCut();
        if (WaitForGrowth(stopEvent)) continue;
        m_bEndOfInput = true;
        // The decoding threads may sit waiting for packets that will not come.
        owner.InputEnded();
        continue;
      }
    }
    (void)RoutePacket(held, stopEvent);
  }
  platform::Trace("decode thread exit!\n");
  owner.ReaderDone();
}

bool Demuxer::SeekPlaced(int64_t& llTargetMs, platform::Event& stopEvent) {
  if (!m_pIndexer) return true;
  const CPrivateFile::IndexState s = m_pIndexer->State();
  if (IndexCovers(s, llTargetMs)) {
    m_llIndexWaitSince = 0;
    // An estimate may have promised more than the file holds: its end then.
    if (s.bAtEnd) llTargetMs = std::min(llTargetMs, s.llDurationMs);
    return true;
  }
  if (m_llIndexWaitSince == 0) m_llIndexWaitSince = std::max<int64_t>(platform::NowMs(), 1);
  m_pIndexer->Begin();
  (void)platform::WaitAny({&m_pIndexer->Progress(), &m_seek.Event(), &stopEvent});
  return false;
}

bool Demuxer::WaitForGrowth(platform::Event& stopEvent) {
  if (!m_info.bRecording || !m_pReader) return false;
  struct stat st {};
  if (::fstat(m_pReader->Handle(), &st) != 0) return false;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int64_t llAgeMs = (static_cast<int64_t>(now.tv_sec) - st.st_mtim.tv_sec) * 1000 +
                          (static_cast<int64_t>(now.tv_nsec) - st.st_mtim.tv_nsec) / 1'000'000;
  if (!m_growth.MayGrow(static_cast<int64_t>(st.st_size), llAgeMs, platform::NowMs())) return false;
  // Sooner than the end would be posted: more records are read as they come.
  constexpr int64_t kLookAgainMs = 200;
  (void)platform::WaitAny({&m_seek.Event(), &stopEvent}, kLookAgainMs);
  return true;
}

bool Demuxer::CutShort(int64_t& llEndsAtMs) const {
  const int64_t at = m_llCutEndsAtMs;
  if (at < 0) return false;
  llEndsAtMs = at;
  return true;
}

// A recorder that rotates its disk cuts the oldest recording while it may be
// played, and a file being copied or moved away can be cut as well: reading
// ends at the last whole record or packet before the cut, and the user is
// told where that is, also when a seek landed past the cut and read nothing.
// From the key frame of the last picture read (whole, as it was read),
// reading on to the cut finds the last whole picture.
void Demuxer::CheckForCut() {
  if (m_llCutEndsAtMs >= 0) return;
  const int64_t length = SourceLength();
  if (length < 0) return;
  if (length >= m_llLongestLength) {
    m_llLongestLength = length;  // still whole, or grown (a recording still written)
    return;
  }
  int64_t llLastMs = std::max<int64_t>(m_llLastVideoMs, 0);
  if (SeekSource(llLastMs)) {
    while (AVPacket* raw = ReadSourcePacket()) {
      ffmpeg::PacketPtr pkt(raw);
      if (pkt->stream_index != m_nVideoStream) continue;
      if (const int64_t ms = VideoPacketMs(*pkt); ms != kNoTime) llLastMs = std::max(llLastMs, ms);
    }
  }
  m_llCutEndsAtMs = llLastMs;
}

int64_t Demuxer::SourceLength() const {
  if (m_info.bRecording) return m_pReader ? m_pReader->GetLength() : -1;
  if (!m_pFormatCtx || m_pFormatCtx->pb == nullptr) return -1;
  const int64_t size = avio_size(m_pFormatCtx->pb);
  return size < 0 ? -1 : size;
}

int64_t Demuxer::VideoPacketMs(const AVPacket& pkt) const {
  // A recording stamps in ms; a container's pictures carry their place in
  // the stream's time base (an AVI's only in their decoding stamp).
  const int64_t ts = pkt.pts != AV_NOPTS_VALUE ? pkt.pts : pkt.dts;
  if (ts == AV_NOPTS_VALUE) return kNoTime;
  if (m_info.bRecording) return ts - m_info.llVideoStartMs;
  return av_rescale_q(ts, m_info.tbVideo, AVRational{1, 1000}) - m_info.llVideoStartMs;
}

AVPacket* Demuxer::ReadSourcePacket() {
  ffmpeg::PacketPtr pkt;
  if (m_info.bRecording) {
    pkt.reset(m_pReader ? m_pReader->ReadPacket() : nullptr);
    if (!pkt) return nullptr;
  } else {
    pkt.reset(av_packet_alloc());
    if (!pkt) return nullptr;
    for (;;) {
      const int err = av_read_frame(m_pFormatCtx.get(), pkt.get());
      if (err == AVERROR(EAGAIN)) continue;
      if (err < 0) return nullptr;
      if (pkt->stream_index == m_nVideoStream || pkt->stream_index == m_nAudioStream) break;
      av_packet_unref(pkt.get());  // a stream nobody plays
    }
    // The packet a cut went through comes short, marked as damaged: the end
    // of input, as the reader of a recording ends before a record cut short.
    if ((pkt->flags & AV_PKT_FLAG_CORRUPT) != 0) {
      const int64_t length = SourceLength();
      if (length >= 0 && length < m_llLongestLength) return nullptr;
    }
  }
  if (pkt->stream_index == m_nVideoStream) {
    if (const int64_t ms = VideoPacketMs(*pkt); ms != kNoTime) m_llLastVideoMs = ms;
  }
  return pkt.release();
}

bool Demuxer::RoutePacket(ffmpeg::PacketPtr& pkt, platform::Event& stopEvent) {
  const bool bAudio = pkt->stream_index == m_nAudioStream;
  if (!bAudio && pkt->stream_index != m_nVideoStream) {
    pkt.reset();
    return true;
  }
  CPacketQueue& queue = bAudio ? m_audioQueue : m_videoQueue;
  if (queue.IsFull()) {
    // IsFull lowered the space event under the queue's lock: a pop from now on raises it.
    (void)platform::WaitAny({&queue.m_hSpaceEvent, &m_seek.Event(), &stopEvent});
    return false;
  }
  if (queue.Push(pkt.get())) (void)pkt.release();  // the queue owns it now
  return true;
}

bool Demuxer::SeekSource(int64_t llTargetMs) {
  if (m_info.bRecording) return m_pReader && m_pReader->SeekKeyFrame(llTargetMs);
  // The key frame at or before the target in the video stream; the pictures
  // and sound from there to the target are decoded and not shown.
  AVFormatContext* fmt = m_pFormatCtx.get();
  const AVStream* st = fmt->streams[m_nVideoStream];
  const int64_t ts = av_rescale_q(llTargetMs + m_info.llVideoStartMs, AVRational{1, 1000}, st->time_base);
  if (av_seek_frame(fmt, m_nVideoStream, ts, AVSEEK_FLAG_BACKWARD) >= 0) return true;
  // Formats without an index for the stream: by the file's own clock.
  const int64_t us = av_rescale(llTargetMs + m_info.llVideoStartMs, 1000000, 1000);
  return avformat_seek_file(fmt, -1, INT64_MIN, us, us, 0) >= 0;
}

void Demuxer::StartOver(const SeekMark& mark) {
  // Not at the end any more before the marks go in: a decoding thread that
  // meets its mark and then finds its queue empty must wait for packets, not
  // take the empty queue for the end and drain its codec.
  m_bEndOfInput = false;
  m_videoQueue.Flush();
  m_audioQueue.Flush();
  // Both queues are empty: the marks always find room.
  ffmpeg::PacketPtr video = MakeSeekMark(mark);
  if (video && m_videoQueue.Push(video.get())) (void)video.release();
  if (m_nAudioStream != -1) {
    ffmpeg::PacketPtr audio = MakeSeekMark(mark);
    if (audio && m_audioQueue.Push(audio.get())) (void)audio.release();
  }
}

}  // namespace engine
