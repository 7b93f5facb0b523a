#include "converter/ConvertEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "converter/Outputs.h"
#include "converter/ParameterSets.h"
#include "platform/Text.h"
#include "platform/Trace.h"
#include "recording/PrivateFile.h"
#include "recording/RecordFormat.h"

namespace {

// How far Start reads ahead looking for the parameter sets and the audio format.
constexpr size_t kPreRollMaxPackets = 4000;
constexpr int64_t kPreRollMaxBytes = 64 << 20;

std::string ErrnoText(int err) { return std::strerror(err); }

bool EndsInMp4(const std::string& path) {
  if (path.size() < 3) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  const char* tail = path.data() + path.size() - 3;
  return lower(tail[0]) == 'm' && lower(tail[1]) == 'p' && tail[2] == '4';
}

// Where reading stopped at a record of an undefined kind, or empty.
std::string UndefinedRecordText(const CRecordScan& file) {
  if (file.m_nUndefinedKind < 0) return {};
  return "record " + std::to_string(file.m_llUndefinedRecord) + " (at byte " +
         std::to_string(file.m_llUndefinedOffset) + ") is of undefined kind " + std::to_string(file.m_nUndefinedKind) +
         "; reading stops there";
}

}  // namespace

const char* ConvertStatusText(ConvertStatus status) {
  switch (status) {
    case ConvertStatus::kNone: return "not converted";
    case ConvertStatus::kConverted: return "converted";
    case ConvertStatus::kCutShort: return "cut short: the recording ends in an incomplete or undefined record";
    case ConvertStatus::kStopped: return "stopped before the end";
    case ConvertStatus::kBadPath: return "path too short";
    case ConvertStatus::kNotMp4: return "the output name does not end in .mp4";
    case ConvertStatus::kNotRecording: return "not a recording";
    case ConvertStatus::kCannotRead: return "cannot read it";
    case ConvertStatus::kSameFile: return "would overwrite its input";
    case ConvertStatus::kNoVideo: return "no video key frame with its parameter sets";
    case ConvertStatus::kAudioSetup: return "cannot set up the audio conversion";
    case ConvertStatus::kCreateOutput: return "cannot create the output";
    case ConvertStatus::kOutputReadOnly: return "a read-only file of that name is in the way; it is left as it is";
    case ConvertStatus::kWriteFailed: return "writing the output failed";
    case ConvertStatus::kOutsideRecording: return "the span is not in the recording";
    case ConvertStatus::kAlreadyConverted: return "already converted";
  }
  return "unknown";
}

bool ConvertStatusHasOutput(ConvertStatus status) {
  return status == ConvertStatus::kConverted || status == ConvertStatus::kCutShort || status == ConvertStatus::kStopped ||
         status == ConvertStatus::kAlreadyConverted;
}

CConvertEngine::CConvertEngine() = default;

CConvertEngine::~CConvertEngine() { Close(); }

bool CConvertEngine::Fail(ConvertStatus status, std::string detail) {
  m_writer.Abandon();
  m_strDetail = std::move(detail);
  m_status = status;
  return false;
}

bool CConvertEngine::Start(const std::u16string& src, const std::u16string& dst) {
  return Start(platform::Utf16ToUtf8(src), platform::Utf16ToUtf8(dst));
}

