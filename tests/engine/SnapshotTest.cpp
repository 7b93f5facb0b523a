// Snapshots: file name, colours, refusals, and pictures smaller than the size
// the source announces.
#include <gtest/gtest.h>

#include <functional>
#include <turbojpeg.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/Clock.h"
#include "player/engine/SnapshotName.h"
#include "tests/engine/EngineHarness.h"
#include "tests/engine/EngineMedia.h"

namespace fs = std::filesystem;
using enginetest::Player;

namespace {

struct Jpeg {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  // Rows are packed without gaps, three bytes a pixel: in a picture 320 wide, (5, 5) starts at
  // byte 4815. The point must lie inside the picture.
  const unsigned char* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

bool DecodeJpeg(const std::string& path, Jpeg& out) {
  std::ifstream f(path, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A missing file reads as no bytes and fails here, as does one without the JPEG start marker.
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
  tjhandle tj = tjInitDecompress();
  int sub = 0, space = 0;
  bool ok = tjDecompressHeader3(tj, bytes.data(), bytes.size(), &out.width, &out.height, &sub, &space) == 0;
  if (ok) {
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    // The pitch of 0 tells TurboJPEG that rows are tightly packed, as At() expects.
    ok = tjDecompress2(tj, bytes.data(), bytes.size(), out.rgb.data(), out.width, 0, out.height, TJPF_RGB, 0) == 0;
  }
  tjDestroy(tj);
  return ok;
}

// The file is named after name alone, so another colour or size needs another name, as "red_small"
// has.
std::string SolidRecording(const char* name, synth::Rgb colour, int w = 320, int h = 240) {
  auto o = enginetest::SmallRecording(4.0);
  o.colour = colour;
  o.width = w;
  o.height = h;
  return enginetest::Recording(std::string("rec_solid_") + name + ".avi", o);
}

TEST(SnapshotName, LocalTimeWithoutLeadingZeros) {
  struct Case {
    int y, mo, d, h, mi, s;
    const char* name;
  } const cases[] = {
      {2016, 3, 7, 9, 5, 2, "2016_3_7-9_5_2.jpg"},
      {2026, 12, 31, 23, 59, 59, "2026_12_31-23_59_59.jpg"},
      {2000, 1, 1, 0, 0, 0, "2000_1_1-0_0_0.jpg"},
  };
  for (const auto& c : cases) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so a writer that forgets either offset
    // fails these cases.
    t.tm_year = c.y - 1900;
    t.tm_mon = c.mo - 1;
    t.tm_mday = c.d;
    t.tm_hour = c.h;
    t.tm_min = c.mi;
    t.tm_sec = c.s;
    EXPECT_EQ(engine::SnapshotFileName(t), c.name);
  }
}

struct ColourCase {
  const char* name;
  synth::Rgb rgb;
  // Indexes the bytes of a pixel in TJPF_RGB order: 0 red, 1 green, 2 blue.
  int channel;  // the one that must dominate
};

class SnapshotColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(SnapshotColours, TheJpegShowsThePicturesColour) {
  const ColourCase& c = GetParam();
  Player p;
  ASSERT_TRUE(p.Open(SolidRecording(c.name, c.rgb)));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(5));
  const std::string path = enginetest::TempDir() + "/" + c.name + ".jpg";
  ASSERT_TRUE(p.Engine().Snapshot(path));
  Jpeg j;
  ASSERT_TRUE(DecodeJpeg(path, j));
  EXPECT_EQ(j.width, 320);
  EXPECT_EQ(j.height, 240);
  // The middle and two opposite corners, each corner point 5 pixels in from its edges: 319 - 314
  // and 239 - 234.
  for (const auto& [x, y] : {std::pair{160, 120}, std::pair{5, 5}, std::pair{314, 234}}) {
    const unsigned char* px = j.At(x, y);
    for (int ch = 0; ch < 3; ++ch) {
      // The limits of 200 and 60 leave room for the losses of YUV and JPEG, yet swapped red and
      // blue channels would fail.
      if (ch == c.channel) {
        EXPECT_GT(px[ch], 200) << "channel " << ch << " at " << x << "," << y;
      } else {
        EXPECT_LT(px[ch], 60) << "channel " << ch << " at " << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Solid, SnapshotColours,
                         ::testing::Values(ColourCase{"red", {255, 0, 0}, 0}, ColourCase{"green", {0, 255, 0}, 1},
                                           ColourCase{"blue", {0, 0, 255}, 2}),
                         [](const auto& p) { return std::string(p.param.name); });

// A picture on the screen can be kept in every state: playing, paused and
// stepping; before the first picture there is none.
TEST(Snapshot, TakenInEveryStateWithAPictureNotBefore) {
  Player p;
  ASSERT_TRUE(p.Open(SolidRecording("red", {255, 0, 0})));
  const std::string path = enginetest::TempDir() + "/states.jpg";
  EXPECT_FALSE(p.Engine().Snapshot(path));  // nothing shown yet
  EXPECT_FALSE(fs::exists(path));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(5));
  // The order matters, as each state is entered from the one before: playing, then paused, then
  // one step on from the pause.
  const std::function<void()> states[] = {[&] {}, [&] { p.Engine().Pause(); }, [&] { p.Engine().StepFrame(); }};
  for (const auto& enter : states) {
    enter();
    // Removes the previous state's file, so that it cannot pass for a new snapshot.
    fs::remove(path);
    ASSERT_TRUE(p.Engine().Snapshot(path));
    Jpeg j;
    ASSERT_TRUE(DecodeJpeg(path, j));
    EXPECT_GT(j.At(160, 120)[0], 200);
  }
  EXPECT_FALSE(p.Engine().Snapshot(""));
}

TEST(Snapshot, UnwritablePlaceGivesFalseAndAnotherSnapshotReplacesTheFile) {
  Player p;
  ASSERT_TRUE(p.Open(SolidRecording("red", {255, 0, 0})));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(5));
  EXPECT_FALSE(p.Engine().Snapshot(enginetest::TempDir() + "/no/such/folder/x.jpg"));
  const std::string path = enginetest::TempDir() + "/same_second.jpg";
  {
    std::ofstream old(path, std::ios::binary);
    old << std::string(3'000'000, 'x');  // bigger than any snapshot of this picture
  }
  ASSERT_TRUE(p.Engine().Snapshot(path));
  // The first snapshot replaces a much longer file, the second one of its own kind; both must
  // succeed.
  ASSERT_TRUE(p.Engine().Snapshot(path));
  Jpeg j;
  // Decoding alone would not show leftover bytes, since a JPEG ends at its own end marker; the
  // size check below does.
  EXPECT_TRUE(DecodeJpeg(path, j));
  EXPECT_LT(fs::file_size(path), 1'000'000u);  // truncated, not written over the old bytes
}

// What ImageMagick reads as the picture's date, independently of our writer.
std::string ExifDate(const std::string& path) {
  // The format has no line end, so the output is the bare date, such as 2026:12:03 14:32:05, in
  // the form CameraText writes. A picture without the tag gives an empty string.
  const std::string cmd = "identify -format '%[EXIF:DateTimeOriginal]' '" + path + "' 2>/dev/null";
  std::string out;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[128];
    while (std::fgets(buf, sizeof buf, f) != nullptr) out += buf;
    ::pclose(f);
  }
  return out;
}

std::string CameraText(int64_t ms) {
  // Whole seconds only: the fraction is dropped, not rounded. The time is then split as UTC, so
  // the test machine's time zone does not shift the camera's clock.
  const time_t secs = static_cast<time_t>(ms / 1000);
  std::tm t{};
  ::gmtime_r(&secs, &t);
  char text[64];
  std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &t);
  return text;
}

