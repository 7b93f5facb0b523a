// What a person hears and sees after a seek, a pause and a speed change,
// judged from the sound the null device played and the pictures presented,
// not from the engine's own fields. The media carry their time in their
// content: the sound is a sweep whose pitch tells the second it belongs to,
// and every picture is compared with FFmpeg's decode of the same file.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/FfmpegPtr.h"
#include "player/output/NullSoundLog.h"
#include "tests/engine/EngineHarness.h"
#include "tests/engine/EngineMedia.h"
#include "tests/engine/SeenAndHeard.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using enginetest::DecodeReference;
using enginetest::Heard;
using enginetest::Identify;
using enginetest::kSweepAmplitude;
using enginetest::Listen;
using enginetest::Player;
using enginetest::Reference;
using enginetest::Shown;
using enginetest::SweepMp4;
using enginetest::SweepSecondsAt;

namespace {

// The same pictures and sweep as a camera writes them: the video copied, the
// sound as 8 kHz mu-law in 20 ms records.
std::string SweepRecording() {
  synth::InputOptions o;
  o.inputPath = SweepMp4();
  o.audio = synth::AudioCodec::MuLaw;
  o.sampleRate = 8000;
  o.channels = 1;
  o.recordMs = 20;
  return enginetest::RecordingOf("sweep_12s_mulaw.avi", o);
}

// Where in the sweep the heard sound is, in windows of 80 ms every 40 ms.
struct Place {
  size_t sample;   // first sample of the window
  double atMs;     // when its middle was heard
  double mediaMs;  // where in the sweep it is
};

std::vector<Place> Places(const Heard& h, size_t from, size_t to) {
  std::vector<Place> out;
  const size_t window = static_cast<size_t>(h.rate) * 80 / 1000;
  const size_t step = static_cast<size_t>(h.rate) * 40 / 1000;
  for (size_t i = from; i + window <= to; i += step) {
    if (const auto s = SweepSecondsAt(h.samples, h.rate, i, window)) {
      out.push_back(Place{i, h.atMs[i + window / 2], *s * 1000.0});
    }
  }
  return out;
}

double Rms(const Heard& h, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += h.samples[i] * h.samples[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

// ---- Seeing: which picture of the file was presented ----

double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
  return sum / static_cast<double>(a.size());
}

// A JPEG file's pictures as luma, at the size expected; empty when it is not.
std::vector<uint8_t> JpegLuma(const std::string& path, int width, int height) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return {};
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, space = 0;
  std::vector<uint8_t> out;
  if (tjDecompressHeader3(tj, bytes.data(), bytes.size(), &w, &h, &sub, &space) == 0 && w == width && h == height) {
    out.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    if (tjDecompress2(tj, bytes.data(), bytes.size(), out.data(), w, w, h, TJPF_GRAY, 0) != 0) out.clear();
  }
  tjDestroy(tj);
  return out;
}

// ---- The checks ----

struct Source {
  const char* name;
  std::function<std::string()> make;
};

void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

const Source kSources[] = {{"Mp4", SweepMp4}, {"Recording", SweepRecording}};

constexpr int kFrameMs = 40;
// How long after an action the sound may still be what was queued before it.
constexpr double kTailMs = 30;

class HeardAfter : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override {
    output::KeepNullSound(true);
    p.Target().SetKeepPictures(true);
    ASSERT_TRUE(p.Open(GetParam().make()));
    ASSERT_TRUE(p.Engine().HasAudio());
    ASSERT_TRUE(p.Engine().Play());
    ASSERT_TRUE(p.WaitPresented(25));
  }
  void TearDown() override {
    p.StopAndDelete();
    output::KeepNullSound(false);
  }

  // Waits until nothing more is heard for stillMs (the device has gone quiet).
  bool WaitQuiet(int64_t stillMs, int64_t timeoutMs = 10000) {
    const int64_t end = platform::NowMs() + timeoutMs;
    size_t last = HeardSamples();
    int64_t since = platform::NowMs();
    while (platform::NowMs() < end) {
      platform::SleepMs(20);
      const size_t now = HeardSamples();
      if (now != last) {
        last = now;
        since = platform::NowMs();
      } else if (platform::NowMs() - since >= stillMs) {
        return true;
      }
    }
    return false;
  }
  static size_t HeardSamples() {
    size_t n = 0;
    for (const auto& s : output::NullSoundHeard()) n += s.samples.size();
    return n;
  }

