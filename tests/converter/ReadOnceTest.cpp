// The converter reads a recording once, from its start to its end: what a
// batch off a network share moves is the size of the recordings, not twice
// that. Judged by what the kernel counts as read by this process, so any
// reader of the file counts, ours or not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "converter/ConvertBatch.h"
#include "converter/ConvertEngine.h"
#include "tests/converter/TestMedia.h"

using namespace convtest;
using synth::AudioCodec;
using synth::VideoCodec;

namespace {

// Bytes this process has taken through read calls so far.
int64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

synth::Recording LongRecording(const fs::path& path) {
  auto options = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 600.0);
  options.fast = true;
  return Write(options, path);
}

// A whole recording and spans of it: bytes read against the recording's size.
TEST(ReadOnce, EachByteOfTheRecordingIsReadOnce) {
  using Kind = conv::SpanPoint::Kind;
  struct Case {
    const char* name;
    conv::ConvertSpan span;
    double atMost;  // bytes read, as a share of the recording's size
    int64_t mp4Ms;  // length of the MP4
  };
  const Case cases[] = {
      {"whole", {}, 1.1, 600'000},
      // No pass over the whole file first to find where a span lies: its
      // start and the first block read ahead.
      {"clip at the start", {{Kind::kElapsed, 5'000}, {Kind::kElapsed, 10'000}}, 0.25, 5'000},
      {"clip at the end", {{Kind::kElapsed, 590'000}, {}}, 1.1, 10'000},
  };
  TempFolder dir;
  LongRecording(dir / "cam.avi");
  const auto size = static_cast<double>(fs::file_size(dir / "cam.avi"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "cam.mp4");
    const int64_t before = BytesReadSoFar();
    ASSERT_GE(before, 0) << "no /proc/self/io";
    {
      CConvertEngine engine;
      engine.SetSpan(c.span);
      ASSERT_TRUE(engine.Start((dir / "cam.avi").string(), (dir / "cam.mp4").string())) << engine.Detail();
      ASSERT_TRUE(engine.WaitEnd(120'000));
      EXPECT_EQ(engine.Status(), ConvertStatus::kConverted) << engine.Detail();
      EXPECT_NEAR(double(engine.WrittenMs()), double(c.mp4Ms), 100.0);
    }
    const double read = double(BytesReadSoFar() - before);
    // What else is read (the MP4 read back once written, the ends of the
    // recording for the tag that names it) is small next to the recording.
    EXPECT_LE(read, c.atMost * size) << read / size << " x the recording's size";
  }
}

// Records larger than the reader's reads, and records that end just past
// one, arrive whole, and so does every record after them: a camera's 4K key
// frame can be megabytes. Filler data after the picture makes them large
// without changing what a player shows.
TEST(ReadOnce, RecordsLargerThanOneReadArriveWhole) {
  TempFolder dir;
  const synth::Recording rec = Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 4.0), dir / "plain.avi");
  const std::vector<uint8_t> plain = ReadBytes(dir / "plain.avi");
  std::vector<size_t> pictures;  // records of non-key pictures, by index
  for (size_t i = 0; i < rec.records.size(); ++i)
    if (rec.records[i].kind == 2) pictures.push_back(i);
  ASSERT_GT(pictures.size(), 30u);
  const std::map<size_t, size_t> filler = {
      {pictures[5], (3 << 20) + 7}, {pictures[6], (1 << 20) - 100}, {pictures[7], 1 << 20}, {pictures[30], 7}};
  std::vector<uint8_t> padded(plain.begin(), plain.begin() + 64);
  for (size_t i = 0; i < rec.records.size(); ++i) {
    const synth::RecordInfo& r = rec.records[i];
    const auto at = static_cast<size_t>(r.offset);
    padded.insert(padded.end(), plain.begin() + static_cast<std::ptrdiff_t>(at),
                  plain.begin() + static_cast<std::ptrdiff_t>(at + 24 + r.declaredSize));
    const auto it = filler.find(i);
    if (it == filler.end()) continue;
    // A filler NAL unit: start code, type 12, 0xFF bytes, the stop bit.
    const std::vector<uint8_t> start = {0, 0, 0, 1, 0x0C};
    padded.insert(padded.end(), start.begin(), start.end());
    padded.insert(padded.end(), it->second - start.size() - 1, 0xFF);
    padded.push_back(0x80);
    const auto size = static_cast<uint32_t>(r.declaredSize + it->second);
    for (int b = 0; b < 4; ++b) padded[padded.size() - r.declaredSize - it->second - 20 + static_cast<size_t>(b)] =
        static_cast<uint8_t>(size >> (8 * b));
  }
  {
    std::ofstream out(dir / "padded.avi", std::ios::binary);
    out.write(reinterpret_cast<const char*>(padded.data()), static_cast<std::streamsize>(padded.size()));
  }
  for (const char* name : {"plain", "padded"}) {
    CConvertEngine engine;
    ASSERT_TRUE(engine.Start((dir / (std::string(name) + ".avi")).string(), (dir / (std::string(name) + ".mp4")).string()));
    ASSERT_TRUE(engine.WaitEnd(120'000));
    ASSERT_EQ(engine.Status(), ConvertStatus::kConverted) << name << ": " << engine.Detail();
  }
  EXPECT_EQ(DecodeErrors(dir / "padded.mp4"), "");
  const VideoTrack a = ReadVideoTrack(dir / "plain.mp4");
  const VideoTrack b = ReadVideoTrack(dir / "padded.mp4");
  ASSERT_EQ(a.samples.size(), b.samples.size());
  std::vector<size_t> added;
  for (size_t i = 0; i < a.samples.size(); ++i) {
    ASSERT_GE(b.samples[i].size(), a.samples[i].size()) << "picture " << i;
    EXPECT_TRUE(std::equal(a.samples[i].begin(), a.samples[i].end(), b.samples[i].begin())) << "picture " << i;
    if (b.samples[i].size() > a.samples[i].size()) added.push_back(b.samples[i].size() - a.samples[i].size());
  }
  std::vector<size_t> expected;
  for (const auto& [record, bytes] : filler) expected.push_back(bytes);
  EXPECT_EQ(added, expected) << "each filler whole, in its own picture";
}

// A recording a camera is still writing grows while it is converted: the MP4
// holds what the file held when the conversion began, converted as a whole
// recording (not cut short, even when the camera was half way through a
// record), and the user is told the file has grown.
TEST(ReadOnce, ARecordingThatGrowsWhileConvertedIsConvertedAsItWas) {
  struct Case {
    const char* name;
    int64_t into;  // bytes into the record half way through where the file stood at the start
  };
  const Case cases[] = {{"between two records", 0}, {"inside a record", 10}};
  TempFolder dir;
  const synth::Recording rec = LongRecording(dir / "master.avi");
  const synth::RecordInfo& middle = rec.records[rec.records.size() / 2];
  const std::vector<uint8_t> whole = ReadBytes(dir / "master.avi");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto held = static_cast<size_t>(middle.offset + c.into);
    {
      std::ofstream part(dir / "cam.avi", std::ios::binary | std::ios::trunc);
      part.write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(held));
    }
    CConvertEngine engine;
    ASSERT_TRUE(engine.Start((dir / "cam.avi").string(), (dir / "cam.mp4").string()));
    // The camera writes on, as it does over a share: no lock.
    {
      std::ofstream more(dir / "cam.avi", std::ios::binary | std::ios::app);
      more.write(reinterpret_cast<const char*>(whole.data() + held), static_cast<std::streamsize>(whole.size() - held));
    }
    ASSERT_TRUE(engine.WaitEnd(120'000));
    EXPECT_EQ(engine.Status(), ConvertStatus::kConverted) << engine.Detail();
    EXPECT_EQ(engine.GrownBy(), int64_t(whole.size() - held));
    EXPECT_NE(engine.Warning().find("grew by " + std::to_string(whole.size() - held) + " bytes"), std::string::npos)
        << engine.Warning();
    EXPECT_EQ(DecodeErrors(dir / "cam.mp4"), "");
    const double heldSeconds = double(middle.timestampMs - rec.firstKeyMs) / 1000.0;
    EXPECT_NEAR(std::stod(Probe(dir / "cam.mp4")["format"]["duration"]), heldSeconds, 0.2);
  }
}

// The upper bar of a whole recording, whose length is only known at its end:
// it moves by the share of the bytes read, its range close to the length all
// along, and ends at the length.
TEST(ReadOnce, ProgressOfARecordingWhoseLengthIsNotKnownYet) {
  struct View : IBatchView {
    std::mutex lock;
    std::vector<std::pair<int64_t, int64_t>> seen;
    int64_t range = -1;
    int64_t pos = -1;
    void SetFileRange(int64_t llMax) override {
      std::lock_guard<std::mutex> g(lock);
      range = llMax;
    }
    void SetFilePos(int64_t llPos) override {
      std::lock_guard<std::mutex> g(lock);
      pos = llPos;
      seen.push_back({pos, range});
    }
    void SetTotalRange(int) override {}
    void SetTotalPos(int) override {}
    void SetCurrentLabel(const std::string&) override {}
    void SetTotalLabel(const std::string&) override {}
    void SetButtons(const BatchButtons&) override {}
  } view;
  TempFolder dir;
  const synth::Recording rec = LongRecording(dir / "cam.avi");
  const int64_t length = rec.lastHeaderMs - rec.firstKeyMs;
  {
    CConvertBatch job(view);
    job.SetFiles({(dir / "cam.avi").string()});
    job.SetOutDir((dir / "out").string());
    fs::create_directory(dir / "out");
    ASSERT_TRUE(job.OnStart());
    ASSERT_TRUE(job.WaitIdle(120'000));
  }
  std::lock_guard<std::mutex> g(view.lock);
  EXPECT_EQ(view.range, length);
  EXPECT_EQ(view.pos, length);
  int64_t last = 0;
  int moving = 0;
  for (const auto& [pos, range] : view.seen) {
    EXPECT_LE(pos, range);
    EXPECT_GE(pos, last) << "the bar never goes back";
    last = pos;
    if (pos > length / 20 && pos < length) {
      ++moving;
      EXPECT_NEAR(double(range), double(length), 0.05 * double(length)) << "at " << pos;
    }
  }
  EXPECT_GT(moving, 0) << "the bar was seen on its way";
}

}  // namespace
