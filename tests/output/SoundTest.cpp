// The sound output: the five-buffer ring with its counts and waits, bad
// arguments, the clock of the sound being heard, the null device, a real
// sound server (the test command starts one with a null sink) and the volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "player/output/NullSoundLog.h"
#include "player/output/SoundOut.h"
#include "player/output/Volume.h"
#include "tests/output/Pcm.h"

namespace {

using soundtest::Bytes;
using soundtest::Pcm;

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old, m_hadOld = true;
    if (value != nullptr) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    if (m_hadOld) setenv(m_name.c_str(), m_old.c_str(), 1); else unsetenv(m_name.c_str());
  }

 private:
  std::string m_name, m_old;
  bool m_hadOld = false;
};

// The null device, paused or running, as the sound output's device.
struct NullSound {
  explicit NullSound(WAVEFORMATEX fmt, bool paused = false) : wfx(fmt) {
    auto dev = std::make_unique<output::CNullWaveOut>();
    device = dev.get();
    device->SetPaused(paused);
    opened = sound.Open(wfx, std::move(dev));
  }
  WAVEFORMATEX wfx;
  output::CNullWaveOut* device = nullptr;
  CSoundOut sound;
  bool opened = false;
};

TEST(SoundOut, FirstFiveWritesGoOutAtOnceThenTheSixthGivesUpAfterHalfASecond) {
  // A device that never finishes a block, as one paused by the system.
  NullSound s(Pcm(1, 8000), /*paused=*/true);
  ASSERT_TRUE(s.opened);
  std::vector<uint8_t> block(1600);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(s.sound.Write(block.data(), 1600), i);

  const int64_t start = platform::NowMs();
  EXPECT_EQ(s.sound.Write(block.data(), 1600), -1);
  const int64_t waited = platform::NowMs() - start;
  EXPECT_GE(waited, 450) << "ten tests 50 ms apart";
  EXPECT_LT(waited, 5000);
  EXPECT_EQ(s.sound.Write(block.data(), 1600), -1) << "each write gives up again";
  EXPECT_EQ(s.sound.QueuedCount(), 5);

  // The device comes back: the lost blocks stay lost, the ring goes on.
  s.device->SetPaused(false);
  const int n = s.sound.Write(block.data(), 1600);  // waits for buffer 0 (200 ms of sound)
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 5);
}

TEST(SoundOut, SixthWriteWaitsForTheFirstBlockToBePlayed) {
  NullSound s(Pcm(1, 8000));
  ASSERT_TRUE(s.opened);
  std::vector<uint8_t> block(static_cast<size_t>(Bytes(s.wfx, 200)));
  const int64_t start = platform::NowMs();
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(s.sound.Write(block.data(), static_cast<int>(block.size())), i);
  const int n = s.sound.Write(block.data(), static_cast<int>(block.size()));
  const int64_t waited = platform::NowMs() - start;
  EXPECT_GE(waited, 190) << "the first block lasts 200 ms";
  EXPECT_LT(waited, 3000);
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 5);
}

TEST(SoundOut, RefusesBadArguments) {
  CSoundOut closed;
  std::vector<uint8_t> block(CSoundOut::kBufferSize + 1);
  EXPECT_EQ(closed.Write(block.data(), 100), -1) << "not open";

  NullSound s(Pcm(2, 48000));
  ASSERT_TRUE(s.opened);
  struct Case {
    const void* data;
    int length;
  };
  for (const Case c : {Case{nullptr, 100}, Case{block.data(), 0}, Case{block.data(), -4},
                       Case{block.data(), CSoundOut::kBufferSize + 1}}) {
    EXPECT_EQ(s.sound.Write(c.data, c.length), -1) << "length " << c.length;
  }
  EXPECT_EQ(s.sound.Write(block.data(), CSoundOut::kBufferSize), 1) << "a whole buffer is fine";
  EXPECT_FALSE(s.sound.Open(Pcm(2, 48000))) << "already open";
}