  // The time on the file's clock of the pictures' content: a picture's own
  // time minus 40 ms times its index in the file (a recording's writer may
  // start the pictures a little after the sound). From what was presented
  // so far, pictures and presentations being in the same order.
  int64_t PictureClockOffset(const Reference& ref) {
    std::vector<Shown> shown;
    for (const Shown& s : p.Pictures()) {
      if (s.llPresentedAt >= 0) shown.push_back(s);
    }
    const auto presented = p.Target().Presentations();
    // A picture may be presented between the two readings: the lists agree
    // up to the shorter one.
    const size_t n = std::min(shown.size(), presented.size());
    if (n == 0 || std::max(shown.size(), presented.size()) > n + 1) {
      ADD_FAILURE() << shown.size() << " pictures handed over, " << presented.size() << " presented";
      return 0;
    }
    const auto [index, diff] = Identify(ref, presented[n - 1]);
    EXPECT_LT(diff, 2.0) << "picture " << index << " differs from FFmpeg's decode";
    return shown[n - 1].info.llTimeMs - int64_t{kFrameMs} * index;
  }

  // The sound heard from sample `from` of h over the next pictures: unbroken
  // (the sweep neither jumps ahead, a gap, nor back, a repeat), at its level,
  // with the pictures presented meanwhile at the time of the sound heard with
  // them, and starting at startMediaMs when given. Returns the media time of
  // sample `from`.
  double ExpectUnbrokenInSync(const Heard& h, size_t from, std::optional<double> startMediaMs) {
    if (h.samples.size() < from + static_cast<size_t>(h.rate)) {
      ADD_FAILURE() << "less than a second of sound heard: " << h.samples.size() - from << " samples";
      return -1;
    }
    // Where each stretch of sound lies in the sweep, as the media time of
    // sample `from` had the sound run on unbroken: constant within a
    // stretch. After a break (a loaded machine let the output run dry) the
    // sound may pick up ahead, by at most the silence, to stay with the
    // clock; it never goes back.
    std::vector<size_t> cuts = {from};
    for (const size_t b : h.breaks) {
      if (b > from) cuts.push_back(b);
    }
    cuts.push_back(h.samples.size());
    std::vector<std::pair<size_t, double>> origins;  // (sample, origin)
    double silentMs = 0;
    double silentSinceMs = 0;  // since the last stretch judged
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
      if (k > 0) {
        const double silence = h.atMs[cuts[k]] - h.atMs[cuts[k] - 1] - 1000.0 / h.rate;
        silentMs += silence;
        silentSinceMs += silence;
      }
      const std::vector<Place> places = Places(h, cuts[k], cuts[k + 1]);
      if (places.empty()) continue;  // too short to place
      const auto originOf = [&](const Place& pl) {
        return pl.mediaMs - (static_cast<double>(pl.sample - from) + h.rate * 0.040) * 1000.0 / h.rate;
      };
      const double first = originOf(places.front());
      if (!origins.empty()) {
        const double moved = first - origins.back().second;
        EXPECT_GE(moved, -8) << "the sound goes back " << -moved << " ms after a break (" << places.front().mediaMs
                             << " ms into the sweep)";
        EXPECT_LE(moved, silentSinceMs + 8) << "the sound skips " << moved << " ms across " << silentSinceMs
                                            << " ms of silence (" << places.front().mediaMs << " ms into the sweep)";
      }
      for (const Place& pl : places) {
        const double origin = originOf(pl);
        // 20 ms is a G.711 record, the shortest block that can go missing or
        // be played twice; unbroken sound wanders about 1 ms here.
        if (std::fabs(origin - first) > 8) {
          ADD_FAILURE() << "the sound jumps by " << origin - first << " ms at "
                        << (pl.sample - from) * 1000 / static_cast<size_t>(h.rate) << " ms after it started ("
                        << pl.mediaMs << " ms into the sweep)";
          break;
        }
        origins.emplace_back(pl.sample, origin);
      }
      silentSinceMs = 0;
    }
    if (origins.size() < 20) {
      ADD_FAILURE() << "no sweep in the heard sound";
      return -1;
    }
    const double start = origins.front().second;
    if (startMediaMs) {
      EXPECT_NEAR(start, *startMediaMs, 30) << "the first sound heard";
    }
    // A loaded machine may starve the output now and then; sound that stops
    // for good, or for most of the time, is a fault.
    const double spanMs = h.atMs.back() - h.atMs[from];
    RecordProperty("silent_ms", static_cast<int>(silentMs));
    EXPECT_LT(silentMs, spanMs / 2) << cuts.size() - 2 << " breaks in " << spanMs << " ms of sound";
    const double rms = Rms(h, from, h.samples.size());
    EXPECT_NEAR(rms, kSweepAmplitude / std::sqrt(2.0), 0.25 * kSweepAmplitude / std::sqrt(2.0)) << "sound level";

