#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "recording/PrivateFile.h"
#include "tools/recwriter/RecordingWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

using recwriter::AudioType;
using recwriter::FileHeader;
using recwriter::RecordingWriter;
using recwriter::VideoType;

namespace {

struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// 2026-12-14 10:00:00 UTC in ms: an ordinary camera timestamp.
constexpr int64_t kT0 = 1'797'242'400'000;
constexpr int64_t kHourMs = 3'600'000;
constexpr int64_t kNoon = kT0 + 2 * kHourMs;

class Reader : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) {
    auto p = ::testing::TempDir() + "/rec_" + std::to_string(::getpid()) + "_" + name;
    m_paths.push_back(p);
    return p;
  }
  void TearDown() override {
    for (const auto& p : m_paths) ::unlink(p.c_str());
  }

  // A recording made of (kind, timestamp, payload size) records.
  struct Rec {
    uint8_t kind;
    int64_t ts;
    uint32_t size = 8;
  };
  std::string Write(const std::string& name, const std::vector<Rec>& recs,
                    FileHeader head = FileHeader::Make(VideoType::H264, 640, 360)) {
    const auto path = Path(name);
    RecordingWriter w;
    EXPECT_TRUE(w.Create(path, head));
    for (const auto& r : recs) {
      std::vector<uint8_t> payload(r.size, static_cast<uint8_t>(r.kind + 0x40));
      EXPECT_TRUE(w.Write(r.kind, r.ts, payload.data(), r.size));
    }
    EXPECT_TRUE(w.Close());
    return path;
  }

  static bool Open(CPrivateFile& f, const std::string& path) {
#ifdef MV_RECORDING_PLAYER
    return f.OpenRecord(path.c_str());
#else
    return f.OpenRecord(platform::Utf8ToUtf16(path));  // decoded, not widened byte by byte
#endif
  }

  // A packet's stream, its time (pts and dts alike) and its key flag.
  static void ExpectPacket(const AVPacket& p, int stream, int64_t pts, bool key) {
    EXPECT_EQ(p.stream_index, stream);
    EXPECT_EQ(p.pts, pts);
    EXPECT_EQ(p.dts, pts);
    EXPECT_EQ((p.flags & AV_PKT_FLAG_KEY) != 0, key);
  }

  static std::vector<Packet> ReadAll(CPrivateFile& f) {
    std::vector<Packet> out;
    while (AVPacket* p = f.ReadPacket()) out.emplace_back(p);
    return out;
  }

  std::vector<std::string> m_paths;
};

TEST_F(Reader, OpenFailuresLeaveTheReaderClosedAndUndescribed) {
  const auto shortFile = Path("short.avi");
  {
    RecordingWriter w;
    ASSERT_TRUE(w.Create(shortFile, FileHeader::Make(VideoType::H264, 1, 1)));
  }
  ::truncate(shortFile.c_str(), 63);  // the magic is there, the header is not whole
  auto wrongMagic = FileHeader::Make(VideoType::H264, 640, 360);
  wrongMagic.magic = 0x20151106;
  const auto wrong = Write("wrong.avi", {{1, kT0}}, wrongMagic);

  for (const std::string& path : {std::string(), Path("missing.avi"), shortFile, wrong}) {
    CPrivateFile f;
    EXPECT_FALSE(Open(f, path)) << path;
    EXPECT_FALSE(f.m_bOpen);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.m_nWidth, 0);
    EXPECT_EQ(f.m_nVideoCodecID, 0);
    EXPECT_EQ(f.ReadPacket(), nullptr);
  }
  EXPECT_FALSE(CPrivateFile::IsRecordFile(shortFile));
  EXPECT_FALSE(CPrivateFile::IsRecordFile(wrong));
