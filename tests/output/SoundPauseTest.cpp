// Pausing the sound output: silent at once, nothing lost, and it plays on from
// the sample where it stopped; on the null device and on a real sound server
// (the test command starts one with a null sink).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "player/output/SoundOut.h"
#include "player/output/Volume.h"
#include "tests/output/Pcm.h"

namespace {

using soundtest::Bytes;
using soundtest::Pcm;

// Opens the output on the named device; skips when it is not there.
//
// What a paused output must not do is judged against a second output that
// runs meanwhile: the checks come once it has done what the paused one would
// have done if it ran (played its sound out, given up a write), however slow
// the machine is that day.
class SoundPause : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const bool pulse = std::string(GetParam()) == "pulse";
    if (pulse) {
      if (output::NullAudioForced()) GTEST_SKIP() << "MORVANE_AUDIO=null";
      output::CMixer mixer;
      if (!mixer.Open()) GTEST_SKIP() << "no sound server; run through the test command, which starts one";
    }
    OpenOnTheDevice(sound);
  }
  void OpenOnTheDevice(CSoundOut& out) {
    if (std::string(GetParam()) == "pulse") {
      ASSERT_TRUE(out.Open(wfx));
      ASSERT_STREQ(out.DeviceName(), "pulse");
    } else {
      ASSERT_TRUE(out.Open(wfx, std::make_unique<output::CNullWaveOut>()));
    }
  }
  // Plays the blocks on a second output of the same device, to their end.
  void PlayAlongside(const std::vector<uint8_t>& block, int count) {
    CSoundOut reference;
    OpenOnTheDevice(reference);
    for (int i = 0; i < count; ++i) ASSERT_GT(reference.Write(block.data(), static_cast<int>(block.size()), 0), 0);
    ASSERT_TRUE(reference.DrainedEvent().Wait(10000)) << "the reference never played its sound";
  }

  // Waits until the play head reaches llMs.
  bool WaitHead(int64_t llMs, int64_t timeoutMs = 5000) {
    const int64_t end = platform::NowMs() + timeoutMs;
    int64_t head = 0;
    while (platform::NowMs() < end) {
      if (sound.GetPlayHead(head) && head >= llMs) return true;
      platform::SleepMs(5);
    }
    return false;
  }

  const WAVEFORMATEX wfx = Pcm(2, 48000);
  CSoundOut sound;
};

TEST_P(SoundPause, HoldsThePlayHeadAndTheQueueThenPlaysOnFromThere) {
  std::vector<uint8_t> block(static_cast<size_t>(Bytes(wfx, 100)), 0);
  for (int i = 0; i < 4; ++i) ASSERT_GT(sound.Write(block.data(), static_cast<int>(block.size()), 100 * i), 0);
  ASSERT_TRUE(WaitHead(120)) << "the sound never started";

  sound.Pause(true);
  EXPECT_TRUE(sound.IsPaused());
  int64_t atPause = 0;
  ASSERT_TRUE(sound.GetPlayHead(atPause));
  const int queued = sound.QueuedCount();
  PlayAlongside(block, 4);  // all that was queued, and more than what was left
  int64_t later = 0;
  ASSERT_TRUE(sound.GetPlayHead(later));
  EXPECT_LE(later - atPause, 15) << "the device played on while paused";
  EXPECT_EQ(sound.QueuedCount(), queued) << "blocks came back done while paused";
  EXPECT_FALSE(sound.DrainedEvent().IsSet());

  CSoundOut::Playback paused;
  ASSERT_TRUE(sound.GetPlayback(paused));
  sound.Pause(false);
  ASSERT_TRUE(sound.DrainedEvent().Wait(5000)) << "the queue was not played after the resume";
  // What was left at the pause is played now: the device plays out exactly
  // the rest of the queue, nothing skipped, and the play head ends at its end.
  CSoundOut::Playback done;
  ASSERT_TRUE(sound.GetPlayback(done));
  EXPECT_NEAR(static_cast<double>(done.llPlayedMs - paused.llPlayedMs), static_cast<double>(400 - later), 2.0)
      << "sound left at the pause was not played after it";
  ASSERT_TRUE(done.bHead);
  EXPECT_EQ(done.llHeadMs, 400);
}

TEST_P(SoundPause, AWriteWaitingForRoomWaitsOutThePause) {
  std::vector<uint8_t> block(static_cast<size_t>(Bytes(wfx, 40)), 0);
  sound.Pause(true);
  for (int i = 0; i < CSoundOut::kBufferCount; ++i) {
    ASSERT_EQ(sound.Write(block.data(), static_cast<int>(block.size()), 40 * i), i + 1);
  }
  std::atomic<int> result{0};
  std::atomic<bool> returned{false};
  std::thread writer([&] {
    result = sound.Write(block.data(), static_cast<int>(block.size()), 40 * CSoundOut::kBufferCount);
    returned = true;
  });
  {
    // The same write, begun later, to a device that keeps its blocks while
    // its output thinks it runs: it gives up, as it should there.
    auto held = std::make_unique<output::CNullWaveOut>();
    held->SetPaused(true);
    CSoundOut running;
    ASSERT_TRUE(running.Open(wfx, std::move(held)));
    for (int i = 0; i < CSoundOut::kBufferCount; ++i) {
      ASSERT_EQ(running.Write(block.data(), static_cast<int>(block.size()), 40 * i), i + 1);
    }
    ASSERT_EQ(running.Write(block.data(), static_cast<int>(block.size()), 40 * CSoundOut::kBufferCount), -1);
  }
  EXPECT_FALSE(returned) << "the write gave up while the device was paused";
  sound.Pause(false);
  writer.join();
  EXPECT_GT(result, 0) << "the block was lost";
}

TEST_P(SoundPause, ResetWhilePausedDropsTheQueueAndTheNextSoundPlaysAfterTheResume) {
  std::vector<uint8_t> block(static_cast<size_t>(Bytes(wfx, 100)), 0);
  for (int i = 0; i < 3; ++i) ASSERT_GT(sound.Write(block.data(), static_cast<int>(block.size()), 100 * i), 0);
  sound.Pause(true);
  sound.Reset();  // a seek while paused
  EXPECT_EQ(sound.QueuedCount(), 0);
  EXPECT_LE(sound.GetPendingMs(), 0);
  ASSERT_GT(sound.Write(block.data(), static_cast<int>(block.size()), 5000), 0);
  PlayAlongside(block, 1);
  int64_t head = 0;
  ASSERT_TRUE(sound.GetPlayHead(head));
  EXPECT_LE(head, 5000 + 15) << "the new sound played while paused";
  sound.Pause(false);
  EXPECT_TRUE(WaitHead(5090)) << "the new sound was not played after the resume";
  EXPECT_TRUE(sound.DrainedEvent().Wait(5000));
}

INSTANTIATE_TEST_SUITE_P(Devices, SoundPause, ::testing::Values("null", "pulse"),
                         [](const auto& param) { return std::string(param.param); });

}  // namespace
