// The renderer over the off-screen target: slot and queue rules, picture
// copying, placement in the window, pacing, Clear, Stop and lost devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "player/output/D3DRender.h"
#include "player/output/OffscreenTarget.h"
#include "tests/output/Frames.h"

using output::COffscreenTarget;
using output::Presentation;
using output::Rect;
using outtest::MakeFlatFrame;
using outtest::MakeFrame;

namespace {

constexpr int64_t kWaitMs = 5000;
// How long a wait that only a cut sleep can end gives it: far more than any
// machine needs, far less than the sleep.
constexpr int64_t kCutWaitMs = 30000;

class RenderTest : public ::testing::Test {
 protected:
  void SetUpRenderer(unsigned w, unsigned h) {
    target.SetKeepPictures(true);
    ASSERT_EQ(render.Init(&target), output::S_OK);
    ASSERT_EQ(render.Setup(w, h), 0);
  }
  void TearDown() override { render.Stop(); }

  // Submits a flat picture whose luma names it.
  bool SubmitTagged(unsigned w, unsigned h, uint8_t tag, int64_t ts) {
    auto f = MakeFlatFrame(static_cast<int>(w), static_cast<int>(h), tag, 128, 128);
    return render.Submit(f.get(), w, h, ts);
  }

  COffscreenTarget target{Rect{0, 0, 800, 600}};
  CD3DRender render;
};

// Planes of a presented picture, as the off-screen target packs them: Y, V, U.
struct Planes {
  const Presentation& p;
  size_t cw() const { return (p.nWidth + 1) / 2; }
  size_t ch() const { return (p.nHeight + 1) / 2; }
  uint8_t Y(size_t x, size_t y) const { return p.picture[y * p.nWidth + x]; }
  uint8_t V(size_t x, size_t y) const { return p.picture[p.nWidth * p.nHeight + y * cw() + x]; }
  uint8_t U(size_t x, size_t y) const { return p.picture[p.nWidth * p.nHeight + cw() * ch() + y * cw() + x]; }
};

TEST(RenderSetup, RefusesBadArgumentsWithoutHanging) {
  CD3DRender render;
  EXPECT_EQ(render.Init(nullptr), output::E_FAIL);
  EXPECT_EQ(render.Setup(64, 48), -1) << "Setup before Init";
  auto f = MakeFrame(64, 48);
  EXPECT_FALSE(render.Submit(f.get(), 64, 48, 0)) << "Submit before Setup must not wait for a thread that is not there";

  COffscreenTarget failing;
  failing.SetFailCreateDevice(true);
  CD3DRender r2;
  EXPECT_EQ(r2.Init(&failing), output::E_FAIL);

  COffscreenTarget target;
  CD3DRender r3;
  ASSERT_EQ(r3.Init(&target), output::S_OK);
  EXPECT_EQ(r3.Setup(0, 48), -1);
  EXPECT_EQ(r3.Setup(64, 0), -1);
  EXPECT_EQ(r3.Setup(CD3DRender::kMaxSide + 1, 48), -1);
  ASSERT_EQ(r3.Setup(64, 48), 0);
  EXPECT_EQ(r3.Setup(64, 48), -1) << "a renderer is set up once";
  EXPECT_FALSE(r3.Submit(nullptr, 64, 48, 0));
  EXPECT_FALSE(r3.Submit(f.get(), 0, 48, 0));
  auto rgb = MakeFrame(64, 48);
  rgb->format = AV_PIX_FMT_RGB24;
  EXPECT_FALSE(r3.Submit(rgb.get(), 64, 48, 0)) << "only 8-bit 4:2:0 pictures are copied";
  r3.Stop();
  EXPECT_FALSE(r3.Submit(f.get(), 64, 48, 0)) << "Submit after Stop";
  r3.Stop();
}

struct CopyCase {
  unsigned setupW, setupH;
  int picW, picH;
};

class RenderCopy : public RenderTest, public ::testing::WithParamInterface<CopyCase> {};

// The presented picture is the submitted one, planes in their places; odd sizes
// keep their last column and row; larger pictures are cut to the slot, smaller
// ones leave the rest of the slot black.
TEST_P(RenderCopy, PresentsThePicturePlaneByPlane) {
  const CopyCase c = GetParam();
  SetUpRenderer(c.setupW, c.setupH);
  auto f = MakeFrame(c.picW, c.picH, 3);
  ASSERT_TRUE(render.Submit(f.get(), static_cast<unsigned>(c.picW), static_cast<unsigned>(c.picH), 1));
  ASSERT_TRUE(target.WaitForPresentCount(1, kWaitMs));
  const Presentation p = target.Presentations().at(0);
  ASSERT_EQ(p.nWidth, c.setupW);
  ASSERT_EQ(p.nHeight, c.setupH);
  const Planes planes{p};
  for (size_t y = 0; y < c.setupH; ++y) {
    for (size_t x = 0; x < c.setupW; ++x) {
      const bool covered = x < static_cast<size_t>(c.picW) && y < static_cast<size_t>(c.picH);
      ASSERT_EQ(planes.Y(x, y), covered ? static_cast<uint8_t>(3 + x + 16 * y) : 16) << x << "," << y;
    }
  }
  const size_t pcw = (static_cast<size_t>(c.picW) + 1) / 2;
  const size_t pch = (static_cast<size_t>(c.picH) + 1) / 2;
  for (size_t y = 0; y < planes.ch(); ++y) {
    for (size_t x = 0; x < planes.cw(); ++x) {
      const bool covered = x < pcw && y < pch;
      ASSERT_EQ(planes.U(x, y), covered ? static_cast<uint8_t>(103 + x + 8 * y) : 128) << x << "," << y;
      ASSERT_EQ(planes.V(x, y), covered ? static_cast<uint8_t>(203 + x + 8 * y) : 128) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RenderCopy,
                         ::testing::Values(CopyCase{16, 8, 16, 8}, CopyCase{7, 5, 7, 5}, CopyCase{1, 1, 1, 1},
                                           CopyCase{8, 6, 33, 17}, CopyCase{9, 7, 40, 30}, CopyCase{16, 12, 5, 3}),
                         [](const auto& param_info) {
                           const CopyCase& c = param_info.param;
                           return "slot" + std::to_string(c.setupW) + "x" + std::to_string(c.setupH) + "_pic" +
                                  std::to_string(c.picW) + "x" + std::to_string(c.picH);
                         });

struct PlaceCase {
  const char* name;
  unsigned picW, picH;
  Rect client;
  Rect expected;
  int sarNum = 1;  // the picture's sample aspect ratio
  int sarDen = 1;
};

class RenderPlacement : public RenderTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(RenderPlacement, KeepsProportionsAndCentres) {
  const PlaceCase c = GetParam();
  target.SetClientRect(c.client);
  SetUpRenderer(c.picW, c.picH);
  render.SetSampleAspect(c.sarNum, c.sarDen);
  ASSERT_TRUE(SubmitTagged(c.picW, c.picH, 50, 1));
  ASSERT_TRUE(target.WaitForPresentCount(1, kWaitMs));
  const Presentation p = target.Presentations().at(0);
  EXPECT_EQ(p.rcDest, c.expected) << "got (" << p.rcDest.left << "," << p.rcDest.top << "," << p.rcDest.right << ","
                                  << p.rcDest.bottom << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Windows, RenderPlacement,
    ::testing::Values(
        // 4:3 picture in a 16:9 window: full height, centred, strips left and right.
        PlaceCase{"FourThreeInWide", 640, 480, Rect{0, 0, 1600, 900}, Rect{200, 0, 1400, 900}},
        // 16:9 picture in a 4:3 window: full width, centred vertically.
        PlaceCase{"WideInFourThree", 1920, 1080, Rect{0, 0, 800, 600}, Rect{0, 75, 800, 525}},
        PlaceCase{"WideInOffsetWindow", 1920, 1080, Rect{10, 20, 810, 620}, Rect{10, 95, 810, 545}},
        PlaceCase{"SameProportions", 1920, 1080, Rect{0, 0, 1280, 720}, Rect{0, 0, 1280, 720}},
        // Truncation: w = 500 / 0.75 = 666 (not 667); x = (1000 - 666) / 2 = 167.
        PlaceCase{"Truncates", 640, 480, Rect{0, 0, 1000, 500}, Rect{167, 0, 833, 500}},
        // PAL 720x576 with 16:11 samples is shown 16:9 wide (1047 x 576), not 5:4:
        // h = 1600 * 576 * 11 / (720 * 16) = 880, centred.
        PlaceCase{"WideSamples", 720, 576, Rect{0, 0, 1600, 900}, Rect{0, 10, 1600, 890}, 16, 11},
        // 4:3 shown from 1440x1080 with 3:4 samples: as wide as 1080x1080.
        PlaceCase{"NarrowSamples", 1440, 1080, Rect{0, 0, 1600, 900}, Rect{350, 0, 1250, 900}, 3, 4}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(RenderTest, EmptyWindowIsNotPresentedInto) {
  target.SetClientRect(Rect{0, 0, 0, 300});
  SetUpRenderer(64, 48);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(SubmitTagged(64, 48, 1, 1));
  ASSERT_TRUE(render.IdleEvent().Wait(kWaitMs)) << "the three pictures were taken";
  EXPECT_EQ(target.PresentCount(), 0u);
  target.SetClientRect(Rect{0, 0, 400, 300});
  ASSERT_TRUE(SubmitTagged(64, 48, 2, 1));
  const int64_t until = platform::NowMs() + kWaitMs;
  while (platform::NowMs() < until &&
         (target.PresentCount() == 0 || target.Presentations().back().Luma(0, 0) != 2)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GT(target.PresentCount(), 0u);
  EXPECT_EQ(target.Presentations().back().rcDest, (Rect{0, 0, 400, 300}));
}

// Pictures stamped 0, 40, 80, ... after a restart: each is presented and the
// thread then sleeps until 8 ms before its stamp, so from the third on they
// follow each other 40 ms apart.
TEST_F(RenderTest, PacesPicturesByTheirTimestamps) {
  SetUpRenderer(32, 24);
  std::vector<outtest::FramePtr> frames;
  for (int i = 0; i < 6; ++i) frames.push_back(MakeFlatFrame(32, 24, static_cast<uint8_t>(i + 1), 128, 128));
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(render.Submit(frames[static_cast<size_t>(i)].get(), 32, 24, 40 * i));
  ASSERT_TRUE(target.WaitForPresentCount(6, kWaitMs));
  const auto shown = target.Presentations();
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].Luma(0, 0), i + 1) << "in order";
  // The last one waits for the sleep after stamp 160, which ends 152 ms after
  // the first picture: a bound no machine can beat.
  EXPECT_GE(shown[5].llTimeMs - shown[0].llTimeMs, 160 - 8 - 2);
  // From the third on they come 40 ms apart; the median forgives one stall of a
  // loaded machine, and the upper bound only catches a runaway.
  std::vector<int64_t> gaps;
  for (size_t i = 3; i < 6; ++i) gaps.push_back(shown[i].llTimeMs - shown[i - 1].llTimeMs);
  std::sort(gaps.begin(), gaps.end());
  EXPECT_GE(gaps[1], 40 - 10);
  EXPECT_LE(gaps[1], 40 + 250);
}

// A camera whose clock never moves stamps every picture alike, here far from
// 0: each is shown, in order, none held for its stamp (paced by the stamp
// itself rather than by its distance from the first, the second would wait
// a day). How soon they come is output_bench's figure.
TEST_F(RenderTest, ConstantStampsAreShownAsTheyCome) {
  SetUpRenderer(32, 24);
  constexpr int64_t kDayMs = 24 * 3600 * 1000;
  // As many as the slots: no Submit waits for one, so a renderer that holds
  // them is caught by the wait below rather than hanging here.
  constexpr int kPictures = CD3DRender::kSlotCount;
  for (int i = 0; i < kPictures; ++i) ASSERT_TRUE(SubmitTagged(32, 24, static_cast<uint8_t>(i + 1), kDayMs)) << i;
  ASSERT_TRUE(target.WaitForPresentCount(kPictures, kCutWaitMs));
  const auto shown = target.Presentations();
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].Luma(0, 0), i + 1) << "in order, none left out";
}

// A picture far in the future must not hold up Clear (a seek) or Stop: its
// pacing sleep lasts an hour, so only a cut ends it before the waits below
// give up. How soon the cut comes is output_bench's figure.
TEST_F(RenderTest, ClearAndStopCutALongPacingSleepShort) {
  constexpr int64_t kHourMs = 3600 * 1000;
  SetUpRenderer(32, 24);
  ASSERT_TRUE(SubmitTagged(32, 24, 1, 0));
  ASSERT_TRUE(SubmitTagged(32, 24, 2, kHourMs));  // shown at once, then sleeps an hour
  ASSERT_TRUE(target.WaitForPresentCount(2, kWaitMs));
  EXPECT_TRUE(render.Clear());
  // After a seek the stamps start again from 0.
  ASSERT_TRUE(SubmitTagged(32, 24, 3, 0));
  ASSERT_TRUE(target.WaitForPresentCount(3, kCutWaitMs)) << "the next picture waits for the sleep before the seek";
  EXPECT_EQ(target.Presentations()[2].Luma(0, 0), 3);

  ASSERT_TRUE(SubmitTagged(32, 24, 4, kHourMs));  // an hour after the new base: shown, then sleeps an hour
  ASSERT_TRUE(target.WaitForPresentCount(4, kWaitMs));
  // Stop on a thread of its own, so that a Stop that waits out the sleep is
  // reported here, not only by the suite's time-out.
  platform::Event stopped(platform::Event::Mode::Manual, false);
  std::thread stopper([&] {
    render.Stop();
    stopped.Set();
  });
  EXPECT_TRUE(stopped.Wait(kCutWaitMs)) << "Stop waits for the pacing sleep";
  stopper.join();
  EXPECT_FALSE(SubmitTagged(32, 24, 5, 0)) << "a picture taken after Stop";
}

// Clear drops what is queued: a picture queued while the render thread is busy
// never shows; the one after Clear does.
TEST_F(RenderTest, ClearDropsQueuedPictures) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> inPresent{0};
  target.SetPresentCallback([&](const Presentation&) {
    ++inPresent;
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
  });
  SetUpRenderer(32, 24);
  ASSERT_TRUE(SubmitTagged(32, 24, 1, 1));
  const int64_t until = platform::NowMs() + kWaitMs;
  while (inPresent == 0 && platform::NowMs() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(inPresent, 1) << "render thread busy with picture 1";

  render.Clear();  // frees nothing yet; lets one more Submit through
  ASSERT_TRUE(SubmitTagged(32, 24, 2, 1));
  render.Clear();  // picture 2 was queued: dropped
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(SubmitTagged(32, 24, 3, 1));
  ASSERT_TRUE(target.WaitForPresentCount(2, kWaitMs));
  ASSERT_TRUE(render.IdleEvent().Wait(kWaitMs)) << "nothing left to show";
  const auto shown = target.Presentations();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Luma(0, 0), 1);
  EXPECT_EQ(shown[1].Luma(0, 0), 3);
}

// The six slots are all reused: a long run of pictures never stalls.
TEST_F(RenderTest, SlotsComeBackForever) {
  SetUpRenderer(64, 48);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(SubmitTagged(64, 48, static_cast<uint8_t>(i), 1)) << i;
  ASSERT_TRUE(target.WaitForPresentCount(200, kWaitMs));
}

// A hidden window loses the device: nothing is presented, and the pictures are
// let go without a sleep (a sleep per picture held the video behind the
// sound; how soon they go is output_bench's figure), even when their stamps
// are an hour apart; shown again, the device is made anew and pictures come back.
TEST_F(RenderTest, LostDeviceSkipsPicturesAndRecovers) {
  constexpr int64_t kHourMs = 3600 * 1000;
  SetUpRenderer(32, 24);
  ASSERT_TRUE(SubmitTagged(32, 24, 1, 0));
  ASSERT_TRUE(target.WaitForPresentCount(1, kWaitMs));
  EXPECT_EQ(target.DevicesCreated(), 1);

  target.SetHidden(true);
  // As many as the slots: no Submit waits for one, so a renderer that sleeps
  // on lost pictures is caught by the wait below rather than hanging here.
  constexpr int kLost = CD3DRender::kSlotCount;
  for (int i = 1; i <= kLost; ++i) ASSERT_TRUE(SubmitTagged(32, 24, 2, i * kHourMs)) << i;
  // Taken and let go: nothing is left queued or held.
  ASSERT_TRUE(render.IdleEvent().Wait(kCutWaitMs)) << render.LostCount() << " of " << kLost << " let go";
  EXPECT_EQ(render.LostCount(), kLost);
  EXPECT_EQ(target.PresentCount(), 1u) << "a picture presented into a lost device";

  target.SetHidden(false);
  ASSERT_TRUE(SubmitTagged(32, 24, 3, (kLost + 1) * kHourMs));
  ASSERT_TRUE(target.WaitForPresentCount(2, kWaitMs)) << "nothing shown once the window is back";
  EXPECT_EQ(target.Presentations().back().Luma(0, 0), 3);
  EXPECT_EQ(target.DevicesCreated(), 2) << "device reset after the loss";
}

TEST_F(RenderTest, DestroyedWindowGetsNothingButSubmitGoesOn) {
  SetUpRenderer(32, 24);
  target.Destroy();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(SubmitTagged(32, 24, 1, 1));
  ASSERT_TRUE(render.IdleEvent().Wait(kWaitMs)) << "the ten pictures were taken";
  EXPECT_EQ(target.PresentCount(), 0u);
}

}  // namespace
