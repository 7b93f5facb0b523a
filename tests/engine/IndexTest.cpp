// A recording plays from its first records while its index is built behind
// playback: over a slow share the first picture does not wait for the whole
// file, a seek beyond the part indexed waits for the index and lands where
// it was asked to, Stop does not wait for the index, and a recording still
// being written grows in duration as it plays.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "recording/PrivateFile.h"
#include "tests/engine/EngineHarness.h"
#include "tests/engine/EngineMedia.h"

extern char** environ;

using enginetest::Player;
using enginetest::Shown;

namespace {

// A share that gives each block of the index's size slowly; the small reads
// of single records pass at once, as a share's read-ahead serves them.
constexpr size_t kBlockBytes = 256 * 1024;
constexpr int kBlockDelayMs = 400;
std::atomic<int> g_blocksRead{0};
void SlowBlocks(size_t bytes) {
  if (bytes < kBlockBytes / 2) return;
  ++g_blocksRead;
  std::this_thread::sleep_for(std::chrono::milliseconds(kBlockDelayMs));
}

// Two minutes at 25 pictures a second, a key frame a second: about 9 blocks.
synth::SyntheticOptions TwoMinutes() {
  auto o = enginetest::SmallRecording(120.0);
  o.fast = true;
  o.fastStretchSeconds = 2;
  return o;
}
constexpr int64_t kTwoMinutesMs = 120'000;

class SlowShare : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = enginetest::Recording("rec_120s_fast.avi", TwoMinutes());
    g_blocksRead = 0;
    CPrivateFile::SetReadHookForTesting(SlowBlocks);
  }
  void TearDown() override { CPrivateFile::SetReadHookForTesting(nullptr); }

  static int64_t Blocks(const std::string& path) {
    return static_cast<int64_t>((std::filesystem::file_size(path) + kBlockBytes - 1) / kBlockBytes);
  }
  // The first picture shown after a seek, from index `from` of the pictures.
  static bool FirstAfterSeek(Player& p, size_t from, Shown& out) { return p.WaitPictureAfterSeek(from, out, 30000); }

  std::string m_path;
};

TEST_F(SlowShare, TheFirstPictureComesBeforeTheIndexAndTheDurationGrowsToTheWhole) {
  Player p;
  ASSERT_TRUE(p.Open(m_path));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(1));
  const int atFirstPicture = g_blocksRead;
  // The first records only (one or two blocks); a loaded machine slow to
  // show the first picture lets the index begin meanwhile, a block at a time.
  EXPECT_LE(atFirstPicture, 2) << "blocks read before the first picture, of " << Blocks(m_path);
  EXPECT_TRUE(p.Engine().IsDurationEstimated());
  // The estimate, and then the index, cover the file.
  const int64_t end = platform::NowMs() + 30000;
  while (p.Engine().IsDurationEstimated() && platform::NowMs() < end) platform::SleepMs(50);
  EXPECT_FALSE(p.Engine().IsDurationEstimated());
  CPrivateFile whole;
  ASSERT_TRUE(whole.OpenRecord(m_path));
  EXPECT_EQ(p.Engine().GetDuration(), whole.m_llDuration);
  EXPECT_GE(whole.m_llDuration, kTwoMinutesMs - 100);
  EXPECT_GE(g_blocksRead, Blocks(m_path)) << "the whole file was indexed";
  p.StopAndDelete();
}

TEST_F(SlowShare, ASeekBeyondTheIndexedPartWaitsAndLandsOnItsTarget) {
  Player p;
  ASSERT_TRUE(p.Open(m_path));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(1));
  const size_t before = p.Pictures().size();
  constexpr int64_t kTarget = 100'040;  // a picture's own time: 25 a second
  ASSERT_TRUE(p.SeekWhenAccepted(kTarget));
  // The status bar's progress: the index is far from the target.
  bool bProgress = false;
  int nPercent = -1;
  const int64_t end = platform::NowMs() + 30000;
  while (!bProgress && platform::NowMs() < end && p.Engine().GetCounters().nSeeksPerformed == 0) {
    bProgress = p.Engine().IndexWaitPercent(nPercent);
    platform::SleepMs(20);
  }
  EXPECT_TRUE(bProgress) << "no progress while the seek waited";
  EXPECT_GE(nPercent, 0);
  EXPECT_LT(nPercent, 100);
  Shown first;
  ASSERT_TRUE(FirstAfterSeek(p, before, first));
  EXPECT_EQ(first.info.llTimeMs, kTarget);
  EXPECT_GE(p.Engine().GetPosition(), static_cast<uint32_t>(kTarget));
  EXPECT_FALSE(p.Engine().IndexWaitPercent(nPercent)) << "the progress ends with the wait";
  p.StopAndDelete();
}