    // Each picture presented while that sound played against what was heard at that moment.
    std::vector<double> apart;
    for (const Shown& s : p.Pictures()) {
      const double at = static_cast<double>(s.llPresentedAt);
      if (s.llPresentedAt < 0 || at < h.atMs[from] + 300 || at > h.atMs.back()) continue;
      const size_t j = static_cast<size_t>(std::lower_bound(h.atMs.begin(), h.atMs.end(), at) - h.atMs.begin());
      if (j < from) continue;
      // The stretch's own place in the sweep, from the window nearest to j.
      auto o = std::lower_bound(origins.begin(), origins.end(), std::pair<size_t, double>(j, -1e18));
      if (o == origins.end()) --o;
      const double heardMs = o->second + static_cast<double>(j - from) * 1000.0 / h.rate;
      apart.push_back(static_cast<double>(s.info.llTimeMs) - heardMs);
    }
    if (apart.size() < 10) {
      ADD_FAILURE() << "only " << apart.size() << " pictures presented with the sound";
      return start;
    }
    std::sort(apart.begin(), apart.end());
    EXPECT_LT(std::fabs(apart[apart.size() / 2]), 40)
        << "picture minus heard sound, median over " << apart.size() << " pictures";
    return start;
  }

  // Seeks to kSeekTarget and waits for 40 pictures after it; the heard
  // sound from the seek on.
  Heard SeekAndListen(double& seekAt) {
    const size_t before = p.Pictures().size();
    seekAt = static_cast<double>(platform::NowMs());
    EXPECT_TRUE(p.SeekWhenAccepted(kSeekTarget));
    Shown first;
    EXPECT_TRUE(p.WaitPictureAfterSeek(before, first));
    EXPECT_TRUE(p.WaitPresented(p.Presented() + 40)) << "pictures stopped";
    return Listen(seekAt);
  }

  // Inside the group that starts at 6000: decoded from there, heard and shown from here.
  static constexpr int64_t kSeekTarget = 6330;
  Player p;
};