TEST(SoundOut, RefusesFormatsThatAreNotSixteenBitPcm) {
  ScopedEnv env("MORVANE_AUDIO", "null");
  auto with = [](auto change) {
    WAVEFORMATEX w = Pcm(2, 44100);
    change(w);
    return w;
  };
  const std::vector<WAVEFORMATEX> bad = {
      with([](WAVEFORMATEX& w) { w.wFormatTag = 3; }),
      with([](WAVEFORMATEX& w) { w.wBitsPerSample = 8; }),
      with([](WAVEFORMATEX& w) { w.nChannels = 0; w.nBlockAlign = 0; w.nAvgBytesPerSec = 0; }),
      with([](WAVEFORMATEX& w) { w.nChannels = 9; w.nBlockAlign = 18; w.nAvgBytesPerSec = 18 * 44100; }),
      with([](WAVEFORMATEX& w) { w.nBlockAlign = 2; }),
      with([](WAVEFORMATEX& w) { w.nAvgBytesPerSec = 1; }),
      with([](WAVEFORMATEX& w) { w.nSamplesPerSec = 0; w.nAvgBytesPerSec = 0; }),
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    CSoundOut sound;
    EXPECT_FALSE(sound.Open(bad[i])) << "case " << i;
  }
  CSoundOut good;
  EXPECT_TRUE(good.Open(Pcm(6, 48000)));
  EXPECT_STREQ(good.DeviceName(), "null");
}