TEST_F(SlowShare, ALaterSeekReplacesOneWaitingForTheIndex) {
  Player p;
  ASSERT_TRUE(p.Open(m_path));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(1));
  const size_t before = p.Pictures().size();
  ASSERT_TRUE(p.SeekWhenAccepted(110'000));
  platform::SleepMs(300);
  ASSERT_EQ(p.Engine().GetCounters().nSeeksPerformed, 0) << "the first seek should still wait";
  ASSERT_TRUE(p.Engine().Seek(1'000));
  Shown first;
  ASSERT_TRUE(FirstAfterSeek(p, before, first));
  EXPECT_EQ(first.info.llTimeMs, 1'000);
  EXPECT_EQ(p.Engine().GetCounters().nSeeksPerformed, 1);
  // Nothing from the replaced seek turns up later.
  platform::SleepMs(500);
  for (const Shown& s : p.Pictures()) EXPECT_LT(s.info.llTimeMs, 100'000);
  p.StopAndDelete();
}

TEST_F(SlowShare, StopDuringIndexingReturnsAtOnce) {
  // Generous for a loaded machine, far below the index's seconds; the 200 ms
  // target itself is measured by the benches.
  constexpr int64_t kStopLimitMs = 1500;
  for (const bool bSeekWaiting : {false, true}) {
    SCOPED_TRACE(bSeekWaiting ? "a seek waiting for the index" : "playing");
    Player p;
    ASSERT_TRUE(p.Open(m_path));
    ASSERT_TRUE(p.Engine().Play());
    ASSERT_TRUE(p.WaitPresented(1));
    if (bSeekWaiting) {
      ASSERT_TRUE(p.SeekWhenAccepted(100'000));
    }
    platform::SleepMs(300);
    ASSERT_TRUE(p.Engine().IsDurationEstimated()) << "the index should still be at work";
    const int64_t t = platform::NowMs();
    EXPECT_TRUE(p.Engine().Stop());
    EXPECT_LT(platform::NowMs() - t, kStopLimitMs);
    EXPECT_FALSE(p.Engine().IsRunning());
    p.DeleteWithoutStop();
  }
}

// A recorder writing the current recording while it is played: recwrite at
// real time, a separate process as a camera's recorder is.
class Recorder {
 public:
  bool Start(const std::string& out, double seconds) {
    const std::string exe = std::string(MV_BIN_DIR) + "/recwrite";
    const std::string secs = std::to_string(seconds);
    std::vector<std::string> args = {exe,      "--synthetic", "--seconds", secs, "--size", "320x240",
                                     "--gop",  "25",          "--pace",    "1",  "--out",  out};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return posix_spawn(&m_pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
  }
  // True when it finished writing well.
  bool Wait() {
    int status = 0;
    if (m_pid <= 0 || waitpid(m_pid, &status, 0) != m_pid) return false;
    m_pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  ~Recorder() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }

 private:
  pid_t m_pid = -1;
};

TEST(GrowingRecording, DurationGrowsTheNewPartCanBeSoughtAndTheEndWaitsForTheWriter) {
  const std::string path = enginetest::TempDir() + "/growing.avi";
  Recorder rec;
  ASSERT_TRUE(rec.Start(path, 8.0));
  // Open once the recorder has written its first second.
  const int64_t giveUp = platform::NowMs() + 20000;
  std::error_code ec;
  while ((std::filesystem::file_size(path, ec) < 20'000 || ec) && platform::NowMs() < giveUp) platform::SleepMs(20);
  Player p;
  ASSERT_TRUE(p.Open(path));
  ASSERT_TRUE(p.Engine().Play());
  ASSERT_TRUE(p.WaitPresented(1));
  const int64_t atOpen = p.Engine().GetDuration();
  EXPECT_LT(atOpen, 4000);
  // The part written since the open can be sought.
  while (p.Engine().GetDuration() < 6000 && platform::NowMs() < giveUp) platform::SleepMs(50);
  ASSERT_GE(p.Engine().GetDuration(), 6000);
  const size_t before = p.Pictures().size();
  ASSERT_TRUE(p.SeekWhenAccepted(5'600));
  Shown first;
  ASSERT_TRUE(p.WaitPictureAfterSeek(before, first));
  EXPECT_EQ(first.info.llTimeMs, 5'600);
  // Played to the recorder's end, and the end posted only after it stopped writing.
  ASSERT_TRUE(rec.Wait());
  const int64_t writerDone = platform::NowMs();
  ASSERT_TRUE(p.WaitEnd());
  EXPECT_GE(platform::NowMs() - writerDone, 1000) << "the end came while the file could still grow";
  EXPECT_GE(p.Engine().GetDuration(), 7900);
  const std::vector<Shown> pictures = p.Pictures();
  ASSERT_FALSE(pictures.empty());
  EXPECT_GE(pictures.back().info.llTimeMs, 7900) << "played to the last picture written";
  EXPECT_EQ(p.Notify().m_nEnds, 1);
  p.StopAndDelete();
}

}  // namespace