TEST_P(HeardAfter, ASeekPlaysFromTheTargetAndShowsItsPicture) {
  const Reference ref = DecodeReference(SweepMp4());
  ASSERT_GT(ref.luma.size(), 250u);
  const int64_t offset = PictureClockOffset(ref);
  // The first picture shown is the one whose time covers the target.
  const int targetPicture = static_cast<int>((kSeekTarget - offset - kFrameMs / 2 + kFrameMs - 1) / kFrameMs);
  double seekAt = 0;
  const Heard h = SeekAndListen(seekAt);
  if (HasFailure()) return;
  // What comes first is judged by NothingFromBeforeTheTargetIsHeard: here the
  // target's sound is judged from where it starts, and must start soon.
  const std::vector<Place> places = Places(h, 0, std::min(h.samples.size(), static_cast<size_t>(h.rate)));
  size_t from = 0;
  bool found = false;
  for (const Place& pl : places) {
    // The window's middle is 40 ms in: a window starting at the target or just after it.
    if (pl.mediaMs >= kSeekTarget + 40 - 10 && pl.mediaMs < kSeekTarget + 40 + 30) {
      from = pl.sample;
      found = true;
      break;
    }
  }
  ASSERT_TRUE(found) << "the target's sound never came" << [&] {
    std::string out;
    for (size_t i = 0; i < places.size() && i < 12; ++i) {
      out += "\n  at " + std::to_string(places[i].sample * 1000 / static_cast<size_t>(h.rate)) + " ms: " +
             std::to_string(static_cast<int>(places[i].mediaMs)) + " ms into the sweep";
    }
    return out;
  }();
  ExpectUnbrokenInSync(h, from, static_cast<double>(kSeekTarget));

  // The pictures presented after the seek, as FFmpeg decodes the file: the
  // target's first, then each following one once, in order.
  std::vector<int> shown;
  for (const output::Presentation& pr : p.Target().Presentations()) {
    if (static_cast<double>(pr.llTimeMs) < seekAt) continue;
    const auto [index, diff] = Identify(ref, pr);
    ASSERT_GE(index, 0) << "picture size";
    EXPECT_LT(diff, 2.0) << "picture " << index << " differs from FFmpeg's decode";
    if (index < 150) continue;  // still from before the seek
    shown.push_back(index);
  }
  ASSERT_GE(shown.size(), 20u);
  EXPECT_EQ(shown.front(), targetPicture) << "the first picture after the seek";
  int skipped = 0;
  for (size_t i = 1; i < shown.size(); ++i) {
    ASSERT_GT(shown[i], shown[i - 1]) << "picture shown again or out of order at " << i;
    skipped += shown[i] - shown[i - 1] - 1;
  }
  // A loaded machine skips late pictures; a clock gone wrong skips most.
  EXPECT_LE(skipped, static_cast<int>(shown.size()) / 4);
}

// Two ways sound from before a seek's target came to be heard first: a write
// waiting for room in the sound output when the seek reset it went on into
// the emptied output (20 to 64 ms of the old place, on most seeks); and the
// sound between the key frame and the target was played when the picture at
// the target was shown before the audio thread had cut it (about one seek in
// eight into a container, up to the 330 ms from the key frame).
TEST_P(HeardAfter, NothingFromBeforeTheTargetIsHeard) {
  double seekAt = 0;
  const Heard h = SeekAndListen(seekAt);
  if (HasFailure()) return;
  const std::vector<Place> places = Places(h, 0, std::min(h.samples.size(), static_cast<size_t>(h.rate)));
  ASSERT_FALSE(places.empty());
  EXPECT_NEAR(places.front().mediaMs - 40, static_cast<double>(kSeekTarget), 30) << "the first sound after the seek";
}

TEST_P(HeardAfter, APauseStopsTheSoundAndTheResumeGoesOnFromThere) {
  ASSERT_TRUE(p.WaitPresented(50));
  const double pausedAt = static_cast<double>(platform::NowMs());
  p.Engine().Pause();
  ASSERT_TRUE(WaitQuiet(300)) << "the sound goes on in the pause";
  const Heard before = Listen(0);
  ASSERT_FALSE(before.samples.empty());
  EXPECT_LT(before.atMs.back() - pausedAt, kTailMs) << "sound heard after the pause";
  // Where the sound stopped: the media time of the last heard sample.
  const size_t lastStart = before.breaks.empty() ? 0 : before.breaks.back();
  const std::vector<Place> places = Places(before, lastStart, before.samples.size());
  ASSERT_FALSE(places.empty()) << "the last sound before the pause lasts only "
                               << (before.samples.size() - lastStart) * 1000 / static_cast<size_t>(before.rate) << " ms";
  const double stoppedAt =
      places.back().mediaMs +
      (static_cast<double>(before.samples.size() - places.back().sample) - before.rate * 0.040) * 1000.0 / before.rate;
  // Paused for a while: nothing at all is heard or shown.
  const size_t heardInPause = HeardSamples();
  EXPECT_FALSE(p.WaitPresented(p.Presented() + 1, 700)) << "a picture presented in the pause";
  EXPECT_EQ(HeardSamples(), heardInPause) << "sound heard in the pause";
  const double resumedAt = static_cast<double>(platform::NowMs());
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(p.Presented() + 40)) << "pictures stopped";
  ExpectUnbrokenInSync(Listen(resumedAt), 0, stoppedAt);
}