// The time of the sound being heard follows the blocks' stamps at the device's
// pace, and rests at the end of the last block once everything is played.
TEST(SoundOut, PlayHeadIsTheTimeOfTheSoundBeingHeard) {
  NullSound s(Pcm(1, 8000));
  ASSERT_TRUE(s.opened);
  int64_t t = 0;
  EXPECT_FALSE(s.sound.GetPlayHead(t)) << "nothing written yet";
  std::vector<uint8_t> block(static_cast<size_t>(Bytes(s.wfx, 100)));
  const int64_t start = platform::NowMs();
  ASSERT_EQ(s.sound.Write(block.data(), static_cast<int>(block.size()), 5000), 1);
  ASSERT_EQ(s.sound.Write(block.data(), static_cast<int>(block.size()), 5100), 2);
  ASSERT_EQ(s.sound.Write(block.data(), static_cast<int>(block.size())), 3) << "no stamp: follows on at 5200";
  EXPECT_GT(s.sound.GetPendingMs(), 0);
  EXPECT_LE(s.sound.GetPendingMs(), 300);

  int64_t last = 0;
  while (platform::NowMs() - start < 200) {
    ASSERT_TRUE(s.sound.GetPlayHead(t));
    const int64_t elapsed = platform::NowMs() - start;
    EXPECT_GE(t, last) << "never goes back";
    EXPECT_GE(t, 5000);
    EXPECT_LE(t, 5000 + elapsed + 5) << "never ahead of what can have been heard";
    last = t;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(last, 5000) << "it moves";
  // Once the device has reported every block played, however late a loaded
  // machine lets it.
  ASSERT_TRUE(s.sound.DrainedEvent().Wait(5000));
  EXPECT_GE(platform::NowMs() - start, 300 - 5) << "300 ms of sound";
  ASSERT_TRUE(s.sound.GetPlayHead(t));
  EXPECT_EQ(t, 5300) << "all played: the end of the last block";
  EXPECT_EQ(s.sound.GetPendingMs(), 0);
  EXPECT_EQ(s.sound.GetPlayedMs(), 300);
  EXPECT_EQ(s.sound.QueuedCount(), 0);
}

TEST(SoundOut, CloseStopsAtOnceAndTheObjectStaysSafe) {
  NullSound s(Pcm(2, 48000));
  ASSERT_TRUE(s.opened);
  std::vector<uint8_t> block(static_cast<size_t>(Bytes(s.wfx, 500)));
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(s.sound.Write(block.data(), static_cast<int>(block.size())), i);
  const int64_t start = platform::NowMs();
  s.sound.Close();
  const int64_t took = platform::NowMs() - start;
  EXPECT_GE(took, 75) << "80 ms for the last sound";
  EXPECT_LT(took, 2000) << "2.5 s of queued sound is not waited for";
  EXPECT_EQ(s.sound.QueuedCount(), 0) << "the reset reports every block done";
  EXPECT_EQ(s.sound.Write(block.data(), 100), -1);
  int64_t t = 0;
  EXPECT_FALSE(s.sound.GetPlayHead(t));
  // A position poll racing the close reads nothing from the closed device.
  EXPECT_EQ(s.sound.GetPlayedMs(), 0);
  EXPECT_EQ(s.sound.GetPendingMs(), 0);
  s.sound.Close();
}

// A seek drops the queued sound: the blocks come back at once, and a block
// made before the seek never plays after it, whether its write was waiting
// for room when the Reset came or the Reset came between the writer's
// decision and its write. The next block goes out into the emptied ring.
TEST(SoundOut, ResetDropsQueuedSoundAndEveryBlockMadeBeforeIt) {
  struct Case {
    const char* name;
    int queuedFirst;  // blocks queued before the Reset (5: the next write waits for room)
    bool resetFirst;  // the Reset comes before the write begins
  };
  for (const Case c : {Case{"write waiting for room", 5, false}, Case{"write after the decision", 2, true}}) {
    SCOPED_TRACE(c.name);
    NullSound s(Pcm(1, 8000));
    ASSERT_TRUE(s.opened);
    s.sound.Pause(true);  // holds every block; a write waits for room without giving up
    std::vector<uint8_t> block(800);
    for (int i = 1; i <= c.queuedFirst; ++i) ASSERT_EQ(s.sound.Write(block.data(), 800, 100 * i), i);
    const uint32_t epoch = s.sound.Epoch();  // the writer decides to play its block
    int stale = -2;
    if (c.resetFirst) {
      s.sound.Reset();
      stale = s.sound.Write(block.data(), 800, 600, epoch);
    } else {
      std::thread writer([&] { stale = s.sound.Write(block.data(), 800, 600, epoch); });
      // Usually the writer is waiting by now; the outcome is the same either way.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      s.sound.Reset();
      writer.join();
    }
    EXPECT_EQ(stale, 0) << "the block made before the Reset was queued";
    EXPECT_EQ(s.sound.QueuedCount(), 0);
    EXPECT_TRUE(s.sound.DrainedEvent().IsSet());

    EXPECT_EQ(s.sound.Write(block.data(), 800, 2000), 1) << "the next block goes out";
    EXPECT_EQ(s.sound.GetPendingMs(), 50);  // the one block of 50 ms, held by the paused output
  }
}

// The null device can keep what it played, for tests that listen to the
// engine: every sample once, in order, split where the sound stopped, each
// stretch stamped with when it was heard.
TEST(NullDevice, KeepsWhatWasHeardAndWhen) {
  output::KeepNullSound(true);
  NullSound s(Pcm(1, 8000));
  ASSERT_TRUE(s.opened);
  // Blocks whose samples count on from one to the next: 100, 100 and 200 ms.
  std::vector<int16_t> written;
  auto write = [&](int ms) {
    std::vector<int16_t> block(static_cast<size_t>(8 * ms));
    for (auto& v : block) v = static_cast<int16_t>(written.size() + (&v - block.data()) + 1);
    written.insert(written.end(), block.begin(), block.end());
    return s.sound.Write(block.data(), static_cast<int>(block.size() * 2));
  };
  const double start = static_cast<double>(platform::NowMs());
  ASSERT_EQ(write(100), 1);
  ASSERT_EQ(write(100), 2);
  ASSERT_TRUE(s.sound.DrainedEvent().Wait(5000));
  // Paused in the middle of a block, and resumed: two stretches, nothing lost or repeated.
  ASSERT_EQ(write(200), 1);
  const int64_t deadline = platform::NowMs() + 10000;
  while (s.sound.GetPlayedMs() < 250 && platform::NowMs() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  s.device->SetPaused(true);
  const double pausedAt = static_cast<double>(platform::NowMs());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double resumedAt = static_cast<double>(platform::NowMs());
  s.device->SetPaused(false);
  ASSERT_TRUE(s.sound.DrainedEvent().Wait(5000));
  // Reset 100 ms into a block of 500: only what was heard of it is kept.
  ASSERT_EQ(write(500), 1);
  while (s.sound.GetPlayedMs() < 500 && platform::NowMs() < deadline + 10000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  s.sound.Reset();
  const double resetAt = static_cast<double>(platform::NowMs());

  const auto heard = output::NullSoundHeard();
  output::KeepNullSound(false);
  ASSERT_EQ(heard.size(), 4u) << "played out, paused, resumed and run dry, reset";
  std::vector<int16_t> all;
  for (const auto& h : heard) {
    EXPECT_EQ(h.nRate, 8000);
    EXPECT_EQ(h.nChannels, 1);
    all.insert(all.end(), h.samples.begin(), h.samples.end());
  }
  ASSERT_LT(all.size(), written.size()) << "the reset block was not heard to its end";
  EXPECT_TRUE(std::equal(all.begin(), all.end(), written.begin())) << "every sample heard once, in order";
  EXPECT_EQ(heard[0].Frames(), 1600);
  EXPECT_NEAR(heard[0].dStartMs, start, 50);
  EXPECT_NEAR(heard[1].EndMs(), pausedAt, 30) << "the sound stops with the pause";
  EXPECT_NEAR(heard[2].dStartMs, resumedAt, 30) << "and goes on with the resume";
  EXPECT_EQ(heard[1].Frames() + heard[2].Frames(), 1600);
  EXPECT_GE(heard[3].Frames(), 800) << "at least the 100 ms played before the reset";
  EXPECT_NEAR(heard[3].EndMs(), resetAt, 30) << "the sound stops with the reset";
}

TEST(SoundOut, DestroyedWhilePlaying) {
  NullSound s(Pcm(1, 8000));
  ASSERT_TRUE(s.opened);
  std::vector<uint8_t> block(800);
  for (int i = 0; i < 5; ++i) s.sound.Write(block.data(), 800);
}

TEST(SoundOut, NullDeviceWhenAskedOrWhenNoServerAnswers) {
  {
    ScopedEnv env("MORVANE_AUDIO", "null");
    CSoundOut sound;
    ASSERT_TRUE(sound.Open(Pcm(2, 44100)));
    EXPECT_STREQ(sound.DeviceName(), "null");
    EXPECT_EQ(GetMasterVolume(), 0u) << "no server used: a machine without a mixer";
    EXPECT_FALSE(SetMasterVolume(1000));
    EXPECT_EQ(GetMasterMute(), -1);
    EXPECT_FALSE(SetMasterMute(true));
  }
  {
    ScopedEnv audio("MORVANE_AUDIO", nullptr);
    ScopedEnv server("PULSE_SERVER", "unix:/nonexistent/morvane-no-server");
    CSoundOut sound;
    ASSERT_TRUE(sound.Open(Pcm(2, 44100)));
    EXPECT_STREQ(sound.DeviceName(), "null");
    std::vector<uint8_t> block(4410);
    EXPECT_EQ(sound.Write(block.data(), 4410), 1);
    EXPECT_EQ(GetMasterVolume(), 0u);
    EXPECT_FALSE(SetMasterVolume(1000));
  }
}

// Needs the sound server the test command starts (a null sink).
class PulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (output::NullAudioForced()) GTEST_SKIP() << "MORVANE_AUDIO=null";
    output::CMixer mixer;
    if (!mixer.Open()) GTEST_SKIP() << "no sound server; run through the test command, which starts one";
  }
};

// Blocks of 100 ms and of the length the engine writes (300 ms): each comes
// back once it has been heard, neither before (the server holds more than a
// block) nor so late that the writer waiting for it gives up and loses a block.
TEST_F(PulseTest, BlocksComeBackWhenTheyHaveBeenPlayed) {
  for (const int64_t blockMs : {int64_t{100}, int64_t{300}}) {
    SCOPED_TRACE(blockMs);
    CSoundOut sound;
    const WAVEFORMATEX wfx = Pcm(2, 48000);
    ASSERT_TRUE(sound.Open(wfx));
    ASSERT_STREQ(sound.DeviceName(), "pulse");
    std::vector<uint8_t> block(static_cast<size_t>(Bytes(wfx, blockMs)), 0);
    const int64_t start = platform::NowMs();
    std::vector<int64_t> returned;
    for (int i = 0; i < 12; ++i) {
      const int n = sound.Write(block.data(), static_cast<int>(block.size()), blockMs * i);
      ASSERT_GT(n, 0) << "write " << i;
      returned.push_back(platform::NowMs() - start);
    }
    // Writes 6 to 12 each wait for a block to be heard: a block taken by the
    // server but not yet played must not count as done.
    EXPECT_GE(returned[5], blockMs * 8 / 10) << "block 1 lasts " << blockMs << " ms";
    const double mean = static_cast<double>(returned[11] - returned[5]) / 6.0;
    EXPECT_GE(mean, 0.7 * static_cast<double>(blockMs));
    EXPECT_LE(mean, 2.5 * static_cast<double>(blockMs));
    EXPECT_GE(returned[11], blockMs * 6) << "write 12 waits for block 7";

    int64_t head = 0;
    ASSERT_TRUE(sound.GetPlayHead(head));
    const int64_t elapsed = platform::NowMs() - start;
    EXPECT_LE(head, elapsed + 30) << "not ahead of the sound that can have been heard";
    EXPECT_GE(head, elapsed - 400) << "not far behind it either";
    EXPECT_LE(sound.GetPendingMs(), blockMs * 5 + 20);
    sound.Close();
  }
}

// The sound after a reset (the engine's speed change) starts once the old
// sound has stopped: a reset while the server is playing, a second of nothing
// (the stream runs dry), then one block. Its play head starts at the block's
// time and moves with the clock: never ahead of what can have been heard by
// then, nor standing still while it plays.
TEST_F(PulseTest, AfterAResetAndASilenceThePlayHeadFollowsTheNextSound) {
  CSoundOut sound;
  const WAVEFORMATEX wfx = Pcm(2, 48000);
  ASSERT_TRUE(sound.Open(wfx));
  std::vector<uint8_t> block(static_cast<size_t>(Bytes(wfx, 300)), 0);
  for (int i = 0; i < 5; ++i) ASSERT_GT(sound.Write(block.data(), static_cast<int>(block.size()), 300 * i), 0);
  int64_t head = 0;
  const int64_t waitEnd = platform::NowMs() + 5000;
  while (!(sound.GetPlayHead(head) && head >= 400) && platform::NowMs() < waitEnd) platform::SleepMs(5);
  ASSERT_GE(head, 400) << "the first sound never played";

  sound.Reset();
  platform::SleepMs(1000);
  constexpr int64_t kPts = 10000;
  const int64_t written = platform::NowMs();
  ASSERT_GT(sound.Write(block.data(), static_cast<int>(block.size()), kPts), 0);
  int64_t last = kPts;
  int64_t lastMoved = written;
  int64_t longestStill = 0;
  for (int64_t now = written; now - written < 250; now = platform::NowMs()) {
    ASSERT_TRUE(sound.GetPlayHead(head));
    const int64_t elapsed = platform::NowMs() - written;
    EXPECT_GE(head, kPts) << "at " << elapsed << " ms";
    EXPECT_LE(head - kPts, elapsed + 30) << "ahead of the sound heard, at " << elapsed << " ms";
    if (head != last) {
      longestStill = std::max(longestStill, now - lastMoved);
      last = head;
      lastMoved = now;
    }
    platform::SleepMs(5);
  }
  EXPECT_GT(last, kPts + 100) << "the play head stood still";
  EXPECT_LT(longestStill, 100) << "the play head stood still for a while";
}

// From the first blocks written, the play head follows the sound heard: it
// neither waits for a block's end to start moving nor runs ahead, at the
// recordings' 8 kHz mono as at 48 kHz stereo.
TEST_F(PulseTest, PlayHeadMovesFromTheFirstSound) {
  for (const WAVEFORMATEX wfx : {Pcm(1, 8000), Pcm(2, 48000)}) {
    SCOPED_TRACE(wfx.nSamplesPerSec);
    CSoundOut sound;
    ASSERT_TRUE(sound.Open(wfx));
    std::vector<uint8_t> block(static_cast<size_t>(Bytes(wfx, 300)), 0);
    const int64_t start = platform::NowMs();
    for (int i = 0; i < 5; ++i) ASSERT_GT(sound.Write(block.data(), static_cast<int>(block.size()), 300 * i), 0);
    for (int64_t elapsed = 0; elapsed < 700; elapsed = platform::NowMs() - start) {
      int64_t head = 0;
      if (sound.GetPlayHead(head)) {
        const int64_t now = platform::NowMs() - start;
        EXPECT_LE(head, now + 30) << "ahead of the sound heard, at " << now << " ms";
        if (now >= 100) {
          EXPECT_GE(head, now - 100) << "behind the sound heard, at " << now << " ms";
        }
      } else {
        EXPECT_LT(elapsed, 100) << "no play head";
      }
      platform::SleepMs(5);
    }
  }
}

// The two channels' volumes of the default sink, from the server's own tool.
bool SinkChannels(long& left, long& right) {
  FILE* f = popen("pactl get-sink-volume @DEFAULT_SINK@ 2>/dev/null", "r");
  if (f == nullptr) return false;
  char line[512] = {};
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  pclose(f);
  return read && std::sscanf(line, "Volume: front-left: %ld / %*s / %*s %*s front-right: %ld", &left, &right) == 2;
}

TEST_F(PulseTest, MuteAndUnmuteKeepTheBalance) {
  const uint32_t original = GetMasterVolume();
  if (std::system("pactl set-sink-volume @DEFAULT_SINK@ 30% 60% >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "the sound server's tool cannot set the balance";
  }
  long left = 0;
  long right = 0;
  ASSERT_TRUE(SinkChannels(left, right));
  ASSERT_LT(left, right);
  ASSERT_TRUE(SetMasterVolume(0));
  ASSERT_TRUE(SetMasterVolume(40000));
  ASSERT_TRUE(SinkChannels(left, right));
  EXPECT_NEAR(static_cast<double>(left) / static_cast<double>(right), 0.5, 0.02) << left << " / " << right;
  EXPECT_EQ(GetMasterVolume(), 40000u);
  SetMasterVolume(original);
}

TEST_F(PulseTest, VolumeIsSetAndReadBack) {
  const uint32_t original = GetMasterVolume();
  ASSERT_NE(original, output::kVolumeReadError);
  for (const uint32_t v : {0u, 65535u, 32768u, 12345u, 1u}) {
    ASSERT_TRUE(SetMasterVolume(v)) << v;
    EXPECT_EQ(GetMasterVolume(), v);
  }
  // Mute and unmute as the panel does: 0, then the remembered value.
  ASSERT_TRUE(SetMasterVolume(0));
  ASSERT_TRUE(SetMasterVolume(40000));
  EXPECT_EQ(GetMasterVolume(), 40000u);
  ASSERT_TRUE(SetMasterVolume(100000));
  EXPECT_EQ(GetMasterVolume(), 65535u) << "values above the range count as full volume";
  SetMasterVolume(original);
}

// The sink's mute switch as the server's own tool reads it: 1, 0, or -1.
int SinkMuted() {
  FILE* f = popen("pactl get-sink-mute @DEFAULT_SINK@ 2>/dev/null", "r");
  if (f == nullptr) return -1;
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  pclose(f);
  if (!read) return -1;
  const std::string text(line);
  if (text.find("yes") != std::string::npos) return 1;
  if (text.find("no") != std::string::npos) return 0;
  return -1;
}

// Mute is the sink's switch: the level stays where it was, for the player and
// for every other program that reads it.
TEST_F(PulseTest, MuteIsTheSinksSwitchAndKeepsTheLevel) {
  const uint32_t original = GetMasterVolume();
  const int originalMute = GetMasterMute();
  ASSERT_NE(originalMute, -1);
  ASSERT_TRUE(SetMasterVolume(30000));
  for (const bool muted : {true, false, true}) {
    ASSERT_TRUE(SetMasterMute(muted));
    EXPECT_EQ(SinkMuted(), muted ? 1 : 0);
    EXPECT_EQ(GetMasterMute(), muted ? 1 : 0);
    EXPECT_EQ(GetMasterVolume(), 30000u) << "the level is kept";
  }
  // Muted from outside the player: read as it is.
  ASSERT_EQ(std::system("pactl set-sink-mute @DEFAULT_SINK@ 0 >/dev/null 2>&1"), 0);
  EXPECT_EQ(GetMasterMute(), 0);
  SetMasterMute(originalMute == 1);
  SetMasterVolume(original);
}

}  // namespace
