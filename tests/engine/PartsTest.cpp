// The engine's parts on their own: the clock as a table over a fake wall clock
// and a fake sound head, the seek request under two threads, and the end
// tracker against seeks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "player/engine/Clock.h"
#include "player/engine/Demuxer.h"
#include "player/engine/EndTracker.h"
#include "player/engine/Indexer.h"

namespace {

using engine::Clock;
using engine::kNoTime;

std::atomic<int64_t> g_now{0};
int64_t FakeNow() { return g_now.load(); }

// A sound output whose play head the test sets.
class FakeHead : public engine::ISoundHead {
 public:
  bool GetPlayback(CSoundOut::Playback& out) override {
    out = m_now;
    return true;
  }
  uint32_t Epoch() override { return m_nEpoch; }
  CSoundOut::Playback m_now;
  uint32_t m_nEpoch = 0;
};

// Sound written at played position `played` with `pending` ms still to hear,
// its head at headMs.
CSoundOut::Playback Playing(int64_t played, int64_t pending, int64_t headMs) {
  return CSoundOut::Playback{played, pending, true, headMs};
}

struct ClockCase {
  const char* name;
  // Brings a fresh clock (wall clock at 0, sound attached and silent) into
  // the case's state; may move the wall clock and the sound head.
  std::function<void(Clock&, FakeHead&)> arrange;
  int64_t llExpectedMs;  // kNoTime: not started
  bool bSound;           // read from the heard sound
  bool bRunning;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

void At(int64_t ms) { g_now = ms; }

// Sound of llPtsMs written when nothing was queued, then heard up to headMs.
void SoundHeard(Clock& c, FakeHead& head, int64_t llPtsMs, int64_t headMs) {
  uint32_t epoch = 0;
  head.m_now = Playing(0, 0, 0);
  ASSERT_TRUE(c.BeginSoundWrite(c.Generation(), llPtsMs, epoch));
  head.m_now = Playing(headMs - llPtsMs, 300, headMs);
}

const ClockCase kClockCases[] = {
    {"NotStartedUntilAPictureStartsIt", [](Clock&, FakeHead&) {}, kNoTime, false, true},
    {"RunsFromThePictureThatStartedIt",
     [](Clock& c, FakeHead&) {
       c.StartAt(1000);
       At(40);
     },
     1040, false, true},
    {"RunsFourTimesAsFastAtX4",
     [](Clock& c, FakeHead&) {
       c.StartAt(1000);
       c.SetSpeed(4);
       At(100);
     },
     1400, false, true},
    {"RunsAQuarterAsFastAtX025",
     [](Clock& c, FakeHead&) {
       c.StartAt(1000);
       c.SetSpeed(1);
       At(400);
     },
     1100, false, true},
    // A new speed counts from where the clock stood at the old one, whichever way.
    {"BackToNormalFromX4GoesOnFromWhereItWas",
     [](Clock& c, FakeHead&) {
       c.StartAt(1000);
       c.SetSpeed(4);
       At(100);
       c.SetSpeed(0);
       At(200);
     },
     1500, false, true},
    {"BackToNormalFromX025GoesOnFromWhereItWas",
     [](Clock& c, FakeHead&) {
       c.StartAt(1000);
       c.SetSpeed(1);
       At(400);
       c.SetSpeed(0);
       At(500);
     },
     1200, false, true},
    {"FrozenStandsWhereItWas",
     [](Clock& c, FakeHead&) {
       c.StartAt(1000);
       At(100);
       c.FreezeHere();
       At(900);
     },
     1100, false, false},
    {"ResumedGoesOnFromWhereItStood",
     [](Clock& c, FakeHead&) {
       c.StartAt(1000);
       At(100);
       c.FreezeHere();
       At(900);
       c.Resume();
       At(950);
     },
     1150, false, true},
    {"FrozenAtX4ThenNormalStandsWhereItWas",
     [](Clock& c, FakeHead&) {
       c.StartAt(1000);
       c.SetSpeed(4);
       At(100);
       c.SetSpeed(0);
       c.FreezeHere();
       At(700);
     },
     1400, false, false},
    {"HeardSoundIsTheClock",
     [](Clock& c, FakeHead& h) {
       c.StartAt(1000);
       SoundHeard(c, h, 1000, 1180);
       At(150);
     },
     1180, true, true},
    {"SoundThatStopsLeavesTheClockRunningFromIt",
     [](Clock& c, FakeHead& h) {
       c.StartAt(1000);
       SoundHeard(c, h, 1000, 1180);
       At(150);
       (void)c.Read();
       h.m_now = Playing(480, 0, 1480);  // ran dry
       At(250);
     },
     1280, false, true},
    {"SoundFromBeforeAResyncIsNotTheClock",
     [](Clock& c, FakeHead& h) {
       c.StartAt(1000);
       uint32_t epoch = 0;
       h.m_now = Playing(0, 600, 400);  // 600 ms of old sound still queued
       ASSERT_TRUE(c.BeginSoundWrite(c.Generation(), 1000, epoch));
       h.m_now = Playing(300, 900, 700);  // still playing the old sound
       At(50);
     },
     1050, false, true},
    {"NotHeardAtAnotherSpeed",
     [](Clock& c, FakeHead& h) {
       c.StartAt(1000);
       SoundHeard(c, h, 1000, 1180);
       c.SetSpeed(3);
       At(100);
     },
     1380, false, true},
    {"ASeekWaitsForItsFirstPicture",
     [](Clock& c, FakeHead& h) {
       c.StartAt(1000);
       SoundHeard(c, h, 1000, 1180);
       (void)c.Restart(5000);
     },
     kNoTime, false, true},
};

class ClockTable : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockTable, ReadsAsTheCaseSays) {
  At(0);
  Clock clock(&FakeNow);
  FakeHead head;
  clock.AttachSound(&head);
  GetParam().arrange(clock, head);
  const engine::ClockReading r = clock.Read();
  EXPECT_EQ(r.llMs, GetParam().llExpectedMs);
  if (r.llMs != kNoTime) {
    EXPECT_EQ(r.bSound, GetParam().bSound);
    EXPECT_EQ(r.bRunning, GetParam().bRunning);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClockTable, ::testing::ValuesIn(kClockCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ClockGeneration, SoundOfAnOldGenerationIsNeitherStartedNorWritten) {
  At(0);
  Clock clock(&FakeNow);
  FakeHead head;
  clock.AttachSound(&head);
  const uint32_t old = clock.Generation();
  const uint32_t now = clock.Restart(4000);
  EXPECT_NE(old, now);
  int64_t from = 0;
  EXPECT_FALSE(clock.SoundStart(old, from));
  ASSERT_TRUE(clock.SoundStart(now, from));
  EXPECT_EQ(from, 4000);
  uint32_t epoch = 0;
  head.m_nEpoch = 7;
  EXPECT_FALSE(clock.BeginSoundWrite(old, 3900, epoch));
  EXPECT_TRUE(clock.BeginSoundWrite(now, 4000, epoch));
  EXPECT_EQ(epoch, 7u);
}

// The owner asks for seek after seek while the reading thread takes them:
// the last one asked for is always taken, however the two interleave.
TEST(SeekRequest, TheLastSeekAskedForIsNeverLost) {
  engine::SeekRequest request;
  constexpr int64_t kPairs = 100000;
  std::atomic<int64_t> taken{-1};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      int64_t target = 0;
      if (request.Take(target)) taken = target;
    }
  });
  int64_t lost = -1;
  // With both cores busy each hand-over waits for the scheduler: the pairs are
  // bounded by time as well, so the test ends instead of running into its timeout.
  const auto stopAt = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int64_t i = 0; i < kPairs && lost < 0 && std::chrono::steady_clock::now() < stopAt; ++i) {
    // Two seeks in a row, the second while the first is being taken. A seek
    // lost is never taken; a loaded machine may starve the taker a while.
    request.Post(2 * i);
    request.Post(2 * i + 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
    while (taken != 2 * i + 1) {
      if (std::chrono::steady_clock::now() > until) {
        lost = 2 * i + 1;
        break;
      }
      std::this_thread::yield();
    }
  }
  done = true;
  reader.join();
  EXPECT_EQ(lost, -1) << "seek " << lost << " was reported taken but never carried out";
}

