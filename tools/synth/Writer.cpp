/*
 * Merges a video source and an optional audio source by time into one recording file, applies the
 * requested faults and describes the result. Each Stream holds its next packet; the earlier of the
 * two goes to its optional elementary file and then to RecordSink, which holds it until another
 * record follows. Finish must run before the writer is closed, or the held record is lost.
 * Truncation works on the closed file, and the statistics come after it, computed from the record
 * list rather than by parsing the file.
 */
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <system_error>

#include "tools/synth/Internal.h"

namespace synth::detail {
namespace {

struct Held {
  bool has = false;
  uint8_t kind = 0;
  int64_t ts = 0;
  std::vector<uint8_t> data;
};

// The record stream with its one-record delay: the last record is only known
// to be last at the end, where the last-record faults apply to it.
class RecordSink {
 public:
  RecordSink(recwriter::RecordingWriter& w, const Faults& f, std::vector<RecordInfo>& records)
      : m_w(w), m_f(f), m_records(records) {}

  // Writes the record held before, then keeps the new one: after A, B and C, the file has A and B.
  // The record list therefore stays in file order.
  bool Put(uint8_t kind, int64_t ts, std::vector<uint8_t>&& data) {
    if (m_held.has && !WriteHeld(false)) return false;
    m_held.has = true;
    m_held.kind = kind;
    m_held.ts = ts;
    m_held.data = std::move(data);
    return true;
  }

  bool Finish() { return !m_held.has || WriteHeld(true); }

 private:
  bool WriteHeld(bool last) {
    RecordInfo info;
    // Read before writing, while the writer still stands where this record's header will start.
    info.offset = m_w.Offset();
    info.kind = m_held.kind;
    info.timestampMs = m_held.ts;
    const auto size = static_cast<uint32_t>(m_held.data.size());
    info.declaredSize = size;
    bool ok;
    // With several last-record faults set, the first match wins: cut header, then huge payload,
    // then cut payload.
    if (last && m_f.cutLastHeader) {
      uint8_t head[24];
      recwriter::EncodeFrameHeader(head, m_held.kind, size, m_held.ts);
      // This header is encoded here and written raw, so the junk fill has to be put in here too.
      if (m_f.junkInUnusedBytes) std::memset(head, kUnusedFill, 3);
      ok = m_w.WriteRaw(head, 12);
    } else if (last && m_f.hugeLastPayload) {
      info.declaredSize = kHugePayloadSize;
      ok = m_w.WriteClaiming(m_held.kind, m_held.ts, kHugePayloadSize, m_held.data.data(), size);
    } else if (last && m_f.cutLastPayload) {
      // The header keeps the full size: a 101-byte payload is declared as 101 but only 50 bytes
      // follow.
      ok = m_w.WriteClaiming(m_held.kind, m_held.ts, size, m_held.data.data(), size / 2);
    } else {
      ok = m_w.Write(m_held.kind, m_held.ts, m_held.data.data(), size);
    }
    m_records.push_back(info);
    m_held.has = false;
    return ok;
  }

  recwriter::RecordingWriter& m_w;
  const Faults& m_f;
  std::vector<RecordInfo>& m_records;
  Held m_held;
};

struct Stream {
  PacketSource* source = nullptr;
  MediaPacket pkt;
  bool has = false;
  bool done = false;
  std::deque<MediaPacket> queued;  // taken ahead of time while looking for the start