TEST_P(HeardAfter, FastPlayIsSilentAndNormalSpeedBringsTheSoundBackInStep) {
  p.Engine().SetSpeed(CPlayEngine::kSpeedQuadruple);
  const double fastAt = static_cast<double>(platform::NowMs());
  ASSERT_TRUE(p.WaitPresented(p.Presented() + 60));  // 2.4 s of pictures
  const double normalAt = static_cast<double>(platform::NowMs());
  p.Engine().SetSpeed(CPlayEngine::kSpeedNormal);
  ASSERT_TRUE(p.WaitPresented(p.Presented() + 40)) << "pictures stopped";
  const Heard all = Listen(0);
  for (size_t i = 0; i < all.samples.size(); ++i) {
    if (all.atMs[i] > fastAt + kTailMs && all.atMs[i] < normalAt) {
      ADD_FAILURE() << "sound heard at X4, " << all.atMs[i] - fastAt << " ms after the change";
      break;
    }
  }
  const Heard back = Listen(normalAt);
  ASSERT_FALSE(back.atMs.empty());
  // Back within half a second is the bench's figure; here it must come back
  // at all, and not seconds later, however loaded the machine.
  EXPECT_LT(back.atMs.front() - normalAt, 2000) << "the sound came back late";
  const double start = ExpectUnbrokenInSync(back, 0, std::nullopt);
  EXPECT_GT(start, 3000) << "the sound picks up where the pictures are, not where it was left";
}

// Reviewing footage: pause, seek to the moment, keep the picture. The seek
// shows the target's picture and holds there, silent; the snapshot is that
// picture; Play goes on from it with its sound.
TEST_P(HeardAfter, ASeekWhilePausedShowsTheTargetAndASnapshotKeepsIt) {
  const Reference ref = DecodeReference(SweepMp4());
  ASSERT_GT(ref.luma.size(), 250u);
  const int64_t offset = PictureClockOffset(ref);
  const int targetPicture = static_cast<int>((kSeekTarget - offset - kFrameMs / 2 + kFrameMs - 1) / kFrameMs);
  p.Engine().Pause();
  ASSERT_TRUE(WaitQuiet(300));
  (void)enginetest::WaitStill([&] { return p.Presented(); }, 300);
  const size_t before = p.Pictures().size();
  const size_t heardBefore = HeardSamples();
  ASSERT_TRUE(p.SeekWhenAccepted(kSeekTarget));
  Shown first;
  ASSERT_TRUE(p.WaitPictureAfterSeek(before, first, 5000)) << "nothing shown for a seek while paused";
  const size_t shown = enginetest::WaitStill([&] { return p.Presented(); }, 500);
  EXPECT_FALSE(p.Engine().IsPlaying());
  EXPECT_EQ(HeardSamples(), heardBefore) << "sound heard after a seek while paused";
  const auto presented = p.Target().Presentations();
  ASSERT_EQ(presented.size(), shown);
  const auto [index, diff] = Identify(ref, presented.back());
  EXPECT_EQ(index, targetPicture) << "the picture on the screen after the seek";
  EXPECT_LT(diff, 2.0);
  EXPECT_NEAR(static_cast<double>(p.Engine().GetPosition()), static_cast<double>(first.info.llTimeMs), 1.0);

  // The snapshot is the picture on the screen.
  const std::string jpeg = enginetest::TempDir() + "/paused_seek.jpg";
  ASSERT_TRUE(p.Engine().Snapshot(jpeg)) << "no snapshot while paused";
  const std::vector<uint8_t> luma = JpegLuma(jpeg, ref.width, ref.height);
  ASSERT_FALSE(luma.empty());
  const std::vector<uint8_t> onScreen(presented.back().picture.begin(),
                                      presented.back().picture.begin() + ref.width * ref.height);
  // JPEG's losses keep it some way from any decoded picture: it is judged by
  // which of the file's pictures it is closest to.
  int closest = -1;
  double closestDiff = 1e9;
  for (size_t i = 0; i < ref.luma.size(); ++i) {
    if (const double d = MeanDifference(ref.luma[i], luma); d < closestDiff) {
      closestDiff = d;
      closest = static_cast<int>(i);
    }
  }
  EXPECT_EQ(closest, targetPicture) << "the snapshot is not the picture on the screen";
  EXPECT_LT(MeanDifference(luma, onScreen), 12.0);

  const double resumedAt = static_cast<double>(platform::NowMs());
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(p.Presented() + 40)) << "pictures stopped";
  ExpectUnbrokenInSync(Listen(resumedAt), 0, static_cast<double>(first.info.llTimeMs));
}