TEST(EndTracker, PostsOnceWhenBothHavePlayedEverything) {
  int posts = 0;
  engine::EndTracker end([&] { ++posts; });
  end.Arm(0, true);
  end.Done(engine::EndTracker::Part::Video, 0);
  EXPECT_EQ(posts, 0);
  end.Done(engine::EndTracker::Part::Sound, 0);
  end.Done(engine::EndTracker::Part::Sound, 0);
  EXPECT_EQ(posts, 1);
  EXPECT_TRUE(end.Ended());
}

TEST(EndTracker, NothingIsPostedBetweenASeekAskedForAndItsEnd) {
  int posts = 0;
  engine::EndTracker end([&] { ++posts; });
  end.Arm(0, true);
  end.Done(engine::EndTracker::Part::Video, 0);
  end.Hold();  // the owner asks for a seek
  end.Done(engine::EndTracker::Part::Sound, 0);
  EXPECT_EQ(posts, 0);
  EXPECT_FALSE(end.Ended());
  end.Arm(1, true);  // carried out: generation 1 plays
  end.Done(engine::EndTracker::Part::Video, 0);
  end.Done(engine::EndTracker::Part::Sound, 0);
  EXPECT_EQ(posts, 0) << "the end of the generation before the seek";
  end.Done(engine::EndTracker::Part::Video, 1);
  end.Done(engine::EndTracker::Part::Sound, 1);
  EXPECT_EQ(posts, 1);
}

