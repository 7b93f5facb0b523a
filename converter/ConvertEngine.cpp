#include "converter/ConvertEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "converter/ParameterSets.h"
#include "platform/Text.h"
#include "platform/Trace.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

namespace {

constexpr AVRational kMs{1, 1000};
// Video times are kept in a 90 kHz track: exact for millisecond records.
constexpr AVRational kVideoTimeBase{1, 90000};
// How far Start reads ahead looking for the parameter sets and the audio format.
constexpr size_t kPreRollMaxPackets = 4000;
constexpr int64_t kPreRollMaxBytes = 64 << 20;
constexpr int kAacBitRate = 64000;

std::string ErrnoText(int err) { return std::strerror(err); }

std::string AvErrorText(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

bool EndsInMp4(const std::u16string& path) {
  if (path.size() < 3) return false;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
  const auto* tail = path.data() + path.size() - 3;
  return lower(tail[0]) == u'm' && lower(tail[1]) == u'p' && tail[2] == u'4';
}

bool SetExtradata(uint8_t** field, int* size, const std::vector<uint8_t>& bytes) {
  *field = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (*field == nullptr) return false;
  std::memcpy(*field, bytes.data(), bytes.size());
  *size = static_cast<int>(bytes.size());
  return true;
}

std::string TempName(const std::string& dst) {
  static thread_local std::mt19937 rng{std::random_device{}()};
  const auto slash = dst.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : dst.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? dst : dst.substr(slash + 1);
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string tag(6, 'x');
  for (auto& c : tag) c = kChars[rng() % (sizeof kChars - 1)];
  return dir + "." + base + "." + tag + ".part";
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
    case ConvertStatus::kWriteFailed: return "writing the output failed";
  }
  return "unknown";
}

bool ConvertStatusHasOutput(ConvertStatus status) {
  return status == ConvertStatus::kConverted || status == ConvertStatus::kCutShort || status == ConvertStatus::kStopped;
}

CConvertEngine::CConvertEngine() = default;

CConvertEngine::~CConvertEngine() {
  Close();
  av_channel_layout_uninit(&m_inLayout);
  av_channel_layout_uninit(&m_outLayout);
}

bool CConvertEngine::Fail(ConvertStatus status, std::string detail) {
  m_pFormatCtx.reset();
  RemoveTemp();
  m_strDetail = std::move(detail);
  m_status = status;
  return false;
}

void CConvertEngine::RemoveTemp() {
  if (!m_strTemp.empty()) ::unlink(m_strTemp.c_str());
  m_strTemp.clear();
}

bool CConvertEngine::Start(const std::string& srcUtf8, const std::string& dstUtf8) {
  return Start(platform::Utf8ToUtf16(srcUtf8), platform::Utf8ToUtf16(dstUtf8));
}

bool CConvertEngine::Start(const std::u16string& src, const std::u16string& dst) {
  if (m_hThread.IsStarted() || m_status != ConvertStatus::kNone) return false;
  if (src.size() <= 5 || dst.size() <= 5) return Fail(ConvertStatus::kBadPath);
  // Refused either way; the reason given is the one that matters most to the user.
  if (!CPrivateFile::IsRecordFile(src)) {
    const std::string path = platform::Utf16ToUtf8(src);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(ConvertStatus::kCannotRead, ErrnoText(errno));
    // The quick test also fails for a recording another reader holds exclusively.
    uint8_t magic[4] = {};
    const bool recording = ::read(fd, magic, sizeof magic) == sizeof magic &&
                           recfmt::HasMagic(magic);
    ::close(fd);
    return recording ? Fail(ConvertStatus::kCannotRead, "it is in use by another program")
                     : Fail(ConvertStatus::kNotRecording);
  }
  if (!EndsInMp4(dst)) return Fail(ConvertStatus::kNotMp4);
  if (!m_file.OpenRecord(src)) return Fail(ConvertStatus::kCannotRead, "it is in use by another program");
  m_nVideoCodecID = m_file.m_nVideoCodecID;
  m_nWidth = m_file.m_nWidth;
  m_nHeight = m_file.m_nHeight;
  m_nAudioCodecID = m_file.m_nAudioCodecID;
  m_nSampleRate = m_file.m_nSampleRate;
  m_nChannels = m_file.m_nChannels;

  // Same file by identity, not by name: hard links, symbolic links and
  // different spellings of one path all name the recording being read.
  m_strDst = platform::Utf16ToUtf8(dst);
  struct stat in {}, out {};
  if (::fstat(m_file.Handle(), &in) == 0 && ::stat(m_strDst.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
      in.st_ino == out.st_ino) {
    return Fail(ConvertStatus::kSameFile);
  }

  if (!PreRoll()) return false;
  if (m_nAudioCodecID != 0 && (m_nInRate <= 0 || !OpenAudioEncoder() || !OpenAudioDecoder()))
    return Fail(ConvertStatus::kAudioSetup);
  if (!CreateOutput(m_strDst)) return false;

  if (m_nAudioStream >= 0 && !m_audioThread.Start([this] { return AudioThread(); }))
    return Fail(ConvertStatus::kWriteFailed, "cannot start a thread");
  if (!m_hThread.Start([this] { return ConvertThread(); })) {
    EndAudio(true);
    return Fail(ConvertStatus::kWriteFailed, "cannot start a thread");
  }
  return true;
}

// Reads ahead until the video's parameter sets (from the first key frame on)
// and the format of the decoded audio are known. The records read stay queued
// for the conversion thread.
bool CConvertEngine::PreRoll() {
  conv::ParameterSetCollector sets(m_nVideoCodecID);
  bool keySeen = false;
  bool audioKnown = m_nAudioCodecID == 0;
  int64_t bytes = 0;
  while (!(keySeen && sets.Complete()) || !audioKnown) {
    if (m_preRoll.size() >= kPreRollMaxPackets || bytes >= kPreRollMaxBytes) break;
    AVPacket* raw = m_file.ReadPacket();
    if (raw == nullptr) break;
    m_preRoll.emplace_back(raw);
    bytes += raw->size;
    if (raw->stream_index == 0 && !(keySeen && sets.Complete())) {
      if (raw->flags & AV_PKT_FLAG_KEY) keySeen = true;
      if (keySeen) sets.Add({raw->data, static_cast<size_t>(raw->size)});
    } else if (raw->stream_index == 1 && !audioKnown) {
      audioKnown = ProbeAudio(*raw);
    }
  }
  if (!keySeen || !sets.Complete()) return Fail(ConvertStatus::kNoVideo);
  m_videoConfig = sets.AnnexB();

  if (m_nAudioCodecID != 0 && m_nInRate == 0) {
    // No audio decoded early on: take what the sound should be, and let the
    // resampler follow whatever it turns out to be.
    CRecordSound guess;
    if (guess.Open(m_nAudioCodecID, m_nSampleRate, m_nChannels, {})) {
      m_nInRate = guess.Expected().rate;
      av_channel_layout_default(&m_inLayout, guess.Expected().channels);
    }
  }
  return true;
}

// Decodes the first audio record on a throw-away decoder, so the encoder can
// be set up for what the sound really is; the real decoder starts afresh.
bool CConvertEngine::ProbeAudio(const AVPacket& pkt) {
  CRecordSound probe;
  if (!probe.Open(m_nAudioCodecID, m_nSampleRate, m_nChannels, {AV_SAMPLE_FMT_FLT, 0, 0})) return false;
  if (!probe.Decode(&pkt, nullptr) || probe.Decoded().rate <= 0) return false;
  m_nInRate = probe.Decoded().rate;
  av_channel_layout_uninit(&m_inLayout);
  av_channel_layout_default(&m_inLayout, probe.Decoded().channels);
  return true;
}

// The recording's sound, decoded straight to the encoder's format.
bool CConvertEngine::OpenAudioDecoder() {
  return m_sound.Open(m_nAudioCodecID, m_nSampleRate, m_nChannels,
                      {m_pAudioEncCtx->sample_fmt, m_nOutRate, m_outLayout.nb_channels});
}

bool CConvertEngine::OpenAudioEncoder() {
  m_pAudioEncoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (m_pAudioEncoder == nullptr) return false;
  m_pAudioEncCtx.reset(avcodec_alloc_context3(m_pAudioEncoder));
  AVCodecContext* enc = m_pAudioEncCtx.get();
  if (enc == nullptr) return false;

  enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
  if (const AVSampleFormat* f = m_pAudioEncoder->sample_fmts) {
    enc->sample_fmt = f[0];
    for (; *f != AV_SAMPLE_FMT_NONE; ++f) {
      if (*f == AV_SAMPLE_FMT_FLTP) enc->sample_fmt = *f;
    }
  }
  // The recording's own rate when the encoder takes it, else the nearest one above.
  m_nOutRate = m_nInRate;
  if (const int* r = m_pAudioEncoder->supported_samplerates) {
    int best = 0;
    int highest = 0;
    for (; *r != 0; ++r) {
      highest = std::max(highest, *r);
      if (*r >= m_nInRate && (best == 0 || *r < best)) best = *r;
    }
    m_nOutRate = best != 0 ? best : highest;
  }
  av_channel_layout_uninit(&m_outLayout);
  av_channel_layout_default(&m_outLayout, m_inLayout.nb_channels == 1 ? 1 : 2);

  enc->sample_rate = m_nOutRate;
  if (av_channel_layout_copy(&enc->ch_layout, &m_outLayout) < 0) return false;
  // FFmpeg's AAC encoder carries at most 6144 bits per channel and frame.
  enc->bit_rate = std::min<int64_t>(kAacBitRate, int64_t(6144) * m_nOutRate / 1024 * m_outLayout.nb_channels);
  enc->time_base = AVRational{1, m_nOutRate};
  enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // MP4 keeps the decoder configuration in its header
  // FFmpeg's own encoder: its "fast" coder costs about a third less than the
  // default search and is transparent for camera sound at these rates.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "aac_coder", "fast", 0);
  const int opened = avcodec_open2(enc, m_pAudioEncoder, &options);
  av_dict_free(&options);
  if (opened < 0) return false;
  m_audioTimeBase = enc->time_base;

  const bool planar = av_sample_fmt_is_planar(enc->sample_fmt);
  const int planes = planar ? m_outLayout.nb_channels : 1;
  m_pFifo.clear();
  for (int i = 0; i < planes; ++i) m_pFifo.push_back(std::make_unique<CAudioFifo>());
  m_nSampleBytes = av_get_bytes_per_sample(enc->sample_fmt) * (planar ? 1 : m_outLayout.nb_channels);

  m_pEncFrame.reset(av_frame_alloc());
  m_pEncPacket.reset(av_packet_alloc());
  if (!m_pEncFrame || !m_pEncPacket) return false;
  m_pEncFrame->format = enc->sample_fmt;
  m_pEncFrame->sample_rate = enc->sample_rate;
  m_pEncFrame->nb_samples = enc->frame_size > 0 ? enc->frame_size : 1024;
  if (av_channel_layout_copy(&m_pEncFrame->ch_layout, &enc->ch_layout) < 0) return false;
  return av_frame_get_buffer(m_pEncFrame.get(), 0) >= 0;
}

bool CConvertEngine::CreateOutput(const std::string& dst) {
  // Claim a fresh temporary name beside the output; the file is renamed when complete.
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    m_strTemp = TempName(dst);
    fd = ::open(m_strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int err = errno;
    m_strTemp.clear();
    return Fail(ConvertStatus::kCreateOutput, ErrnoText(err));
  }
  ::close(fd);

  m_pOutFormat = av_guess_format("mp4", nullptr, nullptr);
  AVFormatContext* raw = nullptr;
  if (m_pOutFormat == nullptr || avformat_alloc_output_context2(&raw, m_pOutFormat, nullptr, m_strTemp.c_str()) < 0 ||
      raw == nullptr)
    return Fail(ConvertStatus::kCreateOutput, "no MP4 muxer");
  m_pFormatCtx.reset(raw);
  AVFormatContext* oc = raw;

  // Video: described by the camera's parameter sets in Annex B form; the MP4
  // muxer turns them into avcC/hvcC and each record's start codes into length
  // prefixes, and copies everything else as it stands.
  AVStream* vs = avformat_new_stream(oc, nullptr);
  if (vs == nullptr) return Fail(ConvertStatus::kCreateOutput, "out of memory");
  vs->id = static_cast<int>(oc->nb_streams) - 1;
  vs->time_base = kVideoTimeBase;
  AVCodecParameters* vp = vs->codecpar;
  vp->codec_type = AVMEDIA_TYPE_VIDEO;
  vp->codec_id = static_cast<AVCodecID>(m_nVideoCodecID);
  vp->width = m_nWidth;
  vp->height = m_nHeight;
  if (!SetExtradata(&vp->extradata, &vp->extradata_size, m_videoConfig))
    return Fail(ConvertStatus::kCreateOutput, "out of memory");
  m_nVideoStream = vs->index;

  if (m_pAudioEncCtx) {
    AVStream* as = avformat_new_stream(oc, nullptr);
    if (as == nullptr || avcodec_parameters_from_context(as->codecpar, m_pAudioEncCtx.get()) < 0)
      return Fail(ConvertStatus::kCreateOutput, "out of memory");
    as->id = static_cast<int>(oc->nb_streams) - 1;
    as->time_base = m_pAudioEncCtx->time_base;
    m_nAudioStream = as->index;
  }

  // "file:" keeps a colon in a file name from being taken for a protocol.
  const int ret = avio_open(&oc->pb, ("file:" + m_strTemp).c_str(), AVIO_FLAG_WRITE);
  if (ret < 0) return Fail(ConvertStatus::kCreateOutput, AvErrorText(ret));
  const int hret = avformat_write_header(oc, nullptr);
  if (hret < 0) return Fail(ConvertStatus::kWriteFailed, AvErrorText(hret));
  m_bHeaderWritten = true;
  return true;
}

AVPacket* CConvertEngine::NextPacket() {
  if (!m_preRoll.empty()) {
    AVPacket* p = m_preRoll.front().release();
    m_preRoll.pop_front();
    return p;
  }
  return m_file.ReadPacket();
}

unsigned CConvertEngine::ConvertThread() {
  ConvertStatus end = ConvertStatus::kConverted;
  bool ioFailed = false;
  bool atEnd = false;
  // Even a conversion stopped at once keeps its first picture: an MP4 without
  // samples is a file no player opens.
  while (m_bRun.load() || m_llLastVideoMs == AV_NOPTS_VALUE) {
    conv::PacketPtr pkt(NextPacket());
    if (!pkt) {
      atEnd = true;
      // The reader stops short of the end at a cut or undefined record.
      if (m_file.m_llReadPos < m_file.GetLength()) end = ConvertStatus::kCutShort;
      break;
    }
    bool ok = true;
    if (pkt->stream_index == 0) {
      ok = WriteVideo(pkt.get());
    } else if (pkt->stream_index == 1 && m_nAudioStream >= 0) {
      // The reader counts sound from its own first record; the MP4 counts
      // everything from the first picture, which the pre-roll has read.
      pkt->pts += m_file.m_llFirstAudioTs - m_file.m_llFirstVideoTs;
      pkt->dts = pkt->pts;
      QueueAudio(std::move(pkt));
    }
    if (!ok || !WriteEncodedAudio()) {
      ioFailed = true;
      break;
    }
  }
  if (!atEnd && !ioFailed && (!m_preRoll.empty() || m_file.m_llReadPos < m_file.GetLength()))
    end = ConvertStatus::kStopped;

  // The sound still on its way: the audio thread finishes it (unless the
  // output is lost anyway) and the last packets follow.
  EndAudio(ioFailed);
  if (!ioFailed && !WriteEncodedAudio()) ioFailed = true;

  AVFormatContext* oc = m_pFormatCtx.get();
  int ret = ioFailed ? m_nWriteError : av_write_trailer(oc);
  if (ret >= 0 && oc->pb->error < 0) ret = oc->pb->error;
  const int closed = avio_closep(&oc->pb);
  if (ret >= 0) ret = closed;
  if (ret < 0) {
    m_strDetail = AvErrorText(ret);
    RemoveTemp();
    m_status = ConvertStatus::kWriteFailed;
    platform::Trace("convert thread exit: write failed\n");
    return 1;
  }
  if (::rename(m_strTemp.c_str(), m_strDst.c_str()) != 0) {
    m_strDetail = ErrnoText(errno);
    RemoveTemp();
    m_status = ConvertStatus::kCreateOutput;
    return 1;
  }
  m_strTemp.clear();
  m_status = end;
  platform::Trace("convert thread exit!\n");
  return 0;
}

// The audio is decoded, resampled and encoded on a thread of its own, beside
// the copying of the video: encoding AAC is most of a conversion's work.
void CConvertEngine::QueueAudio(conv::PacketPtr pkt) {
  std::unique_lock<std::mutex> lock(m_audioLock);
  m_audioSpace.wait(lock, [&] { return m_audioIn.size() < kAudioQueueMax; });
  m_audioIn.push_back(std::move(pkt));
  m_audioReady.notify_one();
}

void CConvertEngine::EndAudio(bool abandon) {
  if (!m_audioThread.IsStarted()) return;
  {
    std::lock_guard<std::mutex> lock(m_audioLock);
    m_bAudioEnd = true;
    if (abandon) m_audioIn.clear();
    m_bAudioAbandon = abandon;
  }
  m_audioReady.notify_one();
  m_audioThread.Join(platform::kInfinite);
}

unsigned CConvertEngine::AudioThread() {
  for (;;) {
    conv::PacketPtr pkt;
    {
      std::unique_lock<std::mutex> lock(m_audioLock);
      m_audioReady.wait(lock, [&] { return !m_audioIn.empty() || m_bAudioEnd; });
      if (m_audioIn.empty()) break;
      pkt = std::move(m_audioIn.front());
      m_audioIn.pop_front();
    }
    m_audioSpace.notify_one();
    WriteAudio(pkt.get());
  }
  bool abandon = false;
  {
    std::lock_guard<std::mutex> lock(m_audioLock);
    abandon = m_bAudioAbandon;
  }
  if (!abandon) FinishAudio();
  return 0;
}

// Hands the packets the encoder has produced so far to the muxer.
bool CConvertEngine::WriteEncodedAudio() {
  if (m_nAudioStream < 0) return true;
  std::deque<conv::PacketPtr> ready;
  {
    std::lock_guard<std::mutex> lock(m_audioLock);
    ready.swap(m_audioOut);
  }
  AVStream* st = m_pFormatCtx->streams[m_nAudioStream];
  for (auto& pkt : ready) {
    pkt->stream_index = m_nAudioStream;
    av_packet_rescale_ts(pkt.get(), m_audioTimeBase, st->time_base);
    pkt->time_base = st->time_base;
    const int ret = av_interleaved_write_frame(m_pFormatCtx.get(), pkt.get());
    if (ret < 0 && m_pFormatCtx->pb->error < 0) {
      m_nWriteError = m_pFormatCtx->pb->error;
      return false;
    }
  }
  return true;
}

// True unless the output could not be written; a packet the muxer refuses for
// its own content is dropped.
bool CConvertEngine::WriteVideo(AVPacket* pkt) {
  AVStream* st = m_pFormatCtx->streams[m_nVideoStream];
  int64_t ms = pkt->pts;
  if (m_llLastVideoMs != AV_NOPTS_VALUE) {
    // The MP4 needs rising times; a frame stamped at or before its
    // predecessor (clock step, duplicate stamp) is kept one frame later.
    if (ms <= m_llLastVideoMs) ms = m_llLastVideoMs + m_llVideoStepMs;
    else m_llVideoStepMs = ms - m_llLastVideoMs;
  }
  m_llLastVideoMs = ms;
  pkt->pts = pkt->dts = ms;
  pkt->duration = m_llVideoStepMs;
  pkt->stream_index = m_nVideoStream;
  pkt->pos = -1;
  av_packet_rescale_ts(pkt, kMs, st->time_base);
  pkt->time_base = st->time_base;
  const int ret = av_interleaved_write_frame(m_pFormatCtx.get(), pkt);
  if (ret < 0 && m_pFormatCtx->pb->error < 0) {
    m_nWriteError = m_pFormatCtx->pb->error;
    return false;
  }
  return true;
}

// Places each record's sound at its recorded time: silence before sound
// that starts after the first picture and in a gap of more than one encoder
// frame, and no sound from before the first picture. Smaller differences
// are camera clock jitter and are left alone, so the sound is never cut up.
bool CConvertEngine::WriteAudio(AVPacket* pkt) {
  const int frameSize = m_pAudioEncCtx->frame_size > 0 ? m_pAudioEncCtx->frame_size : 1024;
  const int64_t at = av_rescale(pkt->pts, m_nOutRate, 1000);
  if (!m_bSoundPlaced) {
    m_bSoundPlaced = true;
    if (at < 0) m_llSkipSamples = -at;
    else if (!PushSilence(at)) return false;
  } else if (at - m_llSoundPos > frameSize) {
    if (!PushSilence(at - m_llSoundPos)) return false;
  }
  return m_sound.Decode(pkt, [this](uint8_t* const* planes, int count) { return PushSamples(planes, count); });
}

bool CConvertEngine::PushSilence(int64_t samples) {
  constexpr int kChunk = 4096;
  if (m_silence.empty()) m_silence.assign(static_cast<size_t>(kChunk) * static_cast<size_t>(m_nSampleBytes), 0);
  std::vector<uint8_t*> planes(m_pFifo.size(), m_silence.data());
  while (samples > 0) {
    const int n = static_cast<int>(std::min<int64_t>(samples, kChunk));
    if (!PushSamples(planes.data(), n)) return false;
    samples -= n;
  }
  return true;
}

// Appends converted samples to the FIFO in pieces it can take, encoding every
// whole frame as soon as it is there: no sample is ever refused.
bool CConvertEngine::PushSamples(uint8_t* const* planes, int count) {
  int done = 0;
  if (m_llSkipSamples > 0) {
    done = static_cast<int>(std::min<int64_t>(m_llSkipSamples, count));
    m_llSkipSamples -= done;
  }
  m_llSoundPos += count - done;
  while (done < count) {
    const int room = (m_pFifo[0]->Free() - 1) / m_nSampleBytes;
    const int n = std::min(count - done, room);
    if (n <= 0) return false;  // cannot happen: EncodeFrames leaves less than one frame behind
    for (size_t p = 0; p < m_pFifo.size(); ++p) {
      m_pFifo[p]->Write(planes[p] + static_cast<size_t>(done) * static_cast<size_t>(m_nSampleBytes),
                        n * m_nSampleBytes);
    }
    done += n;
    if (!EncodeFrames(false)) return false;
  }
  return true;
}

// Encodes every whole frame the FIFO holds; with final, also what is left.
bool CConvertEngine::EncodeFrames(bool final) {
  AVCodecContext* enc = m_pAudioEncCtx.get();
  const int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
  const int frameBytes = frameSize * m_nSampleBytes;
  AVFrame* frame = m_pEncFrame.get();
  for (;;) {
    const int held = m_pFifo[0]->Filled();
    if (held == 0 || (held < frameBytes && !final)) return true;
    const int bytes = std::min(held, frameBytes);
    frame->nb_samples = frameSize;
    if (av_frame_make_writable(frame) < 0) return true;
    for (size_t p = 0; p < m_pFifo.size(); ++p) {
      m_pFifo[p]->Read(frame->data[p], bytes);
      if (bytes < frameBytes) std::memset(frame->data[p] + bytes, 0, static_cast<size_t>(frameBytes - bytes));
    }
    // The last frame may be short when the encoder allows it; otherwise it is padded with silence.
    if (bytes < frameBytes && (m_pAudioEncoder->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME))
      frame->nb_samples = bytes / m_nSampleBytes;
    frame->pts = m_llSamplesOut;
    m_llSamplesOut += frame->nb_samples;
    ++m_nFrameCount;
    if (!SendToEncoder(frame)) return false;
  }
}

bool CConvertEngine::SendToEncoder(AVFrame* frame) {
  AVCodecContext* enc = m_pAudioEncCtx.get();
  if (avcodec_send_frame(enc, frame) < 0) return true;
  AVPacket* pkt = m_pEncPacket.get();
  for (;;) {
    const int ret = avcodec_receive_packet(enc, pkt);
    if (ret < 0) return true;
    if (!WritePacket(pkt)) return false;
  }
}

// On the audio thread: the packet waits for the conversion thread, which alone writes.
bool CConvertEngine::WritePacket(AVPacket* pkt) {
  conv::PacketPtr out(av_packet_alloc());
  if (!out) return true;
  av_packet_move_ref(out.get(), pkt);
  std::lock_guard<std::mutex> lock(m_audioLock);
  m_audioOut.push_back(std::move(out));
  return true;
}

// The end of the sound: the resampler's delay, the last partial frame, and
// what the encoder still holds.
bool CConvertEngine::FinishAudio() {
  if (m_nAudioStream < 0) return true;
  if (!m_sound.Flush([this](uint8_t* const* planes, int count) { return PushSamples(planes, count); }) ||
      !EncodeFrames(true))
    return false;
  return SendToEncoder(nullptr);
}

void CConvertEngine::Stop() { m_bRun = false; }

bool CConvertEngine::WaitEnd(int64_t timeoutMs) { return m_hThread.Join(timeoutMs); }

bool CConvertEngine::Close() {
  m_bRun = false;
  // Nothing is released under a running conversion: it ends at its next record.
  m_hThread.Join(platform::kInfinite);
  EndAudio(true);  // only still running when the conversion thread never started
  m_pFormatCtx.reset();
  RemoveTemp();
  m_pAudioEncCtx.reset();
  m_pAudioEncoder = nullptr;
  m_pOutFormat = nullptr;
  m_preRoll.clear();
  return true;
}