// Paths are the file system's bytes as they were given: a name that is not
// UTF-8 (written by a camera or an old system) must reach open() unchanged.
bool CConvertEngine::Start(const std::string& src, const std::string& dst) {
  if (m_hThread.IsStarted() || m_status != ConvertStatus::kNone) return false;
  if (src.size() <= 5 || dst.size() <= 5) return Fail(ConvertStatus::kBadPath);
  // Refused either way; the reason given is the one that matters most to the user.
  if (!CPrivateFile::IsRecordFile(src)) {
    // Not blocking: opening a FIFO for reading waits for a writer.
    const int fd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Fail(ConvertStatus::kCannotRead, ErrnoText(errno));
    // A folder, FIFO or device named like a recording is none.
    if (struct stat st {}; ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return Fail(ConvertStatus::kNotRecording);
    }
    // The quick test also fails for a recording a camera is still writing.
    uint8_t magic[4] = {};
    const bool recording = ::read(fd, magic, sizeof magic) == sizeof magic && recfmt::HasMagic(magic);
    ::close(fd);
    return recording ? Fail(ConvertStatus::kCannotRead, "it is in use by another program")
                     : Fail(ConvertStatus::kNotRecording);
  }
  if (!EndsInMp4(dst)) return Fail(ConvertStatus::kNotMp4);
  if (!m_file.Open(src)) return Fail(ConvertStatus::kCannotRead, "it is in use by another program");
  m_llOpenLength = m_file.OpenLength();
  m_nVideoCodecID = m_file.m_nVideoCodecID;
  m_nWidth = m_file.m_nWidth;
  m_nHeight = m_file.m_nHeight;
  m_nAudioCodecID = m_file.m_nAudioCodecID;
  m_nSampleRate = m_file.m_nSampleRate;
  m_nChannels = m_file.m_nChannels;

  // Same file by identity, not by name: hard links, symbolic links and
  // different spellings of one path all name the recording being read.
  struct stat in {}, out {};
  if (::fstat(m_file.Handle(), &in) == 0 && ::stat(dst.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
      in.st_ino == out.st_ino) {
    return Fail(ConvertStatus::kSameFile);
  }

  if (!m_span.IsWhole() && !SeekToSpan()) return false;
  if (!PreRoll()) return false;
  if (m_llSpanEndMs != conv::kToEnd) m_llEndMp4Ms = m_llSpanEndMs - m_llSpanStartMs;
  m_bHasSound = m_nAudioCodecID != 0;
  if (m_bHasSound && !m_sound.Open(m_nAudioCodecID, m_nSampleRate, m_nChannels, m_decodedSound))
    return Fail(ConvertStatus::kAudioSetup);
  m_sound.SetEnd(m_llEndMp4Ms);
  ConvertStatus status = ConvertStatus::kNone;
  std::string detail;
  const CMp4Writer::Video video{m_nVideoCodecID, m_nWidth, m_nHeight, m_videoConfig};
  // The MP4 is dated by its own first picture, the first key frame: pictures
  // of a pre-record buffer before it are left out, and dating the file by them
  // puts footage taken just after midnight on the day before.
  const int64_t startMs = m_file.FirstVideoTs() + m_llLeadMs;
  m_writer.SetSourceTag(m_strSourceTag.empty() ? conv::SourceTag(src) : m_strSourceTag);
  if (!m_writer.Create(dst, video, m_bHasSound ? m_sound.Encoder() : nullptr, startMs, &status, &detail))
    return Fail(status, std::move(detail));

  if (m_bHasSound && !m_sound.Start()) return Fail(ConvertStatus::kWriteFailed, "cannot start a thread");
  if (!m_hThread.Start([this] { return ConvertThread(); })) {
    m_sound.Finish(true);
    return Fail(ConvertStatus::kWriteFailed, "cannot start a thread");
  }
  return true;
}

// The span on the recording's time line; the recording's length may still
// be unknown (kToEnd), which only a span wholly after its end needs.
bool CConvertEngine::ResolveSpan(int64_t durationMs, std::string* error) {
  return conv::ResolveSpan(m_span, {m_file.FirstKeyTime(), durationMs}, &m_llSpanAskedMs, &m_llSpanEndMs, error);
}

// Finds the span's key frame by reading on from the start until a key frame
// after the span's start turns up, and puts the reader back where the
// conversion begins: at that key frame, or at the one before when that is
// near, so sound recorded just ahead of the key frame's record is read too.
// Only those few seconds are read twice. The recording's length is not
// needed unless the span starts after its end, where it is known by then.
bool CConvertEngine::SeekToSpan() {
  std::vector<CRecordScan::KeyFrame> keys;
  // The first key frame sets the time line the span is resolved on.
  m_file.SkipToKeyAfter(std::numeric_limits<int64_t>::min(), &keys);
  std::string error;
  const auto resolveAtEnd = [&] {
    if (!m_file.AtEnd()) m_file.SkipToKeyAfter(conv::kToEnd, &keys);
    if (ResolveSpan(std::max<int64_t>(m_file.LastTimeMs(), 0), &error)) return true;
    return Fail(ConvertStatus::kOutsideRecording, std::move(error));
  };
  // A refusal gives the recording's first and last times, which only its end tells.
  if (!ResolveSpan(conv::kToEnd, &error) && !resolveAtEnd()) return false;
  if (!m_file.SkipToKeyAfter(m_llSpanAskedMs + 1, &keys)) {
    // Read to its end before a key frame after the start: now its length is
    // known, which may place a time of day before the recording instead.
    if (!resolveAtEnd()) return false;
  }
  size_t key = 0;
  while (key + 1 < keys.size() && keys[key + 1].timeMs <= m_llSpanAskedMs) ++key;
  if (key == 0) {
    // The first key frame: read from the start, as for the whole recording.
    m_file.SeekRecord({});
    return true;
  }
  constexpr int64_t kNearMs = 10'000;
  const size_t seekTo = keys[key].timeMs - keys[key - 1].timeMs <= kNearMs ? key - 1 : key;
  m_file.SeekRecord(keys[seekTo]);
  m_llReadFrom = keys[seekTo].offset;
  m_llSpanKeyOffset = keys[key].offset;
  m_llSpanStartMs = keys[key].timeMs;
  return true;
}

CConvertEngine::Progress CConvertEngine::GetProgress() const {
  const CRecordScan::Progress read = m_file.GetProgress();
  Progress p;
  p.pos = std::max<int64_t>(read.timeMs - m_llSpanStartMs, 0);
  const int64_t duration = m_aDurationMs.load();
  if (duration >= 0) {
    p.max = std::max<int64_t>(std::min(m_llSpanEndMs, duration) - m_llSpanStartMs, 0);
  } else if (m_llSpanEndMs != conv::kToEnd) {
    p.max = m_llSpanEndMs - m_llSpanStartMs;
  } else {
    // The share of the bytes read so far is the share of the time converted.
    const int64_t done = read.offset - std::max(m_llReadFrom, recfmt::kFileHeadSize);
    const int64_t total = m_llOpenLength - std::max(m_llReadFrom, recfmt::kFileHeadSize);
    p.estimated = true;
    p.max = done > 0 && total > done ? static_cast<int64_t>(static_cast<double>(p.pos) * static_cast<double>(total) /
                                                           static_cast<double>(done))
                                     : p.pos;
  }
  p.pos = std::min(p.pos, p.max);
  return p;
}

AVPacket* CConvertEngine::ReadRecord() { return m_file.ReadPacket(); }

// Reads ahead until the video's parameter sets and the format of the decoded
// audio are known. The records read stay queued for the conversion thread.
bool CConvertEngine::PreRoll() {
  conv::ParameterSetCollector sets(m_nVideoCodecID);
  bool keySeen = false;
  bool audioKnown = m_nAudioCodecID == 0;
  // A span's key frame must be among the records read ahead: the MP4 is dated by it.
  bool startSeen = m_llSpanKeyOffset < 0;
  int64_t bytes = 0;
  while (!(keySeen && sets.Complete()) || !audioKnown || !startSeen) {
    if (m_preRoll.size() >= kPreRollMaxPackets || bytes >= kPreRollMaxBytes) break;
    AVPacket* raw = ReadRecord();
    if (raw == nullptr) break;
    m_preRoll.emplace_back(raw);
    bytes += raw->size;
    if (raw->pos == m_llSpanKeyOffset) startSeen = true;
    if (raw->stream_index == 0 && !(keySeen && sets.Complete())) {
      // Some cameras send the parameter sets once, in a record of their own
      // before the key frame: they count wherever they come.
      if (raw->flags & AV_PKT_FLAG_KEY) keySeen = true;
      sets.Add({raw->data, static_cast<size_t>(raw->size)});
    } else if (raw->stream_index == 1 && !audioKnown) {
      audioKnown = ProbeAudio(*raw);
    }
  }
  if (!keySeen || !sets.Complete()) return Fail(ConvertStatus::kNoVideo, UndefinedRecordText(m_file));
  m_videoConfig = sets.AnnexB();
  if (!startSeen)
    return Fail(ConvertStatus::kNoVideo, "the key frame at " + conv::ElapsedText(m_llSpanStartMs) + " cannot be read");
  for (const auto& p : m_preRoll) {
    if (p->stream_index == 0 && (p->flags & AV_PKT_FLAG_KEY) && (m_llSpanKeyOffset < 0 || p->pos == m_llSpanKeyOffset)) {
      m_llLeadMs = p->pts;
      break;
    }
  }
  // The parameter sets become the MP4's decoder configuration, which the
  // muxer writes empty when it cannot read them: a file no player opens. So
  // they must describe the first key picture, as FFmpeg's parser reads it
  // (headers only, no decoding); that also gives the size a header may lack.
  const auto key = std::find_if(m_preRoll.begin(), m_preRoll.end(), [this](const ffmpeg::PacketPtr& p) {
    return p->stream_index == 0 && (p->flags & AV_PKT_FLAG_KEY) &&
           conv::HasPicture(m_nVideoCodecID, {p->data, static_cast<size_t>(p->size)});
  });
  int width = 0;
  int height = 0;
  const bool described =
      key != m_preRoll.end() &&
      conv::PictureSize(m_nVideoCodecID, m_videoConfig, {(*key)->data, static_cast<size_t>((*key)->size)}, &width,
                        &height);
  if (key != m_preRoll.end() && !described)
    return Fail(ConvertStatus::kNoVideo, "the parameter sets do not describe the first key frame");
  if (m_nWidth <= 0 || m_nHeight <= 0) {
    if (!described) return Fail(ConvertStatus::kNoVideo, "no picture size in the header nor in the parameter sets");
    m_nWidth = width;
    m_nHeight = height;
  }

  if (m_nAudioCodecID != 0 && m_decodedSound.rate <= 0) {
    // No audio decoded early on: take what the sound should be, and let the
    // resampler follow whatever it turns out to be.
    CRecordSound guess;
    if (guess.Open(m_nAudioCodecID, m_nSampleRate, m_nChannels, {})) m_decodedSound = guess.Expected();
  }
  return true;
}

// Decodes the first audio record on a throw-away decoder, so the encoder can
// be set up for what the sound really is; the real decoder starts afresh.
bool CConvertEngine::ProbeAudio(const AVPacket& pkt) {
  CRecordSound probe;
  if (!probe.Open(m_nAudioCodecID, m_nSampleRate, m_nChannels, {AV_SAMPLE_FMT_FLT, 0, 0})) return false;
  if (!probe.Decode(&pkt, nullptr) || probe.Decoded().rate <= 0) return false;
  m_decodedSound = probe.Decoded();
  return true;
}

AVPacket* CConvertEngine::NextPacket() {
  if (!m_preRoll.empty()) {
    AVPacket* p = m_preRoll.front().release();
    m_preRoll.pop_front();
    return p;
  }
  return ReadRecord();
}

unsigned CConvertEngine::ConvertThread() {
  ConvertStatus end = ConvertStatus::kConverted;
  bool ioFailed = false;
  bool atEnd = false;
  // A span's end: reading goes on until both media have passed it (the
  // sound of an instant may be recorded a little after its picture), or
  // one of them has passed it by far.
  constexpr int64_t kEndSlackMs = 2'000;
  bool videoPast = false;
  bool soundPast = !m_bHasSound;
  // Even a conversion stopped at once keeps its first picture: an MP4 without
  // samples is a file no player opens.
  while (m_bRun.load() || !m_writer.HasPicture()) {
    ffmpeg::PacketPtr pkt(NextPacket());
    if (!pkt) {
      atEnd = true;
      EndOfRecording(&end);
      break;
    }
    bool ok = true;
    if (pkt->stream_index == 0) {
      // A camera that starts mid-way through a group of pictures: what comes
      // before the first key frame decodes to nothing a player can show, so
      // the MP4 begins at that key frame.
      // A span begins at its own key frame.
      if (!m_bKeyWritten &&
          (m_llSpanKeyOffset >= 0 ? pkt->pos != m_llSpanKeyOffset : !(pkt->flags & AV_PKT_FLAG_KEY)))
        continue;
      m_bKeyWritten = true;
      pkt->pts = recfmt::TimeSub(pkt->pts, m_llLeadMs);
      pkt->dts = pkt->pts;
      if (pkt->pts >= m_llEndMp4Ms) {
        videoPast = true;
        if (soundPast || pkt->pts - m_llEndMp4Ms > kEndSlackMs) {
          atEnd = true;
          break;
        }
        continue;
      }
      m_llLatestPictureMs = std::max(m_llLatestPictureMs, pkt->pts);
      ok = m_writer.WriteVideo(pkt.get());
    } else if (pkt->stream_index == 1 && m_bHasSound) {
      // The reader counts sound from its own first record; the MP4 counts
      // everything from the first key frame, which the pre-roll has read.
      pkt->pts = recfmt::TimeSub(recfmt::TimeAdd(pkt->pts, recfmt::TimeSub(m_file.FirstAudioTs(), m_file.FirstVideoTs())),
                                 m_llLeadMs);
      if (pkt->pts >= m_llEndMp4Ms && pkt->pts - kStraySoundMs <= m_llLatestPictureMs) {
        soundPast = true;
        if (videoPast || pkt->pts - m_llEndMp4Ms > kEndSlackMs) {
          atEnd = true;
          break;
        }
      } else if (pkt->pts >= 0) {
        // A record stamped well beyond the pictures so far has a damaged
        // time: placed there, it would put that much silence into the MP4
        // and every later record after it. It goes on from the sound before
        // it instead. (Not the recording's end: a damaged last record can
        // put that anywhere.)
        if (pkt->pts - kStraySoundMs > m_llLatestPictureMs) pkt->pts = AV_NOPTS_VALUE;
        pkt->dts = pkt->pts;
        m_sound.Queue(std::move(pkt));
      }
    } else if (pkt->stream_index == 1) {
      ++m_llSoundIgnored;
    }
    if (!ok || !WriteEncodedAudio()) {
      ioFailed = true;
      break;
    }
  }
  if (!atEnd && !ioFailed && (!m_preRoll.empty() || m_file.Offset() < m_llOpenLength))
    end = ConvertStatus::kStopped;

  // The sound still on its way: the transcoder finishes it (unless the
  // output is lost anyway) and the last packets follow.
  m_sound.Finish(ioFailed);
  if (!ioFailed && !WriteEncodedAudio()) ioFailed = true;

  ConvertStatus failure = ConvertStatus::kNone;
  std::string why;
  // Parameter sets that no picture ever followed leave an MP4 without a
  // sample, which no player opens: the recording had no video after all.
  if (!ioFailed && !m_writer.HasPicture()) {
    m_writer.Abandon();
    m_status = ConvertStatus::kNoVideo;
    platform::Trace("convert thread exit: no picture\n");
    return 1;
  }
  if (end == ConvertStatus::kStopped)
    m_writer.MarkPartial("stopped at " + conv::ElapsedText(m_writer.WrittenMs()));
  if (!m_writer.Finish(ioFailed, &failure, &why)) {
    m_strDetail = std::move(why);
    m_status = failure;
    platform::Trace("convert thread exit: write failed\n");
    return 1;
  }
  if (m_llSoundIgnored > 0)
    Warn("the recording's header says it has no sound, but it holds " + std::to_string(m_llSoundIgnored) +
         " sound records; the MP4 is silent");
  m_status = end;
  platform::Trace("convert thread exit!\n");
  return 0;
}

// Where reading ended and why: the end of what the recording held when the
// conversion began, or a record cut short or of an undefined kind before it.
void CConvertEngine::EndOfRecording(ConvertStatus* end) {
  m_aDurationMs = std::max<int64_t>(m_file.LastTimeMs(), 0);
  const int64_t length = m_file.CurrentLength();
  m_llGrownBy = std::max<int64_t>(length - m_llOpenLength, 0);
  // A record the file held in part when it was opened and holds whole now
  // was being written then: the end of the recording as it stood, not a cut.
  const bool written = m_file.CutRecordEnd() > 0 && length >= m_file.CutRecordEnd() && m_llGrownBy > 0;
  if (m_file.m_nUndefinedKind >= 0 || (m_file.CutRecordEnd() > 0 && !written)) {
    *end = ConvertStatus::kCutShort;
    m_strDetail = UndefinedRecordText(m_file);
  }
  // A recorder that rotates its disk cuts a file while it is read: the
  // end met there is not the recording's, even between two records.
  if (length < m_llOpenLength) {
    *end = ConvertStatus::kCutShort;
    m_strDetail = "the recording was cut from " + std::to_string(m_llOpenLength) + " to " + std::to_string(length) +
                  " bytes while it was converted";
  }
  // A camera still writing the recording: what it adds from now on is for
  // a later conversion, and the user should know this one is not the whole.
  if (m_llGrownBy > 0)
    Warn("the recording grew by " + std::to_string(m_llGrownBy) + " bytes while it was converted (it is still being "
         "written); the MP4 holds the " + std::to_string(m_llOpenLength) + " bytes it held when the conversion began");
}

void CConvertEngine::Warn(const std::string& text) { m_strWarning += (m_strWarning.empty() ? "" : "; ") + text; }

// Hands the packets the transcoder has produced so far to the writer.
bool CConvertEngine::WriteEncodedAudio() {
  if (!m_bHasSound) return true;
  return m_sound.TakeEncoded([this](AVPacket* pkt) { return m_writer.WriteAudio(pkt); });
}

void CConvertEngine::Stop() { m_bRun = false; }

bool CConvertEngine::WaitEnd(int64_t timeoutMs) { return m_hThread.Join(timeoutMs); }

bool CConvertEngine::Close() {
  m_bRun = false;
  // Nothing is released under a running conversion: it ends at its next record.
  m_hThread.Join(platform::kInfinite);
  m_sound.Finish(true);  // only still running when the conversion thread never started
  m_writer.Abandon();
  m_preRoll.clear();
  return true;
}