struct DatedCase {
  const char* name;
  int64_t startMs;  // the camera's clock at the first record
  bool bDated;      // a clock in 2000-2100 dates the picture
};

// GoogleTest finds this by its name and prints the case's name in messages instead of its bytes.
void PrintTo(const DatedCase& c, std::ostream* os) { *os << c.name; }

class SnapshotDate : public ::testing::TestWithParam<DatedCase> {};

// The snapshot carries the camera's time of the picture on the screen, as
// the camera wrote it; the engine gives the same time for the status bar.
TEST_P(SnapshotDate, IsTheCamerasTimeOfThePictureOnTheScreen) {
  auto o = enginetest::SmallRecording(3.0);
  o.startMs = GetParam().startMs;
  Player p;
  ASSERT_TRUE(p.Open(enginetest::Recording(std::string("rec_dated_") + GetParam().name + ".avi", o)));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(30));
  // A picture already on its way may still be presented after Pause. Waiting until the count
  // stands still makes ShownPictureMs and the snapshot speak of the same picture.
  p.Engine().Pause();
  (void)enginetest::WaitStill([&] { return p.Presented(); }, 200);
  const int64_t shown = p.Engine().ShownPictureMs();
  // At least a second in, so a snapshot dated with the recording's start instead of the picture's
  // time would differ in the text.
  ASSERT_GE(shown, 1000);
  int64_t camera = 0;
  ASSERT_TRUE(p.Engine().CameraTimeAt(shown, camera));
  EXPECT_EQ(camera, GetParam().startMs + shown);
  const std::string path = enginetest::TempDir() + "/dated_" + GetParam().name + ".jpg";
  ASSERT_TRUE(p.Engine().Snapshot(path));
  Jpeg j;
  EXPECT_TRUE(DecodeJpeg(path, j));
  // A clock outside the range still gives a good JPEG, only without a date: 10,800,000 ms is three
  // hours into 1970.
  EXPECT_EQ(ExifDate(path), GetParam().bDated ? CameraText(GetParam().startMs + shown) : std::string());
}