// Stepping back from pause shows each picture before the one on the screen,
// exactly, in silence, including across the start of a group of pictures.
TEST_P(HeardAfter, StepBackShowsEachPictureBeforeExactly) {
  const Reference ref = DecodeReference(SweepMp4());
  ASSERT_GT(ref.luma.size(), 250u);
  // Pause just after a key frame (every 2 s), so that the steps cross it.
  ASSERT_TRUE(p.SeekWhenAccepted(4080));
  Shown first;
  ASSERT_TRUE(p.WaitPictureAfterSeek(0, first));
  p.Engine().Pause();
  ASSERT_TRUE(WaitQuiet(300));
  (void)enginetest::WaitStill([&] { return p.Presented(); }, 300);
  const size_t heardBefore = HeardSamples();
  int index = Identify(ref, p.Target().Presentations().back()).first;
  ASSERT_GT(index, 4);
  for (int step = 1; step <= 4; ++step) {
    const size_t before = p.Presented();
    const int64_t end = platform::NowMs() + 5000;
    while (!p.Engine().StepBack() && platform::NowMs() < end) platform::SleepMs(5);
    ASSERT_TRUE(p.WaitPresented(before + 1, 5000)) << "step " << step << " showed nothing";
    (void)enginetest::WaitStill([&] { return p.Presented(); }, 200);
    const auto [now, diff] = Identify(ref, p.Target().Presentations().back());
    EXPECT_EQ(now, index - 1) << "step " << step;
    EXPECT_LT(diff, 2.0);
    index = now;
  }
  EXPECT_FALSE(p.Engine().IsPlaying());
  EXPECT_EQ(HeardSamples(), heardBefore) << "sound heard while stepping back";
}

// Back from slow motion the sound is heard again at once, from where the
// pictures are: the sound decoded ahead before the slow play is not what
// comes next.
TEST_P(HeardAfter, SlowPlayIsSilentAndNormalSpeedBringsTheSoundBackAtOnce) {
  for (const int mode : {CPlayEngine::kSpeedQuarter, CPlayEngine::kSpeedHalf}) {
    SCOPED_TRACE(mode == CPlayEngine::kSpeedQuarter ? "X0.25" : "X0.5");
    p.Engine().SetSpeed(mode);
    ASSERT_TRUE(p.WaitPresented(p.Presented() + 8));  // about a second
    const double normalAt = static_cast<double>(platform::NowMs());
    p.Engine().SetSpeed(CPlayEngine::kSpeedNormal);
    ASSERT_TRUE(p.WaitPresented(p.Presented() + 40)) << "pictures stopped";
    const Heard back = Listen(normalAt);
    ASSERT_FALSE(back.atMs.empty());
    // The sound a seek brings back comes within a tenth of a second here;
    // what was decoded before the slow play lasts a second and more.
    EXPECT_LT(back.atMs.front() - normalAt, 600) << "the sound came back late";
    (void)ExpectUnbrokenInSync(back, 0, std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, HeardAfter, ::testing::ValuesIn(kSources),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
