/*
 * Runs the recording writer into a folder made for each test and compares separate accounts of the
 * result: the description the writer returns, a plain reading by testrec::Parse, and what ffprobe
 * and ffmpeg make of the elementary streams. Parameterised suites cover codec pairs, deliberate
 * damage and conversion of existing media; single tests cover fast mode, colour, refused options,
 * name parsing and the command-line tool. ExpectDescribes ties the first two accounts together
 * before a test looks at its own details. The ffmpeg programs must be on the path and recwrite in
 * MV_BIN_DIR.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "tests/tools/RecordingFile.h"
#include "tools/synth/SynthMedia.h"

namespace fs = std::filesystem;

namespace {

// A timestamp modulo this is its time of day in UTC, because the epoch began at midnight.
constexpr int64_t kDayMs = 86'400'000;

struct ShellResult {
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs a command line and collects all it prints. The status stays -1 if the pipe cannot be opened
// or the shell is ended by a signal. A program that is not installed is no such case: the shell
// itself starts and exits with 127.
ShellResult Shell(const std::string& command) {
  ShellResult r;
  // The redirection is added to the end of the text, so in a chain of commands it would cover just
  // the last one.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
  // This comes after the output is drained: pclose closes the pipe, and a child still writing
  // would be stopped by SIGPIPE.
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Inside single quotes the shell leaves spaces and special characters alone. The path must not
// hold a single quote itself.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// A file that cannot be opened reads as empty, so a comparison proves the file exists only when
// the expected content is not empty.
std::string ReadAll(const fs::path& p) {
  const std::vector<uint8_t> b = testrec::ReadBytes(p.string());
  return {b.begin(), b.end()};
}

// "key=value" of ffprobe's flat output for the first stream.
std::string Probe(const std::string& inputArgs, const std::string& entry) {
  const ShellResult r = Shell("ffprobe -v error " + inputArgs + " -show_entries stream=" + entry +
                      " -of default=noprint_wrappers=1:nokey=1");
  // With nokey the output is bare values, one to a line, and the first line belongs to the first
  // stream. A failed run returns text that matches no expected value and puts ffprobe's message
  // into the test failure.
  return r.status == 0 ? r.output.substr(0, r.output.find('\n')) : "error: " + r.output;
}

// Whether a key frame's payload starts, before its first slice, with the
// parameter sets a decoder needs.
bool ParameterSetsFirst(synth::VideoCodec codec, const std::vector<uint8_t>& p) {
  // H.264 has no VPS, so for that codec it counts as found from the start.
  bool vps = codec == synth::VideoCodec::H264, sps = false, pps = false;
  // Searches for the start code 00 00 01. The four-byte form 00 00 00 01 is found as well, one
  // position later. The bound keeps the header byte at i + 3 inside the payload.
  for (size_t i = 0; i + 3 < p.size(); ++i) {
    if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
    const uint8_t h = p[i + 3];
    if (codec == synth::VideoCodec::H264) {
      // The type is the low five bits: 0x67 gives 7, a sequence parameter set, and 0x68 gives 8, a
      // picture parameter set. Types 1 to 5 carry slice data, and sets found after that would come
      // too late.
      const int t = h & 0x1F;
      sps |= t == 7;
      pps |= t == 8;
      if (t >= 1 && t <= 5) break;
    } else {
      // H.265 keeps the type in six bits above the lowest one: 0x40 gives 32 (VPS), 0x42 gives 33
      // (SPS) and 0x44 gives 34 (PPS). Types up to 31 are picture data and end the search.
      const int t = (h >> 1) & 0x3F;
      vps |= t == 32;
      sps |= t == 33;
      pps |= t == 34;
      if (t <= 31) break;
    }
  }
  return vps && sps && pps;
}

// Gives each test an empty folder of its own and removes it afterwards, so files from one test
// cannot satisfy another.
class SynthMediaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { av_log_set_level(AV_LOG_ERROR); }
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    // Names of parameterised tests contain slashes, as in Pairs/CodecPairTest, which would
    // otherwise turn into nested folders.
    for (char& c : name) {
      if (c == '/') c = '-';
    }
    // The process id keeps runs at the same time apart. Ids are reused, so remains of an earlier
    // run are removed before the folder is made.
    m_dir = fs::temp_directory_path() / ("synthmedia-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Many expected numbers below follow from these values: 2 s at 25 pictures a second are 50
  // pictures, 40 ms apart, with key frames at pictures 0 and 25. Audio is left at the option
  // defaults, which the checks take to be 8 kHz in 20 ms records.
  static synth::SyntheticOptions Small() {
    synth::SyntheticOptions o;
    o.seconds = 2;
    o.width = 320;
    o.height = 240;
    o.fps = 25;
    o.gop = 25;
    return o;
  }

  fs::path m_dir;
};

// The description the writer returns must be what a plain reading of the file finds.
void ExpectDescribes(const synth::Recording& d, const testrec::File& f) {
  // The loop below indexes both lists with one counter, so they must be equally long. A fatal
  // failure here leaves this function but not the calling test.
  ASSERT_EQ(d.records.size(), f.records.size());
  EXPECT_EQ(d.fileSize, static_cast<int64_t>(f.bytes.size()));
  for (size_t i = 0; i < f.records.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(d.records[i].offset, f.records[i].offset);
    EXPECT_EQ(d.records[i].headerComplete, f.records[i].headerComplete);
    // Parse reads no fields from a cut header, so such a record has just its offset and flag to
    // compare.
    if (!f.records[i].headerComplete) continue;
    EXPECT_EQ(d.records[i].kind, f.records[i].kind);
    EXPECT_EQ(d.records[i].declaredSize, f.records[i].size);
    EXPECT_EQ(d.records[i].timestampMs, f.records[i].ts);
    EXPECT_EQ(d.records[i].payloadComplete, f.records[i].payloadComplete);
  }
  // The value -1 stands for none, so for a file without key frames the writer has to report -1 as
  // well.
  int64_t firstKey = -1, lastHeader = -1;
  size_t keys = 0;
  for (const testrec::Record& r : f.records) {
    if (!r.headerComplete) continue;
    lastHeader = r.ts;
    if (r.kind != 1) continue;
    if (firstKey < 0) firstKey = r.ts;
    // Too few described key frames must stop here, before the index goes out of range. Too many
    // are caught by the count after the loop.
    ASSERT_LT(keys, d.keyFrames.size());
    EXPECT_EQ(d.keyFrames[keys].offset, r.offset);
    EXPECT_EQ(d.keyFrames[keys].timestampMs, r.ts);
    ++keys;
  }
  EXPECT_EQ(keys, d.keyFrames.size());
  EXPECT_EQ(d.firstKeyMs, firstKey);
  EXPECT_EQ(d.lastHeaderMs, lastHeader);
}

// One codec pair with its audio format. recordMs sets the length of G.711 records; AAC records
// hold one frame whatever it says.
struct CodecCase {
  const char* name;
  synth::VideoCodec video;
  synth::AudioCodec audio;
  int rate;
  int channels;
  int recordMs;
};

// Without this, googletest would print the raw bytes of the struct as the parameter.
void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

class CodecPairTest : public SynthMediaTest, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(CodecPairTest, WritesCameraLikeRecordingAndMatchingElementaryStreams) {
  const CodecCase& c = GetParam();
  synth::SyntheticOptions o = Small();
  o.video = c.video;
  o.audio = c.audio;
  o.sampleRate = c.rate;
  o.channels = c.channels;
  o.recordMs = c.recordMs;
  const bool h265 = c.video == synth::VideoCodec::H265;
  o.elementaryVideoPath = (m_dir / (h265 ? "v.hevc" : "v.h264")).string();
  o.elementaryAudioPath = (m_dir / "a.raw").string();
  std::string error;
  const auto d = synth::WriteSynthetic(o, (m_dir / "rec.avi").string(), &error);
  ASSERT_TRUE(d) << error;
  const testrec::File f = testrec::Parse((m_dir / "rec.avi").string());
  ExpectDescribes(*d, f);

  EXPECT_EQ(f.magic, 0x20151105u);
  EXPECT_EQ(f.videoType, h265 ? 3 : 0);
  EXPECT_EQ(f.width, 320);
  EXPECT_EQ(f.height, 240);
  const bool withAudio = c.audio != synth::AudioCodec::None;
  // Bit 1 of the flags, value 2, tells whether the recording has audio.
  EXPECT_EQ((f.flags & 2) != 0, withAudio);
  if (withAudio) {
    // The header numbers audio codecs one lower than the enum does, so reordering the enum would
    // change what is expected here.
    EXPECT_EQ(f.audioType, static_cast<int>(c.audio) - 1);
    EXPECT_EQ(f.sampleRate, c.rate);
  }

  // Complete, in time order, a key frame first and every gop pictures.
  std::string video, audio;
  int pictures = 0, audioRecords = 0;
  // Starting prevTs at the recording's start also rejects a first record that is too early.
  int64_t prevTs = o.startMs, prevAudioTs = -1, audioSamples = 0;
  ASSERT_FALSE(f.records.empty());
  EXPECT_EQ(f.records.front().kind, 1);
  EXPECT_EQ(f.records.front().ts, o.startMs);
  for (const testrec::Record& r : f.records) {
    ASSERT_TRUE(r.payloadComplete);
    EXPECT_GE(r.ts, prevTs) << "records leave time order at " << r.offset;
    prevTs = r.ts;
    if (r.kind == 1 || r.kind == 2) {
      // The equality works both ways: a missing key frame fails, and so does one in the middle of
      // a group.
      EXPECT_EQ(r.kind == 1, pictures % o.gop == 0) << "picture " << pictures;
      // At 25 pictures a second each one lasts 1000 / 25 = 40 ms.
      EXPECT_EQ(r.ts, o.startMs + pictures * 40);
      if (r.kind == 1) {
        EXPECT_TRUE(ParameterSetsFirst(c.video, r.payload)) << "picture " << pictures;
      }
      // Payloads are joined in file order, to be compared byte for byte with the elementary stream
      // at the end.
      video.append(r.payload.begin(), r.payload.end());
      ++pictures;
      continue;
    }
    ASSERT_EQ(r.kind, 0);
    ++audioRecords;
    // Each record's time is the samples before it; G.711 records carry
    // recordMs of samples, AAC records one ADTS frame of 1024.
    EXPECT_EQ(r.ts, o.startMs + audioSamples * 1000 / c.rate);
    if (c.audio == synth::AudioCodec::Aac) {
      ASSERT_GE(r.payload.size(), 7u);
      EXPECT_EQ(r.payload[0], 0xFF);
      // The mask keeps the last four sync bits and the two layer bits, which must be zero. It
      // leaves out the MPEG version and the checksum flag, which may differ.
      EXPECT_EQ(r.payload[1] & 0xF6, 0xF0);
      // The ADTS length has 13 bits, spread as 2, 8 and 3 over three bytes, and includes the
      // header. Matching the payload size proves that the record holds exactly one frame.
      const size_t adtsLength = size_t{r.payload[3] & 3u} << 11 | size_t{r.payload[4]} << 3 |
                                size_t{r.payload[5]} >> 5;
      EXPECT_EQ(adtsLength, r.payload.size());
      // The channel configuration is three bits across two bytes: the lowest of byte 2 and the top
      // two of byte 3. For mono and stereo it equals the channel count.
      EXPECT_EQ(((r.payload[2] & 1) << 2) | (r.payload[3] >> 6), c.channels);
      audioSamples += 1024;
    } else {
      // G.711 takes one byte per sample and channel, so 8000 Hz for 20 ms gives 160 bytes, and 40
      // ms gives 320.
      EXPECT_EQ(r.payload.size(), size_t(c.rate * c.recordMs / 1000 * c.channels));
      audioSamples += static_cast<int64_t>(r.payload.size()) / c.channels;
    }
    // Audio may share its time with a picture, hence the looser check above, but two audio records
    // may not share one.
    EXPECT_GT(r.ts, prevAudioTs);
    prevAudioTs = r.ts;
    audio.append(r.payload.begin(), r.payload.end());
  }
  EXPECT_EQ(pictures, 50);
  EXPECT_EQ(d->videoRecords, 50);
  EXPECT_EQ(d->keyRecords, 2);
  EXPECT_EQ(d->audioRecords, audioRecords);
  EXPECT_EQ(d->audioSamples, audioSamples);
  if (c.audio == synth::AudioCodec::MuLaw || c.audio == synth::AudioCodec::ALaw) {
    EXPECT_EQ(audioRecords, 2000 / c.recordMs);
  }
  if (c.audio == synth::AudioCodec::Aac) {
    // AAC comes in whole frames, so the total can miss two seconds by up to a frame: at 8 kHz 16
    // frames are 16384 samples against 16000.
    EXPECT_NEAR(audioSamples, 2 * c.rate, 1024);
  }

  // The elementary streams hold exactly the recording's content, and the
  // independent tools accept them.
  EXPECT_EQ(ReadAll(o.elementaryVideoPath), video);
  // Without audio both sides are empty, whether or not the file was written.
  EXPECT_EQ(ReadAll(o.elementaryAudioPath), audio);
  const std::string v = Quote(o.elementaryVideoPath);
  EXPECT_EQ(Probe("-i " + v, "codec_name"), h265 ? "hevc" : "h264");
  EXPECT_EQ(Probe("-i " + v, "width"), "320");
  // A raw stream stores no picture count, so count_frames makes ffprobe decode it and count.
  EXPECT_EQ(Probe("-count_frames -i " + v, "nb_read_frames"), "50");
  // ffmpeg can hide damage and still exit with 0, so the output must be empty too; at this log
  // level it prints errors alone. With nostdin it leaves the test's own input unread.
  ShellResult dec = Shell("ffmpeg -nostdin -v error -i " + v + " -f null -");
  EXPECT_EQ(dec.status, 0);
  EXPECT_EQ(dec.output, "");
  if (!withAudio) return;
  std::string in = "-i " + Quote(o.elementaryAudioPath);
  // Raw G.711 has no header, so its format, rate and channels must be given ahead of -i. ADTS
  // frames carry theirs, which lets ffprobe check them.
  if (c.audio != synth::AudioCodec::Aac) {
    in = std::string("-f ") + (c.audio == synth::AudioCodec::MuLaw ? "mulaw" : "alaw") +
         " -ar " + std::to_string(c.rate) + " -ac " + std::to_string(c.channels) + " " + in;
  } else {
    EXPECT_EQ(Probe(in, "codec_name"), "aac");
    EXPECT_EQ(Probe(in, "sample_rate"), std::to_string(c.rate));
    EXPECT_EQ(Probe(in, "channels"), std::to_string(c.channels));
  }
  dec = Shell("ffmpeg -nostdin -v error " + in + " -f null -");
  EXPECT_EQ(dec.status, 0);
  EXPECT_EQ(dec.output, "");
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Pairs, CodecPairTest,
    ::testing::Values(
        CodecCase{"H264MuLaw", synth::VideoCodec::H264, synth::AudioCodec::MuLaw, 8000, 1, 20},
        CodecCase{"H264ALaw40ms", synth::VideoCodec::H264, synth::AudioCodec::ALaw, 8000, 1, 40},
        CodecCase{"H264AacStereo", synth::VideoCodec::H264, synth::AudioCodec::Aac, 16000, 2, 20},
        CodecCase{"H264Silent", synth::VideoCodec::H264, synth::AudioCodec::None, 8000, 1, 20},
        CodecCase{"H265MuLaw16k", synth::VideoCodec::H265, synth::AudioCodec::MuLaw, 16000, 1, 20},
        CodecCase{"H265AacMono", synth::VideoCodec::H265, synth::AudioCodec::Aac, 8000, 1, 20}),
    [](const auto& p) { return std::string(p.param.name); });

// A kind of damage, the call that asks for it and the checks that it happened. set also receives
// the options, because some cases change the recording itself and not its faults.
struct FaultCase {
  const char* name;
  std::function<void(synth::Faults&, synth::SyntheticOptions&)> set;
  std::function<void(const testrec::File&, const synth::SyntheticOptions&)> check;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultTest : public SynthMediaTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, DamagesTheFileAsAsked) {
  synth::SyntheticOptions o = Small();
  GetParam().set(o.faults, o);
  std::string error;
  const auto d = synth::WriteSynthetic(o, (m_dir / "rec.avi").string(), &error);
  ASSERT_TRUE(d) << error;
  const testrec::File f = testrec::Parse((m_dir / "rec.avi").string());
  ASSERT_EQ(f.magic, 0x20151105u);
  // The checks use front and back of the records, which an empty list does not have.
  ASSERT_FALSE(f.records.empty());
  // The description has to match the damaged file, not the recording as it would have been.
  ExpectDescribes(*d, f);
  GetParam().check(f, o);
}

const FaultCase kFaults[] = {
    {"CutAtBytes", [](synth::Faults& f, auto&) { f.cutAtBytes = 5000; },
     [](const testrec::File& f, const auto&) {
       // Parse leaves payloadComplete false for a cut header as well, so this holds wherever byte
       // 5000 falls inside a record.
       EXPECT_EQ(f.bytes.size(), 5000u);
       EXPECT_FALSE(f.records.back().payloadComplete);
     }},
    {"CutLastPayload", [](synth::Faults& f, auto&) { f.cutLastPayload = true; },
     [](const testrec::File& f, const auto&) {
       const testrec::Record& last = f.records.back();
       ASSERT_TRUE(last.headerComplete);
       EXPECT_FALSE(last.payloadComplete);
       EXPECT_GT(last.size, 0u);
       // Half the declared size, rounded down, is left in the file.
       EXPECT_EQ(last.payload.size(), last.size / 2);
       for (size_t i = 0; i + 1 < f.records.size(); ++i) EXPECT_TRUE(f.records[i].payloadComplete);
     }},
    {"CutLastHeader", [](synth::Faults& f, auto&) { f.cutLastHeader = true; },
     [](const testrec::File& f, const auto&) {
       EXPECT_FALSE(f.records.back().headerComplete);
       // Half of the 24-byte record header is left.
       EXPECT_EQ(static_cast<int64_t>(f.bytes.size()) - f.records.back().offset, 12);
       EXPECT_TRUE(f.records[f.records.size() - 2].payloadComplete);
     }},
    {"UndefinedKindHalfWay", [](synth::Faults& f, auto&) { f.undefinedKind = 5; },
     [](const testrec::File& f, const synth::SyntheticOptions& o) {
       int found = 0;
       for (size_t i = 0; i < f.records.size(); ++i) {
         if (f.records[i].kind != 5) continue;
         ++found;
         // Guards the look at the record before it, whose time the undefined one must repeat.
         ASSERT_GT(i, 0u);
         EXPECT_EQ(f.records[i].size, 16u);
         EXPECT_EQ(f.records[i].ts, f.records[i - 1].ts);
         // With no time asked for, the record goes half way: 1000 ms into the 2 s.
         EXPECT_EQ(f.records[i].ts, o.startMs + 1000);
         EXPECT_LT(i + 1, f.records.size()) << "records follow it";
       }
       EXPECT_EQ(found, 1);
       EXPECT_TRUE(f.records.back().payloadComplete);
     }},
    {"UndefinedKindAt", [](synth::Faults& f, auto&) {
       f.undefinedKind = 200;
       f.undefinedKindAtMs = 0;
     },
     [](const testrec::File& f, const auto&) {
       ASSERT_GE(f.records.size(), 2u);
       // Asked for at 0 ms, it comes second, so the recording still opens with a real record.
       EXPECT_EQ(f.records[1].kind, 200);
     }},
    {"HugeLastPayload", [](synth::Faults& f, auto&) { f.hugeLastPayload = true; },
     [](const testrec::File& f, const auto&) {
       const testrec::Record& last = f.records.back();
       // Only the declared size is huge. It points past the end of the file, so Parse keeps the
       // bytes that are there and stops.
       EXPECT_EQ(last.size, synth::kHugePayloadSize);
       EXPECT_FALSE(last.payloadComplete);
       EXPECT_GT(last.payload.size(), 0u) << "the real payload still follows";
     }},
    {"LeadingNonKeyFrames", [](synth::Faults& f, auto&) { f.leadingNonKeyFrames = 3; },
     [](const testrec::File& f, const synth::SyntheticOptions& o) {
       std::vector<int> kinds;
       for (const auto& r : f.records) {
         // Audio lies between the pictures and is left out, so the indexes below count pictures.
         if (r.kind != 0) kinds.push_back(r.kind);
       }
       ASSERT_GE(kinds.size(), 4u);
       EXPECT_EQ(kinds[0], 2);
       EXPECT_EQ(kinds[1], 2);
       EXPECT_EQ(kinds[2], 2);
       EXPECT_EQ(kinds[3], 1);
       EXPECT_EQ(f.records.front().kind, 2) << "nothing before the first picture";
       EXPECT_EQ(f.records.front().ts, o.startMs);
       // Still the whole requested length.
       EXPECT_EQ(kinds.size(), 50u);
       // The last record is audio: the hundredth of 20 ms starts at 99 * 20 = 1980, after the last
       // picture at 49 * 40 = 1960.
       EXPECT_EQ(f.records.back().ts - o.startMs, 1980);
     }},
    {"AudioFlagCleared", [](synth::Faults& f, auto&) { f.audioFlagCleared = true; },
     [](const testrec::File& f, const auto&) {
       EXPECT_EQ(f.flags & 2, 0);
       int audio = 0;
       for (const auto& r : f.records) audio += r.kind == 0;
       // The flag alone is cleared; all 2000 / 20 = 100 audio records are still in the file.
       EXPECT_EQ(audio, 100);
     }},
    {"NoKeyFrames", [](synth::Faults& f, auto&) { f.noKeyFrames = true; },
     [](const testrec::File& f, const auto&) {
       int video = 0;
       for (const auto& r : f.records) {
         EXPECT_NE(r.kind, 1);
         video += r.kind == 2;
       }
       // The full count shows that key frames are not simply left out: all 50 pictures are there
       // as kind 2.
       EXPECT_EQ(video, 50);
     }},
    {"PassesMidnight",
     [](synth::Faults&, synth::SyntheticOptions& o) {
       o.startMs = *synth::ParseStartTime("2026-12-14 23:59:59");
     },
     [](const testrec::File& f, const auto&) {
       EXPECT_EQ(f.records.front().ts % kDayMs, kDayMs - 1000);
       // The start is 1000 ms before midnight and the last record 1980 ms later, which is 980 ms
       // into the next day. The stored times themselves run on without wrapping.
       EXPECT_EQ(f.records.back().ts % kDayMs, 980);
       EXPECT_EQ(f.records.back().ts - f.records.front().ts, 1980);
     }},
    {"JunkInUnusedBytes", [](synth::Faults& f, auto&) {
       f.junkInUnusedBytes = true;
       // Cutting the last header as well shows that the unused bytes of a partial header are
       // filled too.
       f.cutLastHeader = true;
     },
     [](const testrec::File& f, const auto&) {
       // True if each byte in [from, to) has the fill value. The ranges below are the gaps between
       // the fields that Parse reads.
       const auto junk = [&](int64_t from, int64_t to) {
         for (int64_t i = from; i < to; ++i) {
           if (f.bytes[static_cast<size_t>(i)] != synth::kUnusedFill) return false;
         }
         return true;
       };
       EXPECT_EQ(f.flags, 0xFF);
       EXPECT_TRUE(junk(4, 7));
       EXPECT_TRUE(junk(8, 16));
       EXPECT_TRUE(junk(36, 64));
       EXPECT_EQ(f.audioType, 0);
       EXPECT_EQ(f.sampleRate, 8000);
       for (const auto& r : f.records) {
         EXPECT_TRUE(junk(r.offset, r.offset + 3)) << r.offset;
         // The cut header ends after 12 bytes, so its bytes 16 to 23 do not exist.
         if (r.headerComplete) {
           EXPECT_TRUE(junk(r.offset + 16, r.offset + 24)) << r.offset;
         }
       }
       EXPECT_EQ(f.records.front().kind, 1);
     }},
    {"HeaderCodecTypes", [](synth::Faults& f, auto&) {
       f.headerVideoType = 4;
       f.headerAudioType = 7;
     },
     [](const testrec::File& f, const auto&) {
       // The header can name other codecs than the records hold; the audio flag and sample rate
       // stay as they were.
       EXPECT_EQ(f.videoType, 4);
       EXPECT_EQ(f.audioType, 7);
       EXPECT_EQ(f.flags & 2, 2);
       EXPECT_EQ(f.sampleRate, 8000);
     }},
    {"CombinedCutAndUndefined",
     [](synth::Faults& f, auto&) {
       // Faults have to work together: the cut at the end must not remove the undefined record
       // half way.
       f.undefinedKind = 7;
       f.cutLastHeader = true;
       f.audioFlagCleared = true;
     },
     [](const testrec::File& f, const auto&) {
       EXPECT_EQ(f.flags & 2, 0);
       EXPECT_FALSE(f.records.back().headerComplete);
       int undefined = 0;
       for (const auto& r : f.records) undefined += r.kind == 7;
       EXPECT_EQ(undefined, 1);
     }},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& p) { return std::string(p.param.name); });

// Fast mode is asked for a one-second stretch, 25 pictures or one group, in a recording of five
// seconds. Payloads must repeat with that period while the timestamps keep rising.
TEST_F(SynthMediaTest, FastModeRepeatsWholeGopsWithRunningClockAndDecodesCleanly) {
  synth::SyntheticOptions o = Small();
  o.seconds = 5;
  o.fast = true;
  o.fastStretchSeconds = 1;
  o.elementaryVideoPath = (m_dir / "v.h264").string();
  o.elementaryAudioPath = (m_dir / "a.mulaw").string();
  std::string error;
  const auto d = synth::WriteSynthetic(o, (m_dir / "rec.avi").string(), &error);
  ASSERT_TRUE(d) << error;
  const testrec::File f = testrec::Parse((m_dir / "rec.avi").string());
  ExpectDescribes(*d, f);

  std::vector<const testrec::Record*> video;
  int64_t audioTs = o.startMs;
  for (const auto& r : f.records) {
    ASSERT_TRUE(r.payloadComplete);
    if (r.kind == 0) {
      EXPECT_EQ(r.ts, audioTs);
      audioTs += 20;
      EXPECT_EQ(r.payload.size(), 160u);
    } else {
      // The list's size before the push is this picture's index.
      EXPECT_EQ(r.ts, o.startMs + int64_t(video.size()) * 40);
      video.push_back(&r);
    }
  }
  // 250 audio records of 20 ms fill the five seconds without a gap.
  EXPECT_EQ(audioTs, o.startMs + 5000);
  ASSERT_EQ(video.size(), 125u);
  EXPECT_EQ(d->keyRecords, 5);
  // Each picture is compared with the one a group earlier, so by the end every group equals the
  // first. Starting at 25 keeps i - 25 in range.
  for (size_t i = 25; i < video.size(); ++i) {
    EXPECT_EQ(video[i]->kind, video[i - 25]->kind);
    EXPECT_EQ(video[i]->payload, video[i - 25]->payload) << "picture " << i;
  }
  const ShellResult dec = Shell("ffmpeg -nostdin -v error -i " + Quote(o.elementaryVideoPath) + " -f null -");
  EXPECT_EQ(dec.status, 0);
  EXPECT_EQ(dec.output, "");
  EXPECT_EQ(Probe("-count_frames -i " + Quote(o.elementaryVideoPath), "nb_read_frames"), "125");
  // One byte per sample at 8 kHz for five seconds is 40000 bytes.
  EXPECT_EQ(fs::file_size(o.elementaryAudioPath), 40000u);
}

// A second at 8 kHz is about 7.8 AAC frames, so the repeated stretch cannot end on both a second
// and a frame. The clock has to follow the frames.
TEST_F(SynthMediaTest, FastModeAacRecordsKeepOneFrameClock) {
  synth::SyntheticOptions o = Small();
  o.seconds = 5;
  o.fast = true;
  o.fastStretchSeconds = 1;
  o.audio = synth::AudioCodec::Aac;
  o.elementaryAudioPath = (m_dir / "a.aac").string();
  std::string error;
  const auto d = synth::WriteSynthetic(o, (m_dir / "rec.avi").string(), &error);
  ASSERT_TRUE(d) << error;
  const testrec::File f = testrec::Parse((m_dir / "rec.avi").string());
  // Each record decodes to 1024 samples (128 ms at 8 kHz), repeats included.
  int64_t expect = o.startMs;
  int records = 0;
  for (const auto& r : f.records) {
    if (r.kind != 0) continue;
    EXPECT_EQ(r.ts, expect) << "audio record " << records;
    expect += 128;
    ++records;
  }
  // 5000 / 128 is 39, plus one for the frame that starts at 39 * 128 = 4992 ms, still inside the
  // recording: 40 records.
  EXPECT_EQ(records, 5000 / 128 + 1);
  EXPECT_EQ(d->audioSamples, int64_t{records} * 1024);
  const ShellResult dec =
      Shell("ffmpeg -nostdin -v error -i " + Quote(o.elementaryAudioPath) + " -f null -");
  EXPECT_EQ(dec.status, 0);
  EXPECT_EQ(dec.output, "");
}

TEST_F(SynthMediaTest, SolidColourDecodesToThatColour) {
  synth::SyntheticOptions o = Small();
  o.seconds = 0.4;
  o.colour = synth::Rgb{255, 0, 0};
  o.audio = synth::AudioCodec::None;
  o.elementaryVideoPath = (m_dir / "v.h264").string();
  std::string error;
  ASSERT_TRUE(synth::WriteSynthetic(o, (m_dir / "rec.avi").string(), &error)) << error;
  const fs::path rgb = m_dir / "frame.rgb";
  // Writes the first picture as bare RGB bytes, three to a pixel and with no header, so pixels can
  // be found by offset.
  const ShellResult r = Shell("ffmpeg -nostdin -v error -i " + Quote(o.elementaryVideoPath) +
                      " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + Quote(rgb));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string px = ReadAll(rgb);
  ASSERT_EQ(px.size(), 320u * 240 * 3);
  // Offsets must be multiples of 3 to land on a red byte. These are the first pixel, one in row
  // 120 (115230 / 3 = 38410) and the last.
  for (size_t i : {size_t{0}, px.size() / 2 + 30, px.size() - 3}) {
    // Lossy coding and the conversion to YUV and back shift values slightly, so a margin of 10 is
    // allowed.
    EXPECT_GE(static_cast<uint8_t>(px[i]), 245) << i;
    EXPECT_LE(static_cast<uint8_t>(px[i + 1]), 10) << i;
    EXPECT_LE(static_cast<uint8_t>(px[i + 2]), 10) << i;
  }
}

TEST_F(SynthMediaTest, RejectsImpossibleOptions) {
  // Applies one change to options that otherwise work, so a refusal is due to that change. A
  // refusal without a message does not count.
  const auto fails = [&](auto change) {
    synth::SyntheticOptions o = Small();
    change(o);
    std::string error;
    const bool ok = synth::WriteSynthetic(o, (m_dir / "rec.avi").string(), &error).has_value();
    return !ok && !error.empty();
  };
  EXPECT_TRUE(fails([](auto& o) { o.width = 321; }));
  EXPECT_TRUE(fails([](auto& o) { o.seconds = 0; }));
  // A lead of 25 is a whole group of pictures, the first length that is refused here; the fault
  // test uses 3.
  EXPECT_TRUE(fails([](auto& o) { o.faults.leadingNonKeyFrames = 25; }));
  // Kind 2 is already the ordinary picture, so it cannot serve as an undefined one.
  EXPECT_TRUE(fails([](auto& o) { o.faults.undefinedKind = 2; }));
  EXPECT_TRUE(fails([](auto& o) { o.channels = 3; }));
  EXPECT_TRUE(fails([](auto& o) { o.sampleRate = 0; }));
  synth::SyntheticOptions o = Small();
  std::string error;
  // The options are fine here; it is the output that cannot be created, because its folder does
  // not exist.
  EXPECT_FALSE(synth::WriteSynthetic(o, (m_dir / "no" / "such" / "dir.avi").string(), &error));
  EXPECT_FALSE(error.empty());
}

TEST(SynthNames, ParsesStartTimesAsUtc) {
  EXPECT_EQ(synth::ParseStartTime("1970-01-01 00:00:00"), 0);
  EXPECT_EQ(synth::ParseStartTime("2026-12-14 09:00:00"), synth::kDefaultStartMs);
  // From the default start at 09:00:00 to 23:59:58.5 is 14 h 59 min 58.5 s, or 53,998,500 ms. A
  // single fraction digit means tenths.
  EXPECT_EQ(synth::ParseStartTime("2026-12-14T23:59:58.5"), synth::kDefaultStartMs + 53'998'500);
  // 2000 was a leap year although it ends a century. The fraction .007 must keep its leading zeros
  // and give 7 ms.
  EXPECT_EQ(synth::ParseStartTime("2000-02-29 12:00:00.007"), 951'825'600'007);
  EXPECT_EQ(*synth::ParseStartTime("2026-12-14 23:59:58") % kDayMs, kDayMs - 2000);
  // Covers empty text, a missing time, month 13, hour 24, trailing text and a fraction of more
  // than three digits.
  for (const char* bad : {"", "2026-12-14", "2026-13-01 00:00:00", "2026-12-14 24:00:00",
                          "2026-12-14 10:00:00x", "2026-12-14 10:00:00.1234"}) {
    EXPECT_FALSE(synth::ParseStartTime(bad)) << bad;
  }
}

TEST(SynthNames, ParsesColours) {
  // Names and hex digits are accepted in either case.
  const auto red = synth::ParseColour("Red");
  ASSERT_TRUE(red);
  EXPECT_EQ(red->r, 255);
  EXPECT_EQ(red->g, 0);
  const auto hex = synth::ParseColour("#10a0FF");
  ASSERT_TRUE(hex);
  EXPECT_EQ(hex->r, 0x10);
  EXPECT_EQ(hex->g, 0xA0);
  EXPECT_EQ(hex->b, 0xFF);
  EXPECT_FALSE(synth::ParseColour("#12345"));
  EXPECT_FALSE(synth::ParseColour("purpleish"));
}

}  // namespace

namespace {

struct InputCase {
  const char* name;
  const char* make;  // ffmpeg arguments that write the input
  const char* file;
  synth::VideoCodec video;
  synth::AudioCodec audio;
  int rate;  // asked for; 0: the input's
  int expectRate;
  int channels;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class InputTest : public SynthMediaTest, public ::testing::WithParamInterface<InputCase> {};

// Makes a short input with ffmpeg, has the writer turn it into a recording and checks that against
// the input's known length, rate and key-frame spacing.
TEST_P(InputTest, CopiesVideoAsAnnexBAndTranscodesAudio) {
  const InputCase& c = GetParam();
  const fs::path input = m_dir / c.file;
  // Both sources are generated: a 25 fps test picture and a 44100 Hz tone, cut to 2 s. The case's
  // arguments follow the inputs, so they choose the codecs of the file written.
  const ShellResult made = Shell(std::string("ffmpeg -nostdin -v error -y -f lavfi -i "
                                     "testsrc=size=320x240:rate=25 -f lavfi -i "
                                     "sine=frequency=440:sample_rate=44100 -t 2 ") +
                         c.make + " " + Quote(input));
  ASSERT_EQ(made.status, 0) << made.output;

  synth::InputOptions o;
  o.inputPath = input.string();
  o.audio = c.audio;
  o.sampleRate = c.rate;
  o.channels = c.channels;
  o.elementaryVideoPath = (m_dir / "v.es").string();
  o.elementaryAudioPath = (m_dir / "a.es").string();
  std::string error;
  const auto d = synth::WriteFromInput(o, (m_dir / "rec.avi").string(), &error);
  ASSERT_TRUE(d) << error;
  const testrec::File f = testrec::Parse((m_dir / "rec.avi").string());
  ExpectDescribes(*d, f);
  EXPECT_EQ(f.videoType, c.video == synth::VideoCodec::H265 ? 3 : 0);
  EXPECT_EQ(f.width, 320);
  EXPECT_EQ(f.sampleRate, c.expectRate);
  EXPECT_EQ(d->channels, c.channels);

  int pictures = 0, keys = 0, audio = 0;
  int64_t prev = o.startMs;
  ASSERT_FALSE(f.records.empty());
  EXPECT_EQ(f.records.front().kind, 1);
  for (const auto& r : f.records) {
    EXPECT_GE(r.ts, prev);
    prev = r.ts;
    if (r.kind == 0) {
      ++audio;
      if (c.audio == synth::AudioCodec::Aac) {
        EXPECT_EQ(r.payload[0], 0xFF);
      } else if (&r != &f.records.back() && r.ts + 40 < o.startMs + 2000) {
        // A full G.711 record is 20 ms, a fiftieth of a second: 160 bytes at 8 kHz mono. Records
        // near the end are exempt, as the samples may run out there.
        EXPECT_EQ(r.payload.size(), size_t(c.expectRate / 50 * c.channels));
      }
      continue;
    }
    // With B-frames the pictures are stored in decoding order, which is not the order of display.
    // The times still rise by 40 ms from record to record, so they count stored pictures.
    EXPECT_EQ(r.ts, o.startMs + pictures * 40) << "picture " << pictures;
    ++pictures;
    if (r.kind == 1) {
      ++keys;
      // MP4 and MKV keep the parameter sets out of band; the recording must
      // carry them in front of every key frame.
      EXPECT_TRUE(ParameterSetsFirst(c.video, r.payload)) << "key frame at " << r.offset;
    }
  }
  EXPECT_EQ(pictures, 50);
  // Each input is encoded with -g 25, which puts key frames at pictures 0 and 25.
  EXPECT_EQ(keys, 2);
  EXPECT_EQ(audio > 0, c.audio != synth::AudioCodec::None);
  // Transcoded audio may run a little past the 2 s of video, but by no more than 100 ms.
  EXPECT_LE(f.records.back().ts - o.startMs, 2100);

  const ShellResult dec = Shell("ffmpeg -nostdin -v error -i " + Quote(o.elementaryVideoPath) + " -f null -");
  EXPECT_EQ(dec.status, 0);
  EXPECT_EQ(dec.output, "");
  if (c.audio == synth::AudioCodec::Aac) {
    EXPECT_EQ(Probe("-i " + Quote(o.elementaryAudioPath), "sample_rate"),
              std::to_string(c.expectRate));
    EXPECT_EQ(Probe("-i " + Quote(o.elementaryAudioPath), "channels"),
              std::to_string(c.channels));
  }
}

// The second case asks for rate 0 and so expects the tone's own 44100 Hz. The last has no audio,
// so it expects rate and channels of 0 although 8000 was asked for.
INSTANTIATE_TEST_SUITE_P(
    Inputs, InputTest,
    ::testing::Values(
        InputCase{"Mp4H264WithBFramesToMuLaw", "-c:v libx264 -g 25 -bf 2 -c:a aac", "in.mp4",
                  synth::VideoCodec::H264, synth::AudioCodec::MuLaw, 8000, 8000, 1},
        InputCase{"MkvH265ToAacAtInputRate",
                  "-c:v libx265 -x265-params log-level=error -g 25 -c:a pcm_s16le -ac 2", "in.mkv",
                  synth::VideoCodec::H265, synth::AudioCodec::Aac, 0, 44100, 2},
        // A raw stream has no times at all; pictures are counted at its rate.
        InputCase{"RawH264WithoutTimes", "-map 0:v -c:v libx264 -g 25 -f h264", "in.h264",
                  synth::VideoCodec::H264, synth::AudioCodec::None, 8000, 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// The input is a good file, but its video is MPEG-4 Part 2, which the writer does not take.
TEST_F(SynthMediaTest, RefusesInputWithoutUsableVideo) {
  const fs::path input = m_dir / "in.mkv";
  const ShellResult made = Shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 "
                         "-t 1 -c:v mpeg4 " + Quote(input));
  ASSERT_EQ(made.status, 0) << made.output;
  synth::InputOptions o;
  o.inputPath = input.string();
  o.audio = synth::AudioCodec::None;
  std::string error;
  EXPECT_FALSE(synth::WriteFromInput(o, (m_dir / "rec.avi").string(), &error));
  // The message has to name a format that would be accepted.
  EXPECT_NE(error.find("H.264"), std::string::npos) << error;
  o.inputPath = (m_dir / "missing.mp4").string();
  // error still holds the earlier message, so the return value is all this step can check.
  EXPECT_FALSE(synth::WriteFromInput(o, (m_dir / "rec.avi").string(), &error));
}

// Runs the built program as a user would, to cover its option parsing and exit codes, which calls
// into the library do not reach.
TEST_F(SynthMediaTest, CommandLineWritesAndDescribes) {
  const std::string tool = std::string(MV_BIN_DIR) + "/recwrite";
  const fs::path out = m_dir / "demo.avi";
  ShellResult r = Shell(tool + " --synthetic --seconds 1 --size 320x240 --video h264 --audio mulaw "
                       "--midnight --undefined-kind 9 --json --out " + Quote(out));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("\"keyFrames\""), std::string::npos) << r.output;
  const testrec::File f = testrec::Parse(out.string());
  ASSERT_FALSE(f.records.empty());
  // The --midnight option must start the recording at 23:59:58 UTC, two seconds before the day
  // ends.
  EXPECT_EQ(f.records.front().ts % kDayMs, kDayMs - 2000);
  int undefined = 0;
  for (const auto& rec : f.records) undefined += rec.kind == 9;
  EXPECT_EQ(undefined, 1);

  EXPECT_EQ(Shell(tool + " --help").status, 0);
  // Exit code 2 means a wrong command line, here an unknown option and then a missing --out. Code
  // 1 means the options were fine but the work failed.
  EXPECT_EQ(Shell(tool + " --synthetic --bogus --out " + Quote(out)).status, 2);
  EXPECT_EQ(Shell(tool + " --synthetic").status, 2);
  EXPECT_EQ(Shell(tool + " --input " + Quote(m_dir / "missing.mp4") + " --out " + Quote(out)).status,
            1);
}

}  // namespace