// AcrossMidnight starts half a second before the new year. A picture at 1000 ms is therefore dated
// 2027:01:01 00:00:00, and day, month and year must all carry over.
INSTANTIATE_TEST_SUITE_P(
    Clocks, SnapshotDate,
    ::testing::Values(DatedCase{"Afternoon", 1'796'308'325'000, true},        // 2026-12-03 14:32:05
                      DatedCase{"AcrossMidnight", 1'798'761'599'500, true},   // 2026-12-31 23:59:59.5
                      DatedCase{"CameraCountingFromItsStart", 10'800'000, false}),
    [](const auto& p) { return std::string(p.param.name); });

// A source that announces more rows and columns than its pictures have: the
// snapshot takes the picture's own size and never reads beyond its planes.
TEST(Snapshot, PictureSmallerThanTheAnnouncedSize) {
  const std::string small = SolidRecording("red_small", {255, 0, 0}, 176, 144);
  const std::string path = enginetest::WithHeaderSize("rec_header_bigger.avi", small, 640, 480);
  Player p;
  ASSERT_TRUE(p.Open(path));
  // Makes sure the engine did take the announced size; otherwise the test would pass without
  // trying the mismatch.
  EXPECT_EQ(EngineProbe::PictureWidth(p.Engine()), 640);
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(5));
  const std::string out = enginetest::TempDir() + "/small.jpg";
  ASSERT_TRUE(p.Engine().Snapshot(out));
  Jpeg j;
  ASSERT_TRUE(DecodeJpeg(out, j));
  EXPECT_EQ(j.width, 176);
  EXPECT_EQ(j.height, 144);
  // The middle of the 176x144 picture, not of the announced 640x480.
  EXPECT_GT(j.At(88, 72)[0], 200);
}

// Each refused call differs in one argument from the accepted call at the end, so its -1 has a
// single cause.
TEST(Snapshot, ConversionRefusesBadArguments) {
  ffmpeg::FramePtr f(av_frame_alloc());
  f->format = AV_PIX_FMT_YUV420P;
  f->width = 16;
  f->height = 16;
  ASSERT_EQ(av_frame_get_buffer(f.get(), 0), 0);
  std::vector<uint8_t> out(16 * 16 * 5);
  int len = 0;
  EXPECT_EQ(CPlayEngine::FrameToJpeg(out.data(), static_cast<int>(out.size()), &len, nullptr, 16, 16), -1);
  EXPECT_EQ(CPlayEngine::FrameToJpeg(nullptr, static_cast<int>(out.size()), &len, f.get(), 16, 16), -1);
  EXPECT_EQ(CPlayEngine::FrameToJpeg(out.data(), static_cast<int>(out.size()), nullptr, f.get(), 16, 16), -1);
  EXPECT_EQ(CPlayEngine::FrameToJpeg(out.data(), 0, &len, f.get(), 16, 16), -1);
  EXPECT_EQ(CPlayEngine::FrameToJpeg(out.data(), static_cast<int>(out.size()), &len, f.get(), 0, 16), -1);
  // Asks for 32 columns of a frame that has 16, which would read past its rows.
  EXPECT_EQ(CPlayEngine::FrameToJpeg(out.data(), static_cast<int>(out.size()), &len, f.get(), 32, 16), -1);
  EXPECT_EQ(CPlayEngine::FrameToJpeg(out.data(), 10, &len, f.get(), 16, 16), -1);  // does not fit
  // The same buffer and frame are accepted once every argument is good, so the refusals above do
  // not come from the frame itself.
  EXPECT_EQ(CPlayEngine::FrameToJpeg(out.data(), static_cast<int>(out.size()), &len, f.get(), 16, 16), 0);
  EXPECT_GT(len, 0);
}

}  // namespace
