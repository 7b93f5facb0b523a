#include "converter/Mp4Writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "converter/Outputs.h"
#include "converter/ParameterSets.h"
#include "platform/Paths.h"

namespace {

constexpr AVRational kMs{1, 1000};
// Video times are kept in a track counting milliseconds: exact for the
// records, and a step between two pictures (a camera that paused for the
// night) has room for 24 days in the MP4's 32-bit sample times, where a 90 kHz
// track overflowed after 6.6 hours and lost the pictures after the pause.
constexpr AVRational kVideoTimeBase{1, 1000};
// A step longer than this between two pictures is a pause, not the frame rate:
// it is not taken as the time the pictures after it are each shown.
constexpr int64_t kLongestFrameStepMs = 10'000;

std::string AvErrorText(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

// The folder's entry of a renamed file reaches the disk too.
void SyncFolderOf(const std::string& path) {
  const std::string base = platform::BaseName(path);
  std::string dir = path.substr(0, path.size() - base.size());
  if (dir.empty()) dir = ".";
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool SetExtradata(AVCodecParameters* par, const std::vector<uint8_t>& bytes) {
  par->extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (par->extradata == nullptr) return false;
  std::memcpy(par->extradata, bytes.data(), bytes.size());
  par->extradata_size = static_cast<int>(bytes.size());
  return true;
}

}  // namespace

CMp4Writer::~CMp4Writer() { Abandon(); }

std::string CMp4Writer::CreationTime(int64_t epochMs) {
  // Cameras set their clocks from the network; one that counts from its own
  // start (a few hours after 1970) would date the footage wrongly in every tool.
  constexpr int64_t kYear2000Ms = 946'684'800'000;
  constexpr int64_t kYear2100Ms = 4'102'444'800'000;
  if (epochMs < kYear2000Ms || epochMs >= kYear2100Ms) return {};
  const time_t secs = static_cast<time_t>(epochMs / 1000);
  struct tm utc {};
  if (::gmtime_r(&secs, &utc) == nullptr) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(epochMs % 1000));
  return text;
}

void CMp4Writer::Abandon() {
  m_pFormatCtx.reset();
  if (!m_strTemp.empty()) ::unlink(m_strTemp.c_str());
  m_strTemp.clear();
  ReleaseLock();
}

// The lock goes once the file has its name or is gone.
void CMp4Writer::ReleaseLock() {
  if (m_nPartFd >= 0) ::close(m_nPartFd);
  m_nPartFd = -1;
}

bool CMp4Writer::Create(const std::string& dst, const Video& video, const AVCodecContext* audio, int64_t startMs,
                        ConvertStatus* status, std::string* detail) {
  auto fail = [&](ConvertStatus s, std::string why) {
    Abandon();
    *status = s;
    *detail = std::move(why);
    return false;
  };
  m_strDst = dst;
  m_nVideoCodecID = video.codecId;
  std::string why;
  if (const ConvertStatus s = conv::OutputInTheWay(dst, &why); s != ConvertStatus::kNone) return fail(s, why);
  // What stands under the output name as the conversion begins: that file,
  // and only that one, the finished MP4 may replace. A batch (which numbers
  // its names) has chosen a name no other recording's MP4 held; runs sharing
  // the folder choose theirs before they begin, so another run's MP4 can
  // appear under it in between: that one stays, and this one takes a
  // numbered name at the end.
  struct stat was {}, after {};
  m_bHadFile = ::stat(dst.c_str(), &was) == 0;
  if (m_bHadFile && !m_strBase.empty()) {
    m_bHadFile = !conv::IsOtherRecordingsOutput(dst, m_strSourceTag) && ::stat(dst.c_str(), &after) == 0 &&
                 after.st_dev == was.st_dev && after.st_ino == was.st_ino;
  }
  m_hadFile = {was.st_dev, was.st_ino};
  // Claim a fresh temporary name beside the output, locked while this writer
  // lives so another run can tell it from a leftover; the file is renamed
  // when complete.
  int err = 0;
  const int fd = conv::ClaimPart(dst, &m_strTemp, &err);
  if (fd < 0) return fail(ConvertStatus::kCreateOutput, std::strerror(err));
  m_nPartFd = fd;

  const AVOutputFormat* format = av_guess_format("mp4", nullptr, nullptr);
  AVFormatContext* raw = nullptr;
  if (format == nullptr || avformat_alloc_output_context2(&raw, format, nullptr, m_strTemp.c_str()) < 0 ||
      raw == nullptr)
    return fail(ConvertStatus::kCreateOutput, "no MP4 muxer");
  m_pFormatCtx.reset(raw);
  AVFormatContext* oc = raw;
  // The footage keeps its date: the muxer writes it into every box that has one.
  if (const std::string when = CreationTime(startMs); !when.empty())
    av_dict_set(&oc->metadata, "creation_time", when.c_str(), 0);
  // Which recording it was made from, for a later run to recognise it.
  if (!m_strSourceTag.empty()) av_dict_set(&oc->metadata, "comment", m_strSourceTag.c_str(), 0);

  AVStream* vs = avformat_new_stream(oc, nullptr);
  if (vs == nullptr) return fail(ConvertStatus::kCreateOutput, "out of memory");
  vs->id = static_cast<int>(oc->nb_streams) - 1;
  vs->time_base = kVideoTimeBase;
  AVCodecParameters* vp = vs->codecpar;
  vp->codec_type = AVMEDIA_TYPE_VIDEO;
  vp->codec_id = static_cast<AVCodecID>(video.codecId);
  vp->width = video.width;
  vp->height = video.height;
  if (!SetExtradata(vp, video.parameterSets)) return fail(ConvertStatus::kCreateOutput, "out of memory");
  // "hvc1": the parameter sets are all in the sample description, which is
  // what common players insist on; "hev1", the muxer's default, some refuse.
  if (video.codecId == AV_CODEC_ID_HEVC) vp->codec_tag = MKTAG('h', 'v', 'c', '1');
  m_nVideoStream = vs->index;

  if (audio != nullptr) {
    AVStream* as = avformat_new_stream(oc, nullptr);
    if (as == nullptr || avcodec_parameters_from_context(as->codecpar, audio) < 0)
      return fail(ConvertStatus::kCreateOutput, "out of memory");
    as->id = static_cast<int>(oc->nb_streams) - 1;
    as->time_base = audio->time_base;
    m_audioTimeBase = audio->time_base;
    m_nAudioStream = as->index;
  }

  // "file:" keeps a colon in a file name from being taken for a protocol.
  const int ret = avio_open(&oc->pb, ("file:" + m_strTemp).c_str(), AVIO_FLAG_WRITE);
  if (ret < 0) return fail(ConvertStatus::kCreateOutput, AvErrorText(ret));
  // The index at the front lets a browser start playing before the whole
  // file has come; the muxer then moves the data once more at the end.
  AVDictionary* options = nullptr;
  if (m_bFastStart) av_dict_set(&options, "movflags", "+faststart", 0);
  // Left to itself the muxer multiplies a coarse time base up to 10 kHz or more.
  av_dict_set_int(&options, "video_track_timescale", kVideoTimeBase.den, 0);
  const int hret = avformat_write_header(oc, &options);
  av_dict_free(&options);
  if (hret < 0) return fail(ConvertStatus::kWriteFailed, AvErrorText(hret));
  return true;
}

// Every packet the muxer refuses fails the file, whatever the reason: an MP4
// without it would pass for whole. What the muxer would refuse for its
// content (a time that cannot follow the one before) is left out before it
// gets there.
bool CMp4Writer::Write(AVPacket* pkt, const char* what) {
  const int64_t ms = av_rescale_q(pkt->pts, pkt->time_base, kMs);
  const int ret = av_interleaved_write_frame(m_pFormatCtx.get(), pkt);
  m_bTaken = ret >= 0;
  if (ret >= 0) return true;
  Refused(m_pFormatCtx->pb->error < 0 ? m_pFormatCtx->pb->error : ret, what, ms);
  return false;
}

void CMp4Writer::Refused(int err, const char* what, int64_t ms) {
  if (m_nWriteError < 0) return;  // the first reason is the one that counts
  m_nWriteError = err;
  m_strWriteError = std::string("the MP4 muxer refused ") + what;
  if (ms != AV_NOPTS_VALUE) m_strWriteError += " at " + std::to_string(ms) + " ms";
  m_strWriteError += ": " + AvErrorText(err);
}

bool CMp4Writer::WriteVideo(AVPacket* pkt) {
  // A record without a picture (parameter sets sent on their own) is no MP4
  // sample: it travels in front of the next picture, as the camera meant it.
  if (!conv::HasPicture(m_nVideoCodecID, {pkt->data, static_cast<size_t>(pkt->size)})) {
    m_pendingVideo.insert(m_pendingVideo.end(), pkt->data, pkt->data + pkt->size);
    return true;
  }
  if (!m_pendingVideo.empty()) {
    const size_t size = static_cast<size_t>(pkt->size);
    if (av_grow_packet(pkt, static_cast<int>(m_pendingVideo.size())) < 0) {
      Refused(AVERROR(ENOMEM), "a picture", pkt->pts);
      return false;
    }
    std::memmove(pkt->data + m_pendingVideo.size(), pkt->data, size);
    std::memcpy(pkt->data, m_pendingVideo.data(), m_pendingVideo.size());
    m_pendingVideo.clear();
  }
  AVStream* st = m_pFormatCtx->streams[m_nVideoStream];
  int64_t ms = pkt->pts;
  if (m_llLastVideoMs != AV_NOPTS_VALUE) {
    // The MP4 needs rising times; a frame stamped at or before its
    // predecessor (clock step, duplicate stamp) is kept one frame later.
    // (Past the end of time, where a damaged stamp can lead, there is no
    // later: that picture is left out, as the muxer would refuse it.)
    if (ms <= m_llLastVideoMs) {
      if (__builtin_add_overflow(m_llLastVideoMs, m_llVideoStepMs, &ms)) {
        m_bTaken = false;
        return true;
      }
    } else if (ms - m_llLastVideoMs <= kLongestFrameStepMs) {
      m_llVideoStepMs = ms - m_llLastVideoMs;
    }
  }
  m_llLastVideoMs = ms;
  pkt->pts = pkt->dts = ms;
  pkt->duration = m_llVideoStepMs;
  pkt->stream_index = m_nVideoStream;
  pkt->pos = -1;
  av_packet_rescale_ts(pkt, kMs, st->time_base);
  pkt->time_base = st->time_base;
  const bool ok = Write(pkt, "a picture");
  int64_t end = 0;
  if (m_bTaken && !__builtin_add_overflow(ms, m_llVideoStepMs, &end)) m_llWrittenMs = end;
  return ok;
}

bool CMp4Writer::WriteAudio(AVPacket* pkt) {
  if (m_nAudioStream < 0) return true;
  AVStream* st = m_pFormatCtx->streams[m_nAudioStream];
  pkt->stream_index = m_nAudioStream;
  av_packet_rescale_ts(pkt, m_audioTimeBase, st->time_base);
  pkt->time_base = st->time_base;
  return Write(pkt, "a sound packet");
}

namespace {
// True when FFmpeg opens the file and finds a video stream with a picture size.
bool ReadsBack(const std::string& path) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(fmt, nullptr) >= 0;
  const int v = ok ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
  ok = v >= 0 && fmt->streams[v]->codecpar->width > 0 && fmt->streams[v]->codecpar->height > 0;
  avformat_close_input(&fmt);
  return ok;
}
}  // namespace

