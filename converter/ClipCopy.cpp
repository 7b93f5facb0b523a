#include "converter/ClipCopy.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "converter/Mp4Writer.h"
#include "converter/Outputs.h"
#include "platform/Clock.h"
#include "platform/FfmpegPtr.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/parseutils.h>
}

namespace conv {
namespace {

std::string AvErrorText(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

constexpr int64_t kProgressEveryMs = 100;

// The part file of one clip: removed unless it was given its name.
class Part {
 public:
  ~Part() { Drop(); }
  bool Claim(const std::string& dst, int* err) {
    m_fd = ClaimPart(dst, &m_strPath, err);
    return m_fd >= 0;
  }
  const std::string& Path() const { return m_strPath; }
  int Fd() const { return m_fd; }
  // Gives the finished file its name: dst, or the next free numbered one.
  bool Name(const std::string& dst, std::string* final, int* err) {
    for (int n = 1; n < 10'000; ++n) {
      const std::string name = NumberedName(dst, n);
      if (RenameNoReplace(m_strPath, name, err)) {
        *final = name;
        m_strPath.clear();
        Drop();
        return true;
      }
      if (*err != EEXIST) return false;
    }
    return false;
  }
  void Drop() {
    if (!m_strPath.empty()) ::unlink(m_strPath.c_str());
    m_strPath.clear();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  std::string m_strPath;
  int m_fd = -1;
};

// The file's main picture: the default video stream, never a cover picture.
int MainVideo(const AVFormatContext* in) {
  int found = -1;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVStream* st = in->streams[i];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0)
      continue;
    if (found < 0 || ((st->disposition & AV_DISPOSITION_DEFAULT) != 0 &&
                      (in->streams[found]->disposition & AV_DISPOSITION_DEFAULT) == 0))
      found = static_cast<int>(i);
  }
  return found;
}

bool Mp4Holds(const AVOutputFormat* mp4, AVCodecID id) {
  return avformat_query_codec(mp4, id, FF_COMPLIANCE_NORMAL) == 1;
}

}  // namespace

ClipResult CClipCopy::Run(const std::string& src, const std::string& dst, int64_t fromMs, int64_t toMs,
                          const Progress& progress) {
  ClipResult r;
  r.askedMs = fromMs;
  auto fail = [&r](ConvertStatus status, std::string detail) {
    r.status = status;
    r.detail = std::move(detail);
    r.path.clear();
    return r;
  };
  if (toMs <= fromMs || fromMs < 0) return fail(ConvertStatus::kOutsideRecording, "the clip ends before it begins");

  AVFormatContext* raw = nullptr;
  // "file:" keeps a colon in a file name from being taken for a protocol.
  if (const int ret = avformat_open_input(&raw, ("file:" + src).c_str(), nullptr, nullptr); ret < 0)
    return fail(ConvertStatus::kCannotRead, AvErrorText(ret));
  ffmpeg::InputFormatPtr in(raw);
  if (avformat_find_stream_info(in.get(), nullptr) < 0) return fail(ConvertStatus::kCannotRead, "no streams found");

  const AVOutputFormat* mp4 = av_guess_format("mp4", nullptr, nullptr);
  if (mp4 == nullptr) return fail(ConvertStatus::kCreateOutput, "no MP4 muxer");
  const int video = MainVideo(in.get());
  if (video < 0) return fail(ConvertStatus::kNoVideo, "it holds no video");
  const AVCodecID videoCodec = in->streams[video]->codecpar->codec_id;
  if (!Mp4Holds(mp4, videoCodec))
    return fail(ConvertStatus::kNoVideo,
                std::string("its video (") + avcodec_get_name(videoCodec) + ") cannot go into an MP4 as it is");
  int audio = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
  if (audio >= 0 && !Mp4Holds(mp4, in->streams[audio]->codecpar->codec_id)) {
    r.warning = std::string("its sound (") + avcodec_get_name(in->streams[audio]->codecpar->codec_id) +
                ") cannot go into an MP4 as it is and was left out";
    audio = -1;
  }

  // The player's time line starts at the file's start time.
  const int64_t startUs = in->start_time == AV_NOPTS_VALUE ? 0 : in->start_time;
  const int64_t durationMs = in->duration == AV_NOPTS_VALUE ? 0 : in->duration / 1000;
  if (durationMs > 0 && fromMs >= durationMs)
    return fail(ConvertStatus::kOutsideRecording, "the clip begins after the end of the file");
  if (durationMs > 0) toMs = std::min(toMs, durationMs);
  AVStream* vin = in->streams[video];
  AVStream* ain = audio >= 0 ? in->streams[audio] : nullptr;
  auto onStream = [&](int64_t ms, const AVStream* st) {
    return av_rescale_q(startUs + ms * 1000, AV_TIME_BASE_Q, st->time_base);
  };
  const int64_t fromTs = onStream(fromMs, vin);
  const int64_t toTs = onStream(toMs, vin);
  // At or before the start: a demuxer may land a key frame or more earlier,
  // and the search below takes the last key frame at or before it.
  if (avformat_seek_file(in.get(), video, INT64_MIN, fromTs, fromTs, 0) < 0 &&
      av_seek_frame(in.get(), video, fromTs, AVSEEK_FLAG_BACKWARD) < 0)
    avformat_seek_file(in.get(), -1, INT64_MIN, 0, 0, 0);

  // The output, with every stream as the source describes it.
  int err = 0;
  Part part;
  if (!part.Claim(dst, &err)) return fail(ConvertStatus::kCreateOutput, std::strerror(err));
  AVFormatContext* outRaw = nullptr;
  if (avformat_alloc_output_context2(&outRaw, mp4, nullptr, part.Path().c_str()) < 0 || outRaw == nullptr)
    return fail(ConvertStatus::kCreateOutput, "no MP4 muxer");
  ffmpeg::OutputFormatPtr out(outRaw);
  std::vector<int> outIndex(in->nb_streams, -1);
  for (const int i : {video, audio}) {
    if (i < 0) continue;
    AVStream* os = avformat_new_stream(out.get(), nullptr);
    if (os == nullptr || avcodec_parameters_copy(os->codecpar, in->streams[i]->codecpar) < 0)
      return fail(ConvertStatus::kCreateOutput, "out of memory");
    // The source container's tag means nothing in an MP4; the muxer picks its own.
    os->codecpar->codec_tag = 0;
    // "hvc1": the parameter sets in the sample description, which common players insist on.
    if (os->codecpar->codec_id == AV_CODEC_ID_HEVC) os->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    os->time_base = in->streams[i]->time_base;
    outIndex[static_cast<size_t>(i)] = os->index;
  }
  if (const int ret = avio_open(&out->pb, ("file:" + part.Path()).c_str(), AVIO_FLAG_WRITE); ret < 0)
    return fail(ConvertStatus::kCreateOutput, AvErrorText(ret));

  // The packets from the last key frame at or before the start, held until
  // the reading has passed the start: a later key frame may still come.
  std::deque<ffmpeg::PacketPtr> held;
  bool keyFound = false;
  bool started = false;
  int64_t keyPts = 0;  // the clip's first picture, on the video's clock: its time 0 on every clock
  int64_t zeroUs = 0;
  bool videoDone = false;
  bool audioDone = ain == nullptr;
  int64_t lastProgress = 0;
  int64_t writtenTs = AV_NOPTS_VALUE;  // the latest picture's end, on the video's clock

  auto startClip = [&]() -> bool {
    started = true;
    // Time 0 is the key frame's picture; the pictures decoded before it is
    // shown (B-pictures) get negative decoding times, which the muxer keeps
    // in an edit list, as a stream copy by ffmpeg does.
    zeroUs = av_rescale_q(keyPts, vin->time_base, AV_TIME_BASE_Q);
    r.startMs = std::max<int64_t>(0, (av_rescale_q(keyPts, vin->time_base, AV_TIME_BASE_Q) - startUs) / 1000);
    // The footage keeps its date where the source has one.
    if (const AVDictionaryEntry* e = av_dict_get(in->metadata, "creation_time", nullptr, 0)) {
      int64_t us = 0;
      if (av_parse_time(&us, e->value, 0) == 0) {
        const std::string when = CMp4Writer::CreationTime(us / 1000 + r.startMs);
        if (!when.empty()) av_dict_set(&out->metadata, "creation_time", when.c_str(), 0);
      }
    }
    if (const int ret = avformat_write_header(out.get(), nullptr); ret < 0) {
      r.status = ConvertStatus::kWriteFailed;
      r.detail = AvErrorText(ret);
      return false;
    }
    return true;
  };
  auto write = [&](AVPacket* pkt) -> bool {
    const AVStream* is = in->streams[pkt->stream_index];
    if (pkt->stream_index == audio && pkt->pts != AV_NOPTS_VALUE &&
        av_rescale_q(pkt->pts, is->time_base, vin->time_base) < keyPts)
      return true;  // sound before the first picture
    const int64_t zero = av_rescale_q(zeroUs, AV_TIME_BASE_Q, is->time_base);
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= zero;
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts -= zero;
    if (pkt->stream_index == video && pkt->pts != AV_NOPTS_VALUE) {
      const int64_t end = pkt->pts + std::max<int64_t>(pkt->duration, 0);
      if (writtenTs == AV_NOPTS_VALUE || end > writtenTs) writtenTs = end;
    }
    AVStream* os = out->streams[outIndex[static_cast<size_t>(pkt->stream_index)]];
    av_packet_rescale_ts(pkt, is->time_base, os->time_base);
    pkt->stream_index = os->index;
    pkt->pos = -1;
    const int ret = av_interleaved_write_frame(out.get(), pkt);
    if (ret < 0) {
      r.status = ConvertStatus::kWriteFailed;
      r.detail = AvErrorText(out->pb->error < 0 ? out->pb->error : ret);
      return false;
    }
    return true;
  };

  ffmpeg::PacketPtr pkt(av_packet_alloc());
  if (!pkt) return fail(ConvertStatus::kCreateOutput, "out of memory");
  while (!(started && videoDone && audioDone)) {
    if (m_bStop) return fail(ConvertStatus::kStopped, {});
    const int ret = av_read_frame(in.get(), pkt.get());
    if (ret == AVERROR_EOF) break;
    if (ret < 0) {
      if (ret == AVERROR(EAGAIN)) continue;
      break;  // a damaged end: the clip holds what came before
    }
    const int s = pkt->stream_index;
    if (s != video && s != audio) {
      av_packet_unref(pkt.get());
      continue;
    }
    const AVStream* is = in->streams[s];
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (s == video) {
      const int64_t dts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : ts;
      if (!started) {
        const bool key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        if (key && (ts <= fromTs || !keyFound)) {
          // A later key frame at or before the start (or the first one at
          // all, where the demuxer landed past it) replaces what was held.
          held.clear();
          keyFound = true;
          keyPts = ts;
        }
        // Decoding has passed the start: no key frame at or before it can follow.
        const bool passed = keyFound && dts != AV_NOPTS_VALUE && dts > fromTs;
        if (keyFound) held.emplace_back(av_packet_clone(pkt.get()));
        av_packet_unref(pkt.get());
        if (!passed) continue;
        if (!startClip()) return fail(r.status, r.detail);
        for (auto& h : held)
          if (h && !write(h.get())) return fail(r.status, r.detail);
        held.clear();
        continue;
      }
      // Decoding has passed the end. The pictures decoded before it that are
      // shown after it stay: the B-pictures before the end refer to them.
      if (dts != AV_NOPTS_VALUE && dts >= toTs) videoDone = true;
      if (videoDone) {
        av_packet_unref(pkt.get());
        continue;
      }
    } else {
      if (!keyFound) {
        av_packet_unref(pkt.get());
        continue;
      }
      if (ts != AV_NOPTS_VALUE && av_rescale_q(ts, is->time_base, vin->time_base) >= toTs) audioDone = true;
      if (audioDone) {
        av_packet_unref(pkt.get());
        continue;
      }
      if (!started) {
        held.emplace_back(av_packet_clone(pkt.get()));
        av_packet_unref(pkt.get());
        continue;
      }
    }
    const bool ok = write(pkt.get());
    av_packet_unref(pkt.get());
    if (!ok) return fail(r.status, r.detail);
    if (progress && writtenTs != AV_NOPTS_VALUE && platform::NowMs() - lastProgress >= kProgressEveryMs) {
      lastProgress = platform::NowMs();
      progress(av_rescale_q(writtenTs, vin->time_base, {1, 1000}), toMs - r.startMs);
    }
  }
  // A file shorter than its start (or a span within its last group of pictures).
  if (!started) {
    if (!keyFound) return fail(ConvertStatus::kNoVideo, "no key frame at or before the clip's start");
    if (!startClip()) return fail(r.status, r.detail);
    for (auto& h : held)
      if (h && !write(h.get())) return fail(r.status, r.detail);
  }
  if (const int ret = av_write_trailer(out.get()); ret < 0)
    return fail(ConvertStatus::kWriteFailed, AvErrorText(out->pb->error < 0 ? out->pb->error : ret));
  if (const int ret = avio_closep(&out->pb); ret < 0) return fail(ConvertStatus::kWriteFailed, AvErrorText(ret));
  // On the disk before it has its name, as the converter's MP4s are.
  if (::fsync(part.Fd()) != 0 && errno != EINVAL) return fail(ConvertStatus::kWriteFailed, std::strerror(errno));
  if (!part.Name(dst, &r.path, &err)) return fail(ConvertStatus::kCreateOutput, std::strerror(err));
  r.writtenMs = writtenTs == AV_NOPTS_VALUE ? 0 : av_rescale_q(writtenTs, vin->time_base, {1, 1000});
  r.status = ConvertStatus::kConverted;
  if (progress) progress(r.writtenMs, toMs - r.startMs);
  return r;
}

}  // namespace conv