TEST(EndTracker, AfterAPostASeekMakesItOld) {
  int posts = 0;
  engine::EndTracker end([&] { ++posts; });
  end.Arm(0, false);
  end.Done(engine::EndTracker::Part::Video, 0);
  ASSERT_EQ(posts, 1);
  end.Hold();
  EXPECT_FALSE(end.Ended()) << "an end posted before the seek no longer holds";
}

TEST(EndTracker, ASeekThatCouldNotBeCarriedOutLetsTheEndThrough) {
  int posts = 0;
  engine::EndTracker end([&] { ++posts; });
  end.Arm(3, true);
  end.Done(engine::EndTracker::Part::Video, 3);
  end.Done(engine::EndTracker::Part::Sound, 3);
  ASSERT_EQ(posts, 1);
  end.Hold();
  end.Arm(3, true);  // the source could not move: generation 3 goes on
  EXPECT_EQ(posts, 1);
  EXPECT_TRUE(end.Ended());
}

// A recording read to its end plays on while it may still be written: until
// its length has stood still for two seconds, first judged by its own time
// of change.
TEST(GrowthWatch, TheEndWaitsUntilTheFileHasStoodStillForTwoSeconds) {
  struct Look {
    int64_t llLength, llAgeMs, llNowMs;
    bool bMayGrow;
  };
  struct Case {
    const char* name;
    std::vector<Look> looks;
  } cases[] = {
      {"finished long ago: ends at once", {{1000, 60'000, 5'000, false}}},
      {"changed just now, then still", {{1000, 100, 5'000, true}, {1000, 1000, 6'000, true}, {1000, 2000, 6'900, false}}},
      {"still growing", {{1000, 0, 5'000, true}, {2000, 0, 6'500, true}, {3000, 0, 8'400, true}, {3000, 0, 10'399, true},
                         {3000, 0, 10'400, false}}},
      {"a time of change in the future (another clock)", {{1000, -5'000, 5'000, true}, {1000, -3'000, 7'000, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::GrowthWatch w;
    for (size_t i = 0; i < c.looks.size(); ++i) {
      const Look& l = c.looks[i];
      EXPECT_EQ(w.MayGrow(l.llLength, l.llAgeMs, l.llNowMs), l.bMayGrow) << "look " << i;
    }
  }
}

// The duration while the index is built: known once the scan has reached the
// end, an estimate from the time per byte before.
TEST(IndexedDuration, EstimatedUntilTheScanReachesTheEnd) {
  struct Case {
    const char* name;
    CPrivateFile::IndexState s;
    int64_t llMs;
    bool bEstimated;
  } cases[] = {
      {"a quarter scanned", {/*indexed*/ 900'000, /*duration*/ 899'000, /*scanned*/ 250, /*file*/ 1000, 10, false},
       3'600'000, true},
      {"at the end", {3'599'000, 3'599'000, 1000, 1000, 10, true}, 3'599'000, false},
      {"at the end of a file that has grown since", {3'599'000, 3'599'000, 1000, 1200, 10, true}, 3'599'000, false},
      {"nothing scanned yet", {0, 0, 0, 1000, 0, false}, 0, true},
      {"scanned to the length last seen", {2'000, 2'000, 1000, 1000, 1, false}, 2'000, false},
      {"a gap in the part scanned", {50'000'000, 50'000'000, 900, 1000, 10, false}, 55'555'555, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const engine::IndexedDuration d = engine::DurationOf(c.s);
    EXPECT_EQ(d.llMs, c.llMs);
    EXPECT_EQ(d.bEstimated, c.bEstimated);
  }
}

}  // namespace