bool CMp4Writer::Finish(bool failed, ConvertStatus* status, std::string* detail) {
  AVFormatContext* oc = m_pFormatCtx.get();
  if (oc == nullptr) return false;
  // A refused packet fails the file even when the caller went on.
  failed = failed || m_nWriteError < 0;
  // The index, and the tags in it, are written with the trailer.
  if (!failed && !m_strSourceTag.empty() && !m_strPartial.empty())
    av_dict_set(&oc->metadata, "comment", (m_strSourceTag + conv::kPartialMark + m_strPartial).c_str(), 0);
  int ret = failed ? (m_nWriteError < 0 ? m_nWriteError : AVERROR(EIO)) : av_write_trailer(oc);
  if (ret >= 0 && oc->pb->error < 0) ret = oc->pb->error;
  const int closed = avio_closep(&oc->pb);
  if (ret >= 0) ret = closed;
  if (ret < 0) {
    Abandon();
    *status = ConvertStatus::kWriteFailed;
    *detail = m_strWriteError.empty() ? AvErrorText(ret) : m_strWriteError;
    return false;
  }
  m_pFormatCtx.reset();
  // The muxer writes the decoder configuration from the camera's parameter
  // sets with checks of its own and may leave out what it cannot read; an
  // MP4 that FFmpeg itself cannot describe is one no player opens, and is
  // never passed off as converted.
  if (!ReadsBack(m_strTemp)) {
    Abandon();
    *status = ConvertStatus::kNoVideo;
    *detail = "the MP4 written from the camera's parameter sets cannot be read back";
    return false;
  }
  // On the disk before it has its name: a power cut then leaves the earlier
  // state or the whole MP4, never a named file without its contents.
  if (m_nPartFd >= 0 && ::fsync(m_nPartFd) != 0 && errno != EINVAL) {
    const int err = errno;
    Abandon();
    *status = ConvertStatus::kWriteFailed;
    *detail = std::strerror(err);
    return false;
  }
  // The file that stood under the name when the conversion began is replaced
  // (unless it was made read-only meanwhile); any other file there appeared
  // since, another process's work, and is never replaced: the MP4 takes the
  // next free numbered name instead.
  struct stat now {};
  const bool same = m_bHadFile && ::stat(m_strDst.c_str(), &now) == 0 &&
                    std::make_pair(now.st_dev, now.st_ino) == m_hadFile;
  std::string why;
  if (same) {
    if (const ConvertStatus s = conv::OutputInTheWay(m_strDst, &why); s != ConvertStatus::kNone) {
      Abandon();
      *status = s;
      *detail = why;
      return false;
    }
    if (::rename(m_strTemp.c_str(), m_strDst.c_str()) != 0) {
      const int err = errno;
      Abandon();
      *status = ConvertStatus::kCreateOutput;
      *detail = std::strerror(err);
      return false;
    }
    m_strFinal = m_strDst;
  } else {
    int err = 0;
    const std::string base = m_strBase.empty() ? m_strDst : m_strBase;
    for (int n = 0;; ++n) {
      const std::string name = n == 0 ? m_strDst : conv::NumberedName(base, n);
      if (n > 0 && name == m_strDst) continue;
      if (conv::RenameNoReplace(m_strTemp, name, &err)) {
        m_strFinal = name;
        break;
      }
      if (err != EEXIST || n >= 10'000) {
        Abandon();
        *status = ConvertStatus::kCreateOutput;
        *detail = std::strerror(err);
        return false;
      }
    }
  }
  SyncFolderOf(m_strFinal);
  m_strTemp.clear();
  ReleaseLock();
  return true;
}