  // false on failure
  bool Fill(int64_t limitMs, int64_t shiftMs) {
    // Returns at once while a packet is waiting or the stream has ended, so calling it for both
    // streams on every round is harmless.
    while (!has && !done) {
      int r = 1;
      if (!queued.empty()) {
        pkt = std::move(queued.front());
        queued.pop_front();
      } else {
        r = source->Next(pkt);
      }
      if (r < 0) return false;
      if (r == 0) {
        done = true;
        break;
      }
      // Queued and freshly read packets are shifted alike. With a shift of 1800, audio at 1790
      // becomes -10 and is dropped, and video at 1840 becomes 40.
      pkt.ms -= shiftMs;
      if (pkt.ms < 0) continue;  // before the first record we keep
      // The limit is exclusive and counts shifted time; a negative limit means none.
      if (limitMs >= 0 && pkt.ms >= limitMs) {
        done = true;
        break;
      }
      has = true;
    }
    return true;
  }
};

// An empty path leaves the file closed and counts as success; WriteOptional then skips a closed
// file.
bool OpenOptional(platform::File& f, const std::string& path, std::string* error) {
  if (path.empty()) return true;
  if (f.Open(path, platform::File::kWrite | platform::File::kCreate)) return true;
  return SetError(error, "cannot create " + path);
}

bool WriteOptional(platform::File& f, const std::vector<uint8_t>& data) {
  return !f.IsOpen() || f.Write(data.data(), data.size()) == data.size();
}

}  // namespace

Recording Describe(const Layout& l, recwriter::FileHeader& header) {
  header = recwriter::FileHeader::Make(l.video == VideoCodec::H265 ? recwriter::VideoType::H265 : recwriter::VideoType::H264,
                                       l.width, l.height);
  Recording d;
  d.width = l.width;
  d.height = l.height;
  d.fps = l.fps;
  d.video = l.video;
  d.audio = l.audio;
  if (l.audio != AudioCodec::None) {
    // The cast needs both enums to list the codecs in the same order, with AudioCodec one higher
    // because of None.
    header.WithAudio(static_cast<recwriter::AudioType>(static_cast<int>(l.audio) - 1), l.sampleRate);
    d.sampleRate = l.sampleRate;
    d.channels = l.channels;
    d.samplesPerAudioRecord = l.samplesPerAudioRecord;
  }
  return d;
}

std::optional<Recording> WriteRecording(const std::string& outPath, const CommonOptions& o,
                                        recwriter::FileHeader header, PacketSource& video,
                                        PacketSource* audio, int64_t limitMs, int64_t expectedMs,
                                        Recording d, std::string* error) {
  const Faults& f = o.faults;
  // Negative means no such fault. Kinds 0 to 2 are refused, and this happens before the output
  // file is created.
  if (f.undefinedKind >= 0 && (f.undefinedKind < 3 || f.undefinedKind > 255)) {
    return SetError(error, "an undefined record kind is one of 3..255"), std::nullopt;
  }
  if (f.headerVideoType >= 0) header.videoType = f.headerVideoType;
  if (f.headerAudioType >= 0) header.audioType = f.headerAudioType;
  // Sets every flag except 0x02, which the next line alone may clear, so the two faults combine in
  // either order.
  if (f.junkInUnusedBytes) header.flags |= static_cast<uint8_t>(~0x02);
  if (f.audioFlagCleared) header.flags &= static_cast<uint8_t>(~0x02);

  Stream v, a;
  v.source = &video;
  a.source = audio;
  // Without audio the stream starts out finished, so Fill never touches the null source.
  a.done = audio == nullptr;

  // A camera that starts recording mid-GOP: keep only the last frames before
  // the second key frame, and let the clock start with the first of them.
  int64_t shiftMs = 0;
  // At 25 fps with a GOP of 50 and 5 leading frames, frames 0 to 49 are collected, 45 to 49 kept
  // and key frame 50 added. The shift is 1800 ms, so that key frame lands at 200 ms.
  if (f.leadingNonKeyFrames > 0) {
    std::deque<MediaPacket> gop;
    MediaPacket p;
    int r;
    int keys = 0;
    while ((r = video.Next(p)) > 0) {
      if (p.key && ++keys == 2) break;
      gop.push_back(std::move(p));
    }
    if (r < 0) return SetError(error, video.Error()), std::nullopt;
    if (keys < 2) return SetError(error, "the video has no second key frame"), std::nullopt;
    // Equal counts are refused too, since nothing would be dropped and the first key frame would
    // stay in front.
    if (static_cast<int64_t>(gop.size()) <= f.leadingNonKeyFrames) {
      return SetError(error, "leading non-key frames must be fewer than the GOP length"),
             std::nullopt;
    }
    while (static_cast<int64_t>(gop.size()) > f.leadingNonKeyFrames) gop.pop_front();
    gop.push_back(std::move(p));
    shiftMs = gop.front().ms;
    v.queued = std::move(gop);
  }

  recwriter::RecordingWriter w;
  if (f.junkInUnusedBytes) w.SetUnusedFill(kUnusedFill);
  if (!w.Create(outPath, header)) return SetError(error, "cannot create " + outPath), std::nullopt;
  platform::File esVideo, esAudio;
  if (!OpenOptional(esVideo, o.elementaryVideoPath, error) ||
      !OpenOptional(esAudio, o.elementaryAudioPath, error)) {
    return std::nullopt;
  }

  RecordSink sink(w, f, d.records);
  const int64_t undefinedAt = f.undefinedKindAtMs >= 0 ? f.undefinedKindAtMs : expectedMs / 2;
  bool undefinedDone = f.undefinedKind < 0;
  const int64_t jumpAt = f.clockJumpAtMs >= 0 ? f.clockJumpAtMs : expectedMs / 2;
  const auto paceStart = std::chrono::steady_clock::now();
  for (;;) {
    if (!v.Fill(limitMs, shiftMs)) return SetError(error, video.Error()), std::nullopt;
    if (!a.Fill(limitMs, shiftMs)) return SetError(error, audio->Error()), std::nullopt;
    if (!v.has && !a.has) break;
    // On equal times video goes first.
    const bool takeVideo = v.has && (!a.has || v.pkt.ms <= a.pkt.ms);
    Stream& s = takeVideo ? v : a;
    s.has = false;
    const int64_t ms = s.pkt.ms;
    // With a jump of 60000 at 5000, content at 4960 keeps its time and content at 5000 is stamped
    // 65000 after the start. Pacing and the limit use the time without the jump.
    const int64_t ts = o.startMs + ms + (ms >= jumpAt ? f.clockJumpMs : 0);
    uint8_t kind = recwriter::kAudio;
    if (takeVideo) kind = s.pkt.key && !f.noKeyFrames ? recwriter::kKeyFrame : recwriter::kVideo;
    // Must come before Put, which moves the data away.
    if (!WriteOptional(takeVideo ? esVideo : esAudio, s.pkt.data)) {
      return SetError(error, "cannot write an elementary stream"), std::nullopt;
    }
    if (o.pace > 0) {
      // Deadlines count from the common start, so delays do not add up. At pace 2, content at 4000
      // ms is due after 2000 ms.
      std::this_thread::sleep_until(paceStart + std::chrono::duration<double, std::milli>(static_cast<double>(ms) / o.pace));
    }
    if (!sink.Put(kind, ts, std::move(s.pkt.data))) break;
    if (!undefinedDone && ms >= undefinedAt) {
      undefinedDone = true;
      static const char kJunk[] = "not a frame kind";
      // 16 leaves out the terminating zero of the literal.
      std::vector<uint8_t> junk(kJunk, kJunk + 16);
      if (!sink.Put(static_cast<uint8_t>(f.undefinedKind), ts, std::move(junk))) break;
    }
  }
  const bool written = sink.Finish();
  if (!w.Close() || !written) return SetError(error, "cannot write " + outPath), std::nullopt;

  std::error_code ec;
  int64_t size = static_cast<int64_t>(std::filesystem::file_size(outPath, ec));
  if (ec) return SetError(error, "cannot read back " + outPath), std::nullopt;
  if (f.cutAtBytes >= 0 && f.cutAtBytes < size) {
    std::filesystem::resize_file(outPath, static_cast<uintmax_t>(f.cutAtBytes), ec);
    if (ec) return SetError(error, "cannot cut " + outPath), std::nullopt;
    size = f.cutAtBytes;
    // After a cut at 1000, a record at 990 stays with an incomplete header, while one at 1000 is
    // gone.
    std::erase_if(d.records, [&](const RecordInfo& r) { return r.offset >= size; });
  }

  d.path = outPath;
  d.header = header;
  d.fileSize = size;
  for (RecordInfo& r : d.records) {
    r.headerComplete = r.offset + 24 <= size;
    // Tests the declared size, so a record that claims more than was written counts as incomplete.
    r.payloadComplete = r.headerComplete && r.offset + 24 + int64_t{r.declaredSize} <= size;
    if (r.headerComplete) {
      if (d.firstHeaderMs < 0) d.firstHeaderMs = r.timestampMs;
      d.lastHeaderMs = r.timestampMs;
      if (r.kind == recwriter::kKeyFrame) {
        if (d.keyFrames.empty()) d.firstKeyMs = r.timestampMs;
        d.keyFrames.push_back({r.offset, r.timestampMs});
      }
    }
    // Header times and the key frame list above need only a whole header; the counts below need
    // the payload too. The list can thus be longer than keyRecords.
    if (!r.payloadComplete) continue;
    switch (r.kind) {
      case recwriter::kAudio:
        ++d.audioRecords;
        if (d.firstAudioMs < 0) d.firstAudioMs = r.timestampMs;
        d.lastAudioMs = r.timestampMs;
        break;
      case recwriter::kKeyFrame:
      case recwriter::kVideo:
        ++d.videoRecords;
        if (r.kind == recwriter::kKeyFrame) ++d.keyRecords;
        if (d.firstVideoMs < 0) d.firstVideoMs = r.timestampMs;
        d.lastVideoMs = r.timestampMs;
        break;
      default: ++d.otherRecords; break;
    }
  }
  // Sample counts: G.711 records carry their length in bytes, AAC one frame each.
  if (d.channels > 0) {
    for (const RecordInfo& r : d.records) {
      if (!r.payloadComplete || r.kind != recwriter::kAudio) continue;
      // A G.711 sample is one byte per channel: 320 bytes in stereo give 160 samples.
      d.audioSamples += d.audio == AudioCodec::Aac ? d.samplesPerAudioRecord
                                                   : int64_t{r.declaredSize} / d.channels;
    }
  }
  return d;
}

}  // namespace synth::detail