#ifdef MV_RECORDING_PLAYER
  CPrivateFile f;
  EXPECT_FALSE(f.OpenRecord(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(CPrivateFile::IsRecordFile(static_cast<const char*>(nullptr)));
#endif
}

TEST_F(Reader, QuickTestLooksAtTheMagicOnlyNeverAtTheName) {
  const auto rec = Write("cam.avi", {});
  EXPECT_TRUE(CPrivateFile::IsRecordFile(rec));
  const auto renamed = Path("cam.mp4");
  ASSERT_EQ(::link(rec.c_str(), renamed.c_str()), 0);
  EXPECT_TRUE(CPrivateFile::IsRecordFile(renamed));
  EXPECT_FALSE(CPrivateFile::IsRecordFile(std::string("a.av"))) << "paths under 5 characters";
#ifdef MV_RECORDING_CONVERTER
  EXPECT_TRUE(CPrivateFile::IsRecordFile(platform::Utf8ToUtf16(rec)));
#endif
}

// Readers (the player and the converter on one recording) share it; a
// camera still writing it holds it against both, and a reader holds it against a writer.
TEST_F(Reader, ReadersShareARecordingAWriterDoesNot) {
  const auto rec = Write("locked.avi", {{1, kT0}});
  {
    CPrivateFile f;
    ASSERT_TRUE(Open(f, rec));
    EXPECT_TRUE(CPrivateFile::IsRecordFile(rec));
    CPrivateFile second;
    EXPECT_TRUE(Open(second, rec));
    platform::File writer;
    EXPECT_FALSE(writer.Open(rec, platform::File::kWrite | platform::File::kShareDeny));
  }
  platform::File writer;
  ASSERT_TRUE(writer.Open(rec, platform::File::kWrite | platform::File::kShareDeny));
  EXPECT_FALSE(CPrivateFile::IsRecordFile(rec)) << "the quick test takes the lock too";
  CPrivateFile f;
  EXPECT_FALSE(Open(f, rec));
}

TEST_F(Reader, HeaderOnlyFileOpensEmpty) {
  const auto rec = Write("empty.avi", {});
  CPrivateFile f;
  ASSERT_TRUE(Open(f, rec));
  EXPECT_TRUE(f.m_arSeek.empty());
  EXPECT_EQ(f.m_llDuration, 0);
  EXPECT_EQ(f.ReadPacket(), nullptr);
}

// A recording laid out byte by byte, as a camera writes it, so that the reader
// is not judged only through the writer, which shares its idea of the layout.
// Bytes no reader interprets hold junk here: the reader must pass over them.
TEST_F(Reader, ReadsAHandAssembledRecording) {
  const std::vector<uint8_t> bytes = {
      // File header, 64 bytes.
      0x05, 0x11, 0x15, 0x20,                          // magic 0x20151105
      0xA1, 0xA2, 0xA3,                                // not interpreted
      0xF2,                                            // flags: 0x02 audio; other bits not interpreted
      0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8,  // not interpreted
      0x03, 0x00, 0x00, 0x00,                          // video type 3: H.265
      0x60, 0x01, 0x00, 0x00,                          // width 352
      0x20, 0x01, 0x00, 0x00,                          // height 288
      0x01, 0x00, 0x00, 0x00,                          // audio type 1: G.711 A-law
      0x40, 0x1F, 0x00, 0x00,                          // 8000 Hz
      0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE,  // 28 bytes
      0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC,  // not interpreted
      // Record 1 at 64: a key frame of 5 bytes at kT0 (10:00:00.000 UTC).
      0x11, 0x22, 0x33, 0x01,                          // low 24 bits not interpreted, kind 1
      0x05, 0x00, 0x00, 0x00,                          // payload size
      0x00, 0xAD, 0xFE, 0x73, 0xA2, 0x01, 0x00, 0x00,  // 1797242400000 ms
      0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8,  // not interpreted
      0x00, 0x00, 0x01, 0x26, 0x01,                    // payload
      // Record 2 at 93: 4 bytes of sound stamped 10 ms before the picture.
      0x44, 0x55, 0x66, 0x00,                          // kind 0
      0x04, 0x00, 0x00, 0x00,                          //
      0xF6, 0xAC, 0xFE, 0x73, 0xA2, 0x01, 0x00, 0x00,  // 1797242399990 ms
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
      0xD5, 0x55, 0xD5, 0x55,                          // payload
      // Record 3 at 121: a picture that is no key frame, 40 ms after the first.
      0x00, 0x00, 0x00, 0x02,                          // kind 2
      0x03, 0x00, 0x00, 0x00,                          //
      0x28, 0xAD, 0xFE, 0x73, 0xA2, 0x01, 0x00, 0x00,  // 1797242400040 ms
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  //
      0x02, 0x01, 0xD0,                                // payload
  };
  ASSERT_EQ(bytes.size(), 64u + 3 * 24 + 5 + 4 + 3);
  const auto path = Path("by_hand.avi");
  {
    platform::File out;
    ASSERT_TRUE(out.Open(path, platform::File::kWrite | platform::File::kCreate));
    ASSERT_EQ(out.Write(bytes.data(), bytes.size()), bytes.size());
  }

  EXPECT_TRUE(CPrivateFile::IsRecordFile(path));
  CPrivateFile f;
  ASSERT_TRUE(Open(f, path));
  EXPECT_EQ(f.m_nVideoCodecID, AV_CODEC_ID_HEVC);
  EXPECT_EQ(f.m_nWidth, 352);
  EXPECT_EQ(f.m_nHeight, 288);
  EXPECT_EQ(f.m_nAudioCodecID, AV_CODEC_ID_PCM_ALAW);
  EXPECT_EQ(f.m_nChannels, 1);
  EXPECT_EQ(f.m_nSampleRate, 8000);
  ASSERT_EQ(f.m_arSeek.size(), 1u);
  EXPECT_EQ(f.m_arSeek[0].llTime, 0);
  EXPECT_EQ(f.m_arSeek[0].llOffset, 64);
  EXPECT_EQ(f.m_llDuration, 40);

  struct Want {
    int stream;
    int64_t pts;
    bool key;
    std::vector<uint8_t> payload;
  };
  const Want want[] = {
      {0, 0, true, {0x00, 0x00, 0x01, 0x26, 0x01}},
      {1, 0, false, {0xD5, 0x55, 0xD5, 0x55}},  // the first sound starts the sound's clock
      {0, 40, false, {0x02, 0x01, 0xD0}},
  };
  const auto pkts = ReadAll(f);
  ASSERT_EQ(pkts.size(), std::size(want));
  for (size_t i = 0; i < pkts.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectPacket(*pkts[i], want[i].stream, want[i].pts, want[i].key);
    EXPECT_EQ(std::vector<uint8_t>(pkts[i]->data, pkts[i]->data + pkts[i]->size), want[i].payload);
  }
}

TEST_F(Reader, DescribesCodecsFromTheHeader) {
  struct Case {
    int32_t videoType;
    uint8_t flags;
    int32_t audioType;
    int video, audio, channels, rate;
  } cases[] = {
      {0, 0x02, 0, AV_CODEC_ID_H264, AV_CODEC_ID_PCM_MULAW, 1, 8000},
      {1, 0x02, 1, AV_CODEC_ID_H264, AV_CODEC_ID_PCM_ALAW, 1, 8000},
      {3, 0x02, 2, AV_CODEC_ID_HEVC, AV_CODEC_ID_AAC, 2, 8000},
      {2, 0xFF, 0, AV_CODEC_ID_H264, AV_CODEC_ID_PCM_MULAW, 1, 8000},  // other flag bits ignored
      {4, 0x02, 7, AV_CODEC_ID_H264, 0, 0, 8000},  // unknown audio: silent, rate still taken
      {3, 0x00, 0, AV_CODEC_ID_HEVC, 0, 0, 0},     // flag clear: audio members untouched
  };
  for (const auto& c : cases) {
    FileHeader h = FileHeader::Make(VideoType::H264, 1920, 1080);
    h.videoType = c.videoType;
    h.flags = c.flags;
    h.audioType = c.audioType;
    h.sampleRate = 8000;
    const auto rec = Write("desc.avi", {{1, kT0}}, h);
    CPrivateFile f;
    ASSERT_TRUE(Open(f, rec));
    EXPECT_EQ(f.m_nVideoCodecID, c.video) << c.videoType;
    EXPECT_EQ(f.m_nWidth, 1920);
    EXPECT_EQ(f.m_nHeight, 1080);
    EXPECT_EQ(f.m_nAudioCodecID, c.audio) << c.audioType;
    EXPECT_EQ(f.m_nChannels, c.channels);
    EXPECT_EQ(f.m_nSampleRate, c.rate);
  }
}

TEST_F(Reader, PacketsCarryTimesPerMediumAndTheKeyFlag) {
  const std::vector<Rec> recs = {
      {2, 4990, 5}, {1, 5030, 7}, {0, 5000, 3}, {0, 5040, 3}, {2, 5070, 4},
  };
  const auto rec = Write("times.avi", recs, FileHeader::Make(VideoType::H264, 8, 8).WithAudio(AudioType::MuLaw, 8000));
  CPrivateFile f;
  ASSERT_TRUE(Open(f, rec));
  ASSERT_EQ(f.m_arSeek.size(), 1u) << "only the kind-1 record is indexed";
  EXPECT_EQ(f.m_arSeek[0].llTime, 0);
  EXPECT_EQ(f.m_arSeek[0].llOffset, 64 + 24 + 5);
  EXPECT_EQ(f.m_llDuration, 5070 - 5030) << "measured from the first key frame";

  const auto pkts = ReadAll(f);
  ASSERT_EQ(pkts.size(), recs.size());
  struct Want {
    int stream;
    int64_t pts;
    bool key;
    int size;
  } want[] = {{0, 0, false, 5}, {0, 40, true, 7}, {1, 0, false, 3}, {1, 40, false, 3}, {0, 80, false, 4}};
  for (size_t i = 0; i < pkts.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectPacket(*pkts[i], want[i].stream, want[i].pts, want[i].key);
    ASSERT_EQ(pkts[i]->size, want[i].size);
    EXPECT_EQ(pkts[i]->data[0], recs[i].kind + 0x40) << "payload handed over unchanged";
  }
}

TEST_F(Reader, AudioRecordsWithTheFlagClearAreStillAudioPackets) {
  const auto rec = Write("noflag.avi", {{1, kT0}, {0, kT0 + 10}});
  CPrivateFile f;
  ASSERT_TRUE(Open(f, rec));
  EXPECT_EQ(f.m_nAudioCodecID, 0);
  const auto pkts = ReadAll(f);
  ASSERT_EQ(pkts.size(), 2u);
  EXPECT_EQ(pkts[1]->stream_index, 1);
}

TEST_F(Reader, UndefinedRecordKinds) {
  const auto rec = Write("kind5.avi", {{1, kT0}, {5, kT0 + 20}, {2, kT0 + 40}});
  CPrivateFile f;
  ASSERT_TRUE(Open(f, rec));
  const auto pkts = ReadAll(f);
#ifdef MV_RECORDING_PLAYER
  ASSERT_EQ(pkts.size(), 3u) << "the player passes the record on";
  EXPECT_EQ(pkts[1]->stream_index, 0);
  EXPECT_EQ(pkts[1]->pts, AV_NOPTS_VALUE);
  EXPECT_EQ(pkts[1]->dts, AV_NOPTS_VALUE);
  EXPECT_EQ(pkts[1]->flags, 0);
  EXPECT_EQ(pkts[2]->pts, 40);
#else
  ASSERT_EQ(pkts.size(), 1u) << "the converter stops at it";
  EXPECT_EQ(f.GetCurTime(), 0);
#endif
}

// A recording whose last record is damaged, as a camera that lost power or a
// bad disk leaves it: two complete 100-byte records, then the damaged one at
// kT0 + 80. Only the complete records are handed out, the reader stays on the
// damaged one however often it is asked, and a record counts for the duration
// and the index only when its whole header is there.
TEST_F(Reader, DamagedLastRecord) {
  constexpr int64_t kDamagedAt = 64 + 2 * 124;
  struct Case {
    const char* name;
    std::function<bool(RecordingWriter&)> damage;
    int64_t duration;
    std::vector<int64_t> index;
  };
  // What lies behind a cut payload looks like a valid frame header, which a
  // reader off its record boundary would take.
  std::vector<uint8_t> bait(60, 0);
  recwriter::EncodeFrameHeader(bait.data(), 1, 4, kT0 + 999);
  const std::vector<uint8_t> bytes(150, 1);
  const Case cases[] = {
      {"payload cut short", [&](RecordingWriter& w) { return w.WriteClaiming(2, kT0 + 80, 100, bait.data(), 60); },
       80, {0}},
      {"key frame's payload cut short",
       [&](RecordingWriter& w) { return w.WriteClaiming(1, kT0 + 80, 100, bait.data(), 60); }, 80, {0, 80}},
      {"key frame's header cut short",
       [](RecordingWriter& w) {
         uint8_t head[24];
         recwriter::EncodeFrameHeader(head, 1, 4, kT0 + 5000);
         return w.WriteRaw(head, 20);
       },
       40, {0}},
      {"size near 4 GiB",
       [&](RecordingWriter& w) { return w.WriteClaiming(2, kT0 + 80, 0xFFFFFFF0u, bytes.data(), bytes.size()); }, 80,
       {0}},
      {"size near 2 GiB",
       [&](RecordingWriter& w) { return w.WriteClaiming(2, kT0 + 80, 0x7FFFFF00u, bytes.data(), bytes.size()); }, 80,
       {0}},
      {"size a little past the end",
       [&](RecordingWriter& w) { return w.WriteClaiming(2, kT0 + 80, 200, bytes.data(), bytes.size()); }, 80, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = Path("tail.avi");
    RecordingWriter w;
    ASSERT_TRUE(w.Create(path, FileHeader::Make(VideoType::H264, 8, 8)));
    const std::vector<uint8_t> payload(100, 0x33);
    ASSERT_TRUE(w.Write(1, kT0, payload.data(), 100));
    ASSERT_TRUE(w.Write(2, kT0 + 40, payload.data(), 100));
    ASSERT_EQ(w.Offset(), kDamagedAt);
    ASSERT_TRUE(c.damage(w));
    ASSERT_TRUE(w.Close());

    CPrivateFile f;
    ASSERT_TRUE(Open(f, path));
    EXPECT_EQ(f.m_llDuration, c.duration);
    std::vector<int64_t> index;
    for (const auto& e : f.m_arSeek) index.push_back(e.llTime);
    EXPECT_EQ(index, c.index);
    const auto pkts = ReadAll(f);
    ASSERT_EQ(pkts.size(), 2u);
    for (size_t i = 0; i < pkts.size(); ++i) {
      EXPECT_EQ(pkts[i]->pts, int64_t(40 * i));
      ASSERT_EQ(pkts[i]->size, 100);
      EXPECT_EQ(pkts[i]->data[99], 0x33);
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.ReadPacket(), nullptr) << "stays at the damaged record";
    EXPECT_EQ(f.m_llReadPos, kDamagedAt);
  }
}

TEST_F(Reader, ReadingResumesWhenTheFileGrows) {
  // A camera may still be writing the file: a record that was cut when the
  // reader reached it is handed out once it is complete.
  const auto path = Path("growing.avi");
  RecordingWriter w;
  ASSERT_TRUE(w.Create(path, FileHeader::Make(VideoType::H264, 8, 8)));
  const std::vector<uint8_t> payload(50, 2);
  ASSERT_TRUE(w.Write(1, kT0, payload.data(), 50));
  ASSERT_TRUE(w.WriteClaiming(2, kT0 + 40, 50, payload.data(), 20));
  CPrivateFile f;
  ASSERT_TRUE(Open(f, path));
  EXPECT_EQ(ReadAll(f).size(), 1u);
  ASSERT_TRUE(w.WriteRaw(payload.data(), 30));
  ASSERT_TRUE(w.Close());
  Packet p(f.ReadPacket());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->pts, 40);
  EXPECT_EQ(p->size, 50);
}

// Index times and duration.
TEST_F(Reader, IndexAndDurationAcrossMidnightAndOddRecordings) {
  constexpr int64_t kMidnight = 1'797'292'800'000;  // 2026-12-15 00:00:00 UTC
  struct Case {
    const char* name;
    std::vector<Rec> recs;
    std::vector<int64_t> index;
    int64_t duration;
  } cases[] = {
      {"plain", {{1, kT0}, {2, kT0 + 40}, {1, kT0 + 2000}, {0, kT0 + 2010}}, {0, 2000}, 2010},
      {"23:59:58 to 00:00:05",
       {{1, kMidnight - 2000}, {2, kMidnight - 1000}, {1, kMidnight + 1000}, {2, kMidnight + 5000}},
       {0, 3000},
       7000},
      {"audio a little behind video", {{1, kT0}, {2, kT0 + 40}, {0, kT0 + 30}, {1, kT0 + 80}, {0, kT0 + 70}},
       {0, 80}, 70},
      {"no key frame: measured from the first record", {{2, kT0 + 100}, {0, kT0 + 90}, {2, kT0 + 600}}, {}, 500},
      {"record before the first key frame", {{2, kT0}, {1, kT0 + 500}, {2, kT0 + 900}}, {0}, 400},
      {"no complete record", {}, {}, 0},
      {"clock stepped back a little: the index never runs backwards",
       {{1, kT0}, {1, kT0 + 1000}, {1, kT0 + 900}, {1, kT0 + 2000}}, {0, 1000, 1000, 2000}, 2000},
      // The index and the duration keep to the packets' time line, where a
      // clock set back a day runs back a day: never backwards in the index.
      {"a clock set back a day", {{1, kT0}, {1, kT0 + 500}, {1, kT0 - recwriter::kDayMs + 800}}, {0, 500, 500}, 0},
      // By time of day alone a gap of h hours and a step of 24 - h hours back
      // look alike; a forward step is taken for a gap unless it falls short of
      // a day by less than a minute (a record written just behind the one before).
      {"a 13-hour gap (camera off overnight) is a gap, not a step back",
       {{1, kT0}, {1, kT0 + 1000}, {1, kT0 + 13 * kHourMs}, {2, kT0 + 13 * kHourMs + 40}},
       {0, 1000, 13 * kHourMs},
       13 * kHourMs + 40},
      // By time of day it steps back 11 hours, like records written out of order.
      {"a 13-hour gap across midnight (12:00 to 01:00)",
       {{1, kNoon}, {1, kNoon + 1000}, {1, kNoon + 13 * kHourMs}, {2, kNoon + 13 * kHourMs + 40}},
       {0, 1000, 13 * kHourMs},
       13 * kHourMs + 40},
      {"audio a little behind video across midnight",
       {{1, kMidnight - 40}, {2, kMidnight + 10}, {0, kMidnight - 20}, {2, kMidnight + 50}},
       {0},
       90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rec = Write("index.avi", c.recs);
    CPrivateFile f;
    ASSERT_TRUE(Open(f, rec));
    std::vector<int64_t> times;
    for (const auto& e : f.m_arSeek) times.push_back(e.llTime);
    EXPECT_EQ(times, c.index);
    EXPECT_EQ(f.m_llDuration, c.duration);
  }
}

TEST_F(Reader, MidnightDoesNotDisturbPacketTimes) {
  constexpr int64_t kMidnight = 1'797'292'800'000;
  const auto rec = Write("midnight.avi", {{1, kMidnight - 40}, {2, kMidnight}, {2, kMidnight + 40}});
  CPrivateFile f;
  ASSERT_TRUE(Open(f, rec));
  const auto pkts = ReadAll(f);
  ASSERT_EQ(pkts.size(), 3u);
  EXPECT_EQ(pkts[2]->pts, 80);
}

// The index takes every key frame wherever its header lies: in the middle
// of a block or across a block's end, after payloads of a few bytes or of
// more than a block, with the file in memory (as just written) or half of
// it to be read from the disk again.
TEST_F(Reader, TheIndexTakesEveryKeyFrameWhateverThePayloadsAndTheCache) {
  std::mt19937 rng(25);
  const auto between = [&](uint32_t lo, uint32_t hi) { return lo + static_cast<uint32_t>(rng() % (hi - lo + 1)); };
  std::vector<Rec> camera;  // 1080p-like: a key frame every 2 s, two sound records a picture
  for (int i = 0; i < 200; ++i) {
    const bool key = i % 50 == 0;
    const uint32_t size = key ? between(150'000, 200'000) : between(9'000, 13'000);
    camera.push_back({static_cast<uint8_t>(key ? 1 : 2), kT0 + 40 * i, size});
    camera.push_back({0, kT0 + 40 * i, 160});
    camera.push_back({0, kT0 + 40 * i + 20, 160});
  }
  std::vector<Rec> tiny;  // headers closer than any read: several in each
  for (int i = 0; i < 12'000; ++i) {
    tiny.push_back({static_cast<uint8_t>(i % 25 == 0 ? 1 : 2), kT0 + 40 * i, between(0, 200)});
  }
  std::vector<Rec> mixed;  // skips just short of and just past a read's worth, and past whole blocks
  const uint32_t mixedSizes[] = {3'000, 4'072, 4'096, 5'000, 1, 300'000, 262'120, 262'144, 24, 700'000};
  for (int i = 0; i < 120; ++i) {
    mixed.push_back({static_cast<uint8_t>(i % 3 == 0 ? 1 : 2), kT0 + 40 * i, mixedSizes[rng() % 10]});
  }

  // Each other 64 KiB of the file leaves the cache (where the system lets
  // it go), so reads of bytes in memory and of bytes that are not alternate.
  const auto dropHalf = [](const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::fdatasync(fd);
    const off_t length = ::lseek(fd, 0, SEEK_END);
    for (off_t at = 0; at < length; at += 128 * 1024) ::posix_fadvise(fd, at, 64 * 1024, POSIX_FADV_DONTNEED);
    ::close(fd);
  };
  const struct Case {
    const char* name;
    const std::vector<Rec>& recs;
  } cases[] = {{"camera", camera}, {"tiny records", tiny}, {"mixed", mixed}};
  for (const auto& c : cases) {
    std::vector<std::pair<int64_t, int64_t>> want;  // (time, offset) of each key frame
    int64_t offset = 64;
    for (const auto& r : c.recs) {
      if (r.kind == 1) want.emplace_back(r.ts - kT0, offset);
      offset += 24 + r.size;
    }
    const auto rec = Write("layout.avi", c.recs);
    for (const bool drop : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (drop ? ", half of it out of the cache" : ", in memory"));
      if (drop) dropHalf(rec);
      CPrivateFile f;
      ASSERT_TRUE(Open(f, rec));
      std::vector<std::pair<int64_t, int64_t>> got;
      for (const auto& e : f.m_arSeek) got.emplace_back(e.llTime, e.llOffset);
      EXPECT_EQ(got, want);
      EXPECT_EQ(f.m_llDuration, c.recs.back().ts - kT0);
    }
  }
}

#ifdef MV_RECORDING_PLAYER
TEST_F(Reader, SeekTimePicksTheKeyFrameBracketingTheTime) {
  const auto rec = Write("seek.avi", {{1, kT0}, {2, kT0 + 1000}, {1, kT0 + 2000}, {2, kT0 + 3000}, {1, kT0 + 4000},
                                      {2, kT0 + 5000}});
  CPrivateFile f;
  ASSERT_TRUE(Open(f, rec));
  ASSERT_EQ(f.m_arSeek.size(), 3u);
  struct Case {
    int64_t t;
    bool moved;
    int64_t firstPts;  // pts of the next packet read
  } cases[] = {
      {0, true, 0}, {2000, true, 0}, {2001, true, 2000}, {3999, true, 2000}, {4000, true, 2000},
      {4001, false, -1}, {-1, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    Packet before(f.ReadPacket());  // move somewhere first
    const int64_t pos = f.m_llReadPos;
    EXPECT_EQ(f.SeekTime(c.t), c.moved);
    if (c.moved) {
      Packet p(f.ReadPacket());
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->pts, c.firstPts);
      EXPECT_TRUE(p->flags & AV_PKT_FLAG_KEY);
    } else {
      EXPECT_EQ(f.m_llReadPos, pos);
    }
  }
}

TEST_F(Reader, SeeksLandOnBothSidesOfAGapAcrossMidnight) {
  // A camera started at noon and switched off for 13 hours goes on at 01:00.
  constexpr int64_t kGap = 13 * kHourMs;
  const auto rec = Write("gap.avi", {{1, kNoon}, {2, kNoon + 40}, {1, kNoon + 1000}, {2, kNoon + 1040},
                                     {1, kNoon + kGap}, {2, kNoon + kGap + 40}, {1, kNoon + kGap + 1000},
                                     {2, kNoon + kGap + 1040}});
  CPrivateFile f;
  ASSERT_TRUE(Open(f, rec));
  EXPECT_EQ(f.m_llDuration, kGap + 1040);
  struct Case {
    int64_t target;
    int64_t keyPts;  // the key frame it lands on, on the packets' time line
  } cases[] = {{500, 0}, {1039, 1000}, {kGap - 1, 1000}, {kGap, kGap}, {kGap + 999, kGap}, {kGap + 1040, kGap + 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    ASSERT_TRUE(f.SeekKeyFrame(c.target));
    Packet p(f.ReadPacket());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pts, c.keyPts);
    EXPECT_TRUE(p->flags & AV_PKT_FLAG_KEY);
  }
}

std::atomic<int64_t> g_bytesRead{0};
void CountRead(size_t bytes) { g_bytesRead += static_cast<int64_t>(bytes); }

// Index built behind reading: playback begins after the first records.
TEST_F(Reader, UnindexedOpenDescribesTheRecordingAsTheWholeIndexDoes) {
  const auto withSound = FileHeader::Make(VideoType::H264, 640, 360).WithAudio(AudioType::MuLaw, 8000);
  struct Case {
    const char* name;
    std::vector<Rec> recs;
    FileHeader head;
  } cases[] = {
      {"sound and pictures", {{1, kT0}, {0, kT0 + 5}, {2, kT0 + 40}, {1, kT0 + 2000}, {0, kT0 + 2010}}, withSound},
      {"pictures and sound before the first key frame",
       {{0, kT0 - 90}, {2, kT0 - 80}, {1, kT0}, {2, kT0 + 40}, {1, kT0 + 1000}}, withSound},
      {"sound starting after the first key frame", {{1, kT0}, {2, kT0 + 40}, {0, kT0 + 300}, {1, kT0 + 1000}}, withSound},
      {"no key frame: measured from the first record", {{2, kT0 + 100}, {0, kT0 + 90}, {2, kT0 + 600}}, withSound},
      {"silent header", {{1, kT0}, {0, kT0 + 20}, {1, kT0 + 1000}}, FileHeader::Make(VideoType::H264, 640, 360)},
      {"no record", {}, withSound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rec = Write("unindexed.avi", c.recs, c.head);
    CPrivateFile whole;
    ASSERT_TRUE(Open(whole, rec));
    CPrivateFile f;
    ASSERT_TRUE(f.OpenRecordUnindexed(rec.c_str()));
    EXPECT_EQ(f.m_llFirstKeyTime, whole.m_llFirstKeyTime);
    EXPECT_EQ(f.m_llVideoLeadMs, whole.m_llVideoLeadMs);
    EXPECT_EQ(f.m_llAudioLeadMs, whole.m_llAudioLeadMs);
    EXPECT_EQ(f.m_nAudioCodecID, whole.m_nAudioCodecID);
    while (f.IndexMore()) {
    }
    const CPrivateFile::IndexState s = f.GetIndexState();
    EXPECT_TRUE(s.bAtEnd);
    EXPECT_EQ(s.llDurationMs, whole.m_llDuration);
    ASSERT_EQ(f.m_arSeek.size(), whole.m_arSeek.size());
    for (size_t i = 0; i < f.m_arSeek.size(); ++i) {
      EXPECT_EQ(f.m_arSeek[i].llTime, whole.m_arSeek[i].llTime);
      EXPECT_EQ(f.m_arSeek[i].llOffset, whole.m_arSeek[i].llOffset);
    }
    EXPECT_EQ(ReadAll(f).size(), c.recs.size()) << "the index left the reading position alone";
  }
}

TEST_F(Reader, UnindexedOpenReadsOnlyTheFirstRecordsOfALongRecording) {
  // Ten minutes of 25 pictures and 50 sound records a second, 10 kB a picture.
  std::vector<Rec> recs;
  for (int i = 0; i < 25 * 600; ++i) {
    recs.push_back({static_cast<uint8_t>(i % 50 == 0 ? 1 : 2), kT0 + 40 * i, 10'000});
    recs.push_back({0, kT0 + 40 * i, 160});
    recs.push_back({0, kT0 + 40 * i + 20, 160});
  }
  const auto rec = Write("long.avi", recs, FileHeader::Make(VideoType::H264, 640, 360).WithAudio(AudioType::MuLaw, 8000));
  g_bytesRead = 0;
  CPrivateFile::SetReadHookForTesting(CountRead);
  CPrivateFile f;
  const bool opened = f.OpenRecordUnindexed(rec.c_str());
  const int64_t atOpen = g_bytesRead;
  CPrivateFile::SetReadHookForTesting(nullptr);
  ASSERT_TRUE(opened);
  EXPECT_LE(atOpen, 512 * 1024) << "of a file of " << f.GetLength() << " bytes";
  EXPECT_EQ(f.GetIndexState().nKeyFrames, 1u);
  Packet first(f.ReadPacket());
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->flags & AV_PKT_FLAG_KEY);
}

TEST_F(Reader, TheIndexGoesOnAsTheFileGrows) {
  const auto path = Path("growing_index.avi");
  RecordingWriter w;
  ASSERT_TRUE(w.Create(path, FileHeader::Make(VideoType::H264, 8, 8)));
  const std::vector<uint8_t> payload(50, 2);
  ASSERT_TRUE(w.Write(1, kT0, payload.data(), 50));
  ASSERT_TRUE(w.Write(2, kT0 + 40, payload.data(), 50));
  // A header written but its payload not yet: it counts for the duration.
  ASSERT_TRUE(w.WriteClaiming(1, kT0 + 1000, 50, payload.data(), 10));
  CPrivateFile f;
  ASSERT_TRUE(f.OpenRecordUnindexed(path.c_str()));
  while (f.IndexMore()) {
  }
  EXPECT_TRUE(f.GetIndexState().bAtEnd);
  EXPECT_EQ(f.GetIndexState().llDurationMs, 1000);
  EXPECT_EQ(f.GetIndexState().nKeyFrames, 2u);
  ASSERT_TRUE(w.WriteRaw(payload.data(), 40));
  ASSERT_TRUE(w.Write(2, kT0 + 1040, payload.data(), 50));
  ASSERT_TRUE(w.Write(1, kT0 + 2000, payload.data(), 50));
  ASSERT_TRUE(w.WriteRaw(payload.data(), 12));  // half a header: not yet
  EXPECT_TRUE(f.IndexMore()) << "the file has grown";
  while (f.IndexMore()) {
  }
  const CPrivateFile::IndexState s = f.GetIndexState();
  EXPECT_TRUE(s.bAtEnd);
  EXPECT_EQ(s.llDurationMs, 2000);
  EXPECT_EQ(s.nKeyFrames, 3u);
  Packet first(f.ReadPacket());  // the packets' clock starts at the first picture
  ASSERT_TRUE(f.SeekKeyFrame(2000));
  Packet p(f.ReadPacket());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->pts, 2000);
  ASSERT_TRUE(w.Close());
}

TEST_F(Reader, SeekNeedsTwoIndexEntries) {
  const auto rec = Write("onekey.avi", {{1, kT0}, {2, kT0 + 1000}});
  CPrivateFile f;
  ASSERT_TRUE(Open(f, rec));
  EXPECT_FALSE(f.SeekTime(0));
  EXPECT_FALSE(f.SeekTime(500));
}

TEST_F(Reader, SeekAfterTheEndResumesReading) {
  const auto rec = Write("resume.avi", {{1, kT0}, {2, kT0 + 40}, {1, kT0 + 80}, {2, kT0 + 120}});
  CPrivateFile f;
  ASSERT_TRUE(Open(f, rec));
  EXPECT_EQ(ReadAll(f).size(), 4u);
  ASSERT_TRUE(f.SeekTime(0));
  EXPECT_EQ(ReadAll(f).size(), 4u) << "bases are kept: times stay on one scale";
}
#else
TEST_F(Reader, ConverterKeepsTheProgressTimeFromTheFirstKeyFrame) {
  const auto rec = Write("progress.avi", {{2, kT0 - 80}, {1, kT0}, {0, kT0 + 20}, {2, kT0 + 1500}});
  CPrivateFile f;
  ASSERT_TRUE(Open(f, rec));
  EXPECT_EQ(f.m_llFirstKeyTime, kT0);
  const int64_t want[] = {-80, 0, 20, 1500};
  for (const int64_t w : want) {
    Packet p(f.ReadPacket());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(f.GetCurTime(), w);
  }
}
#endif

}  // namespace
