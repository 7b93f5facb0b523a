// The synchronisation rule as a table: what the next picture and the next
// block of sound wait for, from the clock, their times and the speed.
#include <gtest/gtest.h>

#include "player/engine/PlayEngine.h"
#include "player/engine/SyncRule.h"

namespace {

using engine::ClockReading;
using engine::Delays;
using engine::kNoTime;

// Each row sets either llPicture or llSound and leaves the other at kNoTime, so one rule is tried
// at a time.
struct RuleCase {
  const char* name;
  ClockReading clock;
  int64_t llPicture;
  int64_t llSound;
  int nSpeedMode;
  Delays expected;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// The first flag says that the clock follows heard sound, the second that it is running. Free runs
// without sound; Standing does neither.
constexpr ClockReading Heard(int64_t ms) { return ClockReading{ms, true, true}; }
constexpr ClockReading Free(int64_t ms) { return ClockReading{ms, false, true}; }
constexpr ClockReading Standing(int64_t ms) { return ClockReading{ms, false, false}; }
// Has no time yet but is not standing: the first picture may start it.
constexpr ClockReading NotStarted() { return ClockReading{kNoTime, false, true}; }

// The fields are the two waits, then drop picture, start clock and drop sound. The three helpers
// below leave both waits at 0, as their action is due at once.
constexpr Delays Wait(int64_t video, int64_t audio) { return Delays{video, audio, false, false, false}; }
constexpr Delays DropPicture() { return Delays{0, 0, true, false, false}; }
constexpr Delays StartClock() { return Delays{0, 0, false, true, false}; }
constexpr Delays DropSound() { return Delays{0, 0, false, false, true}; }

// Lateness is judged differently for the two: a picture 80 ms late still goes and one 101 ms late
// is dropped, while sound 150 ms late still plays and is skipped at 201 ms. Waits are media time
// divided by speed, so 40 ms ahead is 160 ms at a quarter speed and 10 ms at X4. Long waits are
// cut to kLongestWaitMs. An audio wait of kNoTime means that no time can be given, because the
// clock has not started or is standing.
const RuleCase kCases[] = {
    // Pictures against the heard sound.
    {"PictureAheadWaitsTheDifference", Heard(1000), 1030, kNoTime, CPlayEngine::kSpeedNormal, Wait(30, 0)},
    {"PictureOnTimeGoesAtOnce", Heard(1000), 1000, kNoTime, CPlayEngine::kSpeedNormal, Wait(0, 0)},
    {"PictureALittleLateGoesAtOnce", Heard(1000), 920, kNoTime, CPlayEngine::kSpeedNormal, Wait(0, 0)},
    {"PictureTooLateIsDropped", Heard(1000), 899, kNoTime, CPlayEngine::kSpeedNormal, DropPicture()},
    {"FarAheadOfSoundWaitsInSteps", Heard(1000), 9000, kNoTime, CPlayEngine::kSpeedNormal,
     Wait(engine::kLongestWaitMs, 0)},
    // Without sound heard the clock is the pictures' own.
    {"FirstPictureStartsTheClock", NotStarted(), 5000, kNoTime, CPlayEngine::kSpeedNormal, StartClock()},
    {"JumpAheadOfAFreeClockIsCrossed", Free(2000), 2000 + engine::kClockJumpMs + 1, kNoTime,
     CPlayEngine::kSpeedNormal, StartClock()},
    {"ShortGapOfAFreeClockIsWaited", Free(2000), 2000 + engine::kClockJumpMs, kNoTime, CPlayEngine::kSpeedNormal,
     Wait(engine::kLongestWaitMs, 0)},
    // Speeds turn media time into wall time.
    {"QuarterSpeedWaitsFourTimesLonger", Free(1000), 1040, kNoTime, CPlayEngine::kSpeedQuarter, Wait(160, 0)},
    {"HalfSpeed", Free(1000), 1040, kNoTime, CPlayEngine::kSpeedHalf, Wait(80, 0)},
    {"DoubleSpeed", Free(1000), 1040, kNoTime, CPlayEngine::kSpeedDouble, Wait(20, 0)},
    {"QuadrupleSpeed", Free(1000), 1040, kNoTime, CPlayEngine::kSpeedQuadruple, Wait(10, 0)},
    // Pictures that cannot keep up with a fast speed set its pace instead of being skipped.
    {"LateAtX4RestartsTheClock", Free(1000), 800, kNoTime, CPlayEngine::kSpeedQuadruple, StartClock()},
    {"LateAtNormalSpeedWithoutSoundIsDropped", Free(1000), 800, kNoTime, CPlayEngine::kSpeedNormal, DropPicture()},
    // Sound that starts (again) waits for the clock; late sound is skipped.
    {"SoundBeforeTheClockStartsWaitsForIt", NotStarted(), kNoTime, 0, CPlayEngine::kSpeedNormal,
     Wait(0, kNoTime)},
    {"LateStartingSoundWaitsForItsTime", Free(1000), kNoTime, 3000, CPlayEngine::kSpeedNormal,
     Wait(0, engine::kLongestWaitMs)},
    {"SoundAheadWaitsTheDifference", Free(1000), kNoTime, 1050, CPlayEngine::kSpeedNormal, Wait(0, 50)},
    {"SoundAtX4FollowsFaster", Free(1000), kNoTime, 1040, CPlayEngine::kSpeedQuadruple, Wait(0, 10)},
    {"SoundALittleLateGoesAtOnce", Free(1000), kNoTime, 850, CPlayEngine::kSpeedNormal, Wait(0, 0)},
    {"SoundTooLateIsSkipped", Free(1000), kNoTime, 799, CPlayEngine::kSpeedNormal, DropSound()},
    {"StandingClockIsWaitedForNotPolled", Standing(1000), kNoTime, 1040, CPlayEngine::kSpeedNormal,
     Wait(0, kNoTime)},
};

class SyncRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(SyncRule, Delays) {
  const RuleCase& c = GetParam();
  // The table holds speed modes as the engine takes them; SpeedOfMode turns them into what the
  // rule works with, so that mapping is tested too.
  const Delays d = engine::ComputeDelays(c.clock, c.llPicture, c.llSound, engine::SpeedOfMode(c.nSpeedMode));
  // Compared field by field, so a failure names the wait or flag that is wrong.
  EXPECT_EQ(d.llVideoMs, c.expected.llVideoMs);
  EXPECT_EQ(d.llAudioMs, c.expected.llAudioMs);
  EXPECT_EQ(d.bDropPicture, c.expected.bDropPicture);
  EXPECT_EQ(d.bStartClock, c.expected.bStartClock);
  EXPECT_EQ(d.bDropSound, c.expected.bDropSound);
}

// The names become parts of test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SyncRule, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
