#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "converter/ConvertBatch.h"
#include "platform/Event.h"
#include "tests/converter/TestMedia.h"

using namespace convtest;
using synth::AudioCodec;
using synth::VideoCodec;

namespace {

constexpr int64_t kLongWaitMs = 600'000;

// Records what the batch shows, as a window would draw it.
class FakeView : public IBatchView {
 public:
  struct Snapshot {
    std::string totalLabel, currentLabel;
    int totalMax = -1, totalPos = -1;
  };

  void SetFileRange(int64_t llMax) override { Locked([&] { fileMax = llMax; }); }
  void SetFilePos(int64_t llPos) override { Locked([&] { filePos = llPos; }); }
  void SetTotalRange(int nMax) override { Locked([&] { now.totalMax = nMax; ++totalRangeCalls; }); }
  void SetTotalPos(int nPos) override {
    Locked([&] {
      now.totalPos = nPos;
      totalPositions.push_back(nPos);
    });
  }
  void SetCurrentLabel(const std::string& t) override { Locked([&] { now.currentLabel = t; }); }
  void SetTotalLabel(const std::string& t) override { Locked([&] { now.totalLabel = t; }); }
  void SetButtons(const BatchButtons& b) override { Locked([&] { buttons.push_back(b); }); }
  void FileStarted(int k, int, const std::string&, const std::string&) override {
    Locked([&] { atStart.push_back(now); });
    if (onFileStarted) onFileStarted(k);
  }
  void FileFinished(const BatchFileReport& r) override { Locked([&] { reports.push_back(r); }); }
  void BatchFinished(const BatchSummary& s) override {
    Locked([&] {
      summary = s;
      ++batches;
    });
    if (onBatchFinished) onBatchFinished();
  }

  template <class F>
  void Locked(F f) {
    std::lock_guard<std::mutex> g(lock);
    ++calls;
    f();
  }

  std::mutex lock;
  int calls = 0;
  Snapshot now;
  std::vector<Snapshot> atStart;  // what was shown as each file began
  std::vector<int> totalPositions;
  int totalRangeCalls = 0;
  int64_t fileMax = -1, filePos = -1;
  std::vector<BatchButtons> buttons;
  std::vector<BatchFileReport> reports;
  BatchSummary summary;
  int batches = 0;
  std::function<void(int)> onFileStarted;
  std::function<void()> onBatchFinished;
};

constexpr BatchButtons kIdle{true, true, false, false};
constexpr BatchButtons kReady{true, true, true, false};
constexpr BatchButtons kRunning{false, false, false, true};

// What was written is kept in *written when asked.
std::vector<std::string> Recordings(const TempFolder& dir, int n, double seconds = 1.0, const std::string& ext = ".avi",
                                    std::vector<synth::Recording>* written = nullptr) {
  std::vector<std::string> files;
  for (int i = 1; i <= n; ++i) {
    const auto path = dir / ("cam" + std::to_string(i) + ext);
    auto rec = Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, seconds), path);
    if (written) written->push_back(std::move(rec));
    files.push_back(path.string());
  }
  return files;
}

void RunToEnd(CConvertBatch& job) {
  ASSERT_TRUE(job.OnStart());
  ASSERT_TRUE(job.WaitIdle(kLongWaitMs));
}

TEST(BatchNames, OutputPathReplacesTheLastExtensionWithMp4) {
  struct Case {
    const char* outDir;
    const char* src;
    const char* dst;
  };
  const Case cases[] = {
      {"/out/", "/rec/cam01.avi", "/out/cam01.mp4"},
      {"/out/", "/rec/CAM01.AVI", "/out/CAM01.MP4"},  // an upper-case name keeps its case
      {"/out/", "/rec/cam01.Avi", "/out/cam01.mp4"},
      {"/out/", "/rec/a.avi.avi", "/out/a.avi.mp4"},  // only the last extension
      {"/out/", "/rec/cam01.mp4", "/out/cam01.mp4"},
      {"/out/", "/rec/cam01.rec", "/out/cam01.mp4"},
      {"/out/", "/rec/cam01", "/out/cam01.mp4"},      // no extension: one is added
      {"/out/", "/rec/.hidden", "/out/.hidden.mp4"},  // a leading dot is no extension
      {"/out/", "/rec/cam01.", "/out/cam01.mp4"},
      {"", "/rec/cam01.avi", "cam01.mp4"},          // no folder chosen: the current directory
      {"/out.avi/", "/rec.avi/cam.AVI", "/out.avi/cam.MP4"},  // folders keep their names
      {"/out/", "/rec.d/cam", "/out/cam.mp4"},
      {"/out/", "cam01.avi", "/out/cam01.mp4"},
  };
  for (const auto& c : cases) EXPECT_EQ(CConvertBatch::OutputPath(c.outDir, c.src), c.dst) << c.src;
  EXPECT_EQ(CConvertBatch::GetFileName("/a/b/c.avi"), "c.avi");
  EXPECT_EQ(CConvertBatch::GetFileName("c.avi"), "c.avi");
}

// Five files: the count label and the lower bar show file k as it begins,
// scaled by 100; start is enabled once files and a folder are chosen, and
// stays so after the batch, ready for another with the same folder.
TEST(Batch, ShowsFileCountsBarsAndButtonStates) {
  TempFolder dir;
  std::vector<synth::Recording> written;
  const auto files = Recordings(dir, 5, 1.6, ".avi", &written);
  // The last one starts mid-way through a group of pictures, as a camera's
  // pre-record buffer does: its length counts from its first key frame.
  auto late = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 2.0);
  late.faults.leadingNonKeyFrames = 10;
  written.back() = Write(late, files.back());
  fs::create_directory(dir / "out");
  FakeView view;
  {
    CConvertBatch job(view);
    ASSERT_TRUE(job.SetFiles(files));
    EXPECT_EQ(view.now.totalLabel, "Total Progress:  0 / 5");
    ASSERT_TRUE(job.SetOutDir((dir / "out").string()));
    RunToEnd(job);
  }
  ASSERT_EQ(view.atStart.size(), 5u);
  EXPECT_EQ(view.atStart[2].totalLabel, "Total Progress:  3 / 5");
  EXPECT_EQ(view.atStart[2].currentLabel, "Current Progress: cam3.avi");
  EXPECT_EQ(view.atStart[2].totalMax, 500);
  EXPECT_EQ(view.atStart[2].totalPos, 300);
  EXPECT_EQ(view.now.totalPos, 500);
  EXPECT_EQ(view.buttons, (std::vector<BatchButtons>{kIdle, kReady, kRunning, kReady}));
  ASSERT_EQ(view.reports.size(), 5u);
  for (const auto& r : view.reports) {
    EXPECT_EQ(r.status, ConvertStatus::kConverted) << r.strSource;
    EXPECT_EQ(DecodeErrors(r.strOutput), "") << r.strOutput;
  }
  // The upper bar: 0 to the recording's duration as written (its first key
  // frame to its last record), ending there.
  const synth::Recording& last = written.back();
  const int64_t writtenMs = last.lastHeaderMs - last.firstKeyMs;
  ASSERT_GT(writtenMs, 1000);
  ASSERT_GT(last.firstKeyMs, last.firstHeaderMs) << "pictures before the first key frame";
  EXPECT_EQ(view.fileMax, writtenMs);
  EXPECT_EQ(view.reports.back().llDurationMs, writtenMs);
  EXPECT_EQ(view.filePos, writtenMs);
  EXPECT_EQ(view.summary.nConverted, 5);
  EXPECT_EQ(view.batches, 1);
}

// A folder alone gives start nothing to convert: it waits for the files.
TEST(Batch, StartWaitsForFilesAsWellAsAFolder) {
  FakeView view;
  CConvertBatch job(view);
  job.SetOutDir("/tmp");
  EXPECT_EQ(view.buttons, (std::vector<BatchButtons>{kIdle}));
  job.SetFiles({"/rec/cam.avi"});
  EXPECT_EQ(view.buttons.back(), kReady);
}

// The window closes on the end of a batch only if the job is idle by then:
// a close asked for between the two would wait for an end that never comes.
TEST(Batch, IsIdleWhenItSaysItHasFinished) {
  TempFolder dir;
  const auto files = Recordings(dir, 1);
  FakeView view;
  CConvertBatch job(view);
  bool busyAtFinish = true;
  view.onBatchFinished = [&] { busyAtFinish = job.IsBusy(); };
  job.SetFiles(files);
  job.SetOutDir(dir.Path().string());
  RunToEnd(job);
  job.OnDestroy();
  EXPECT_EQ(view.batches, 1);
  EXPECT_FALSE(busyAtFinish);
}

TEST(Batch, OverAHundredFilesTheLowerBarCountsFiles) {
  TempFolder dir;
  std::vector<std::string> files;
  for (int i = 0; i < 150; ++i) files.push_back((dir / ("missing" + std::to_string(i) + ".avi")).string());
  FakeView view;
  CConvertBatch job(view);
  job.SetFiles(files);
  job.SetOutDir(dir.Path().string());
  RunToEnd(job);
  EXPECT_EQ(view.now.totalMax, 150);
  ASSERT_EQ(view.totalPositions.size(), 151u);
  for (int k = 1; k <= 150; ++k) EXPECT_EQ(view.totalPositions[static_cast<size_t>(k - 1)], k);
  EXPECT_EQ(view.totalPositions.back(), 150);
  ASSERT_EQ(view.reports.size(), 150u);
  EXPECT_EQ(view.reports[0].status, ConvertStatus::kCannotRead);
  EXPECT_EQ(view.summary.nFailed, 150);
}

TEST(Batch, MoreThan2000FilesAreRefusedAsAWhole) {
  FakeView view;
  CConvertBatch job(view);
  job.SetFiles(std::vector<std::string>(2001, "/nowhere/cam.avi"));
  job.SetOutDir("/tmp");
  RunToEnd(job);
  EXPECT_TRUE(view.summary.bRefused);
  EXPECT_EQ(view.summary.nNotStarted, 2001);
  EXPECT_TRUE(view.reports.empty());
  EXPECT_EQ(view.totalRangeCalls, 0);
  EXPECT_EQ(view.buttons.back(), kReady);
}

// Stop during the second of four files: the second is converted to its end,
// the third and fourth are not begun.
TEST(Batch, StopFinishesTheCurrentFileAndBeginsNoOther) {
  TempFolder dir;
  const auto files = Recordings(dir, 4, 2.0);
  FakeView view;
  CConvertBatch job(view);
  view.onFileStarted = [&](int k) {
    if (k == 2) job.OnStop();
  };
  job.SetFiles(files);
  job.SetOutDir(dir.Path().string());
  RunToEnd(job);
  ASSERT_EQ(view.reports.size(), 2u);
  EXPECT_EQ(view.reports[1].status, ConvertStatus::kConverted);
  EXPECT_NEAR(std::stod(Probe(view.reports[1].strOutput)["video"]["duration"]), 2.0, 0.05);
  EXPECT_EQ(DecodeErrors(view.reports[1].strOutput), "");
  EXPECT_FALSE(fs::exists(dir / "cam3.mp4"));
  EXPECT_FALSE(fs::exists(dir / "cam4.mp4"));
  EXPECT_TRUE(view.summary.bStopped);
  EXPECT_EQ(view.summary.nNotStarted, 2);
  EXPECT_EQ(view.now.totalPos, 200) << "the lower bar shows the two files done, not all four";
  EXPECT_EQ(view.buttons.back(), kReady);
  EXPECT_FALSE(job.IsBusy());
}

// Recordings already named .mp4, converted into their own folder: no output
// may replace the recording being read, nor another recording of the batch.
TEST(Batch, NeverWritesOverItsOwnInputs) {
  TempFolder dir;
  auto files = Recordings(dir, 1, 1.0, ".mp4");  // cam1.mp4, a recording
  files.insert(files.begin(), (dir / "cam1.avi").string());
  Write(SmallRecording(VideoCodec::H264, AudioCodec::None), files[0]);  // its output would be cam1.mp4
  files.push_back(Recordings(dir, 2).back());                          // cam2.avi, converted normally
  const auto before = ReadBytes(dir / "cam1.mp4");

  FakeView view;
  CConvertBatch job(view);
  job.SetFiles(files);
  job.SetOutDir(dir.Path().string());
  RunToEnd(job);
  ASSERT_EQ(view.reports.size(), 3u);
  EXPECT_EQ(view.reports[0].status, ConvertStatus::kSameFile);
  EXPECT_NE(view.reports[0].strDetail.find("cam1.mp4"), std::string::npos) << view.reports[0].strDetail;
  EXPECT_EQ(view.reports[1].status, ConvertStatus::kSameFile);
  EXPECT_EQ(view.reports[2].status, ConvertStatus::kConverted) << "the batch goes on";
  EXPECT_EQ(ReadBytes(dir / "cam1.mp4"), before);
}

// Closing the owner mid-file: the worker has ended when OnDestroy returns,
// nothing calls the view afterwards, and the file being written is finished.
TEST(Batch, DestroyedMidFileEndsTheWorkerFirst) {
  TempFolder dir;
  auto options = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 1200.0);
  options.fast = true;
  Write(options, dir / "long.avi");
  Write(SmallRecording(VideoCodec::H264, AudioCodec::None), dir / "next.avi");

  FakeView view;
  platform::Event started(platform::Event::Mode::Manual);
  int callsAtEnd = 0;
  {
    CConvertBatch job(view);
    view.onFileStarted = [&](int) { started.Set(); };
    job.SetFiles({(dir / "long.avi").string(), (dir / "next.avi").string()});
    job.SetOutDir(dir.Path().string());
    ASSERT_TRUE(job.OnStart());
    ASSERT_TRUE(started.Wait(kLongWaitMs));
    job.OnDestroy();
    EXPECT_FALSE(job.IsBusy());
    std::lock_guard<std::mutex> g(view.lock);
    callsAtEnd = view.calls;
  }
  EXPECT_EQ(view.calls, callsAtEnd);
  ASSERT_EQ(view.reports.size(), 1u);
  EXPECT_TRUE(view.reports[0].status == ConvertStatus::kStopped || view.reports[0].status == ConvertStatus::kConverted);
  EXPECT_EQ(DecodeErrors(dir / "long.mp4"), "");
  EXPECT_FALSE(fs::exists(dir / "next.mp4"));
}

TEST(Batch, ChoosingIsRefusedWhileABatchRuns) {
  TempFolder dir;
  auto options = SmallRecording(VideoCodec::H264, AudioCodec::None, 8000, 1, 600.0);
  options.fast = true;
  Write(options, dir / "long.avi");
  FakeView view;
  CConvertBatch job(view);
  platform::Event started(platform::Event::Mode::Manual);
  view.onFileStarted = [&](int) { started.Set(); };
  job.SetFiles({(dir / "long.avi").string()});
  job.SetOutDir(dir.Path().string());
  ASSERT_TRUE(job.OnStart());
  ASSERT_TRUE(started.Wait(kLongWaitMs));
  EXPECT_FALSE(job.OnStart());
  EXPECT_FALSE(job.SetFiles({}));
  EXPECT_FALSE(job.SetOutDir("/elsewhere"));
  job.Abort();
  ASSERT_TRUE(job.WaitIdle(kLongWaitMs));
  EXPECT_EQ(job.OutDir(), dir.Path().string() + "/");
  // The list and the folder stay for another run.
  EXPECT_EQ(job.Files().size(), 1u);
  EXPECT_EQ(view.buttons.back(), kReady);
}

// A clip of one recording, as the player's export asks for it: one file, an
// output path of its own, a span; progress runs within the span, the report
// says where the clip begins, and Abort cancels it with a playable MP4.
TEST(Batch, ClipOfOneRecordingByItsSpan) {
  TempFolder dir;
  Write(SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 10.0), dir / "cam.avi");
  auto options = SmallRecording(VideoCodec::H264, AudioCodec::MuLaw, 8000, 1, 1200.0);
  options.fast = true;
  Write(options, dir / "long.avi");
  using Kind = conv::SpanPoint::Kind;

  FakeView view;
  std::vector<std::pair<int64_t, int64_t>> progress;
  struct Progress : FakeView {
    std::vector<std::pair<int64_t, int64_t>>* seen = nullptr;
    void FileProgress(int, int64_t pos, int64_t max) override {
      Locked([&] { seen->push_back({pos, max}); });
    }
  } clipView;
  clipView.seen = &progress;
  {
    CConvertBatch job(clipView);
    job.SetFiles({(dir / "cam.avi").string()});
    ASSERT_TRUE(job.SetOutputFile((dir / "clip 09-00-03.mp4").string()));
    ASSERT_TRUE(job.SetSpan({{Kind::kElapsed, 3'500}, {Kind::kElapsed, 6'000}}));
    RunToEnd(job);
  }
  ASSERT_EQ(clipView.reports.size(), 1u);
  const BatchFileReport& r = clipView.reports[0];
  EXPECT_EQ(r.status, ConvertStatus::kConverted);
  EXPECT_EQ(r.strOutput, (dir / "clip 09-00-03.mp4").string());
  EXPECT_TRUE(r.bSpan);
  EXPECT_EQ(r.llSpanAskedMs, 3'500);
  EXPECT_EQ(r.llSpanStartMs, 3'000) << "the key frame before";
  EXPECT_EQ(r.llDurationMs, 3'000);
  EXPECT_NEAR(double(r.llConvertedMs), 3'000.0, 40.0);
  ASSERT_FALSE(progress.empty());
  for (const auto& [pos, max] : progress) {
    EXPECT_EQ(max, 3'000);
    EXPECT_LE(pos, max);
  }
  EXPECT_EQ(progress.back().first, 3'000);
  EXPECT_NEAR(std::stod(Probe(dir / "clip 09-00-03.mp4")["format"]["duration"]), 3.0, 0.05);
  EXPECT_FALSE(fs::exists(dir / "cam.mp4"));

  // Cancelled half way through a long span.
  platform::Event started(platform::Event::Mode::Manual);
  view.onFileStarted = [&](int) { started.Set(); };
  CConvertBatch job(view);
  job.SetFiles({(dir / "long.avi").string()});
  job.SetOutputFile((dir / "long clip.mp4").string());
  job.SetSpan({{Kind::kElapsed, 60'000}, {Kind::kElapsed, 1'100'000}});
  ASSERT_TRUE(job.OnStart());
  ASSERT_TRUE(started.Wait(kLongWaitMs));
  job.Abort();
  ASSERT_TRUE(job.WaitIdle(kLongWaitMs));
  ASSERT_EQ(view.reports.size(), 1u);
  EXPECT_TRUE(view.reports[0].status == ConvertStatus::kStopped || view.reports[0].status == ConvertStatus::kConverted);
  EXPECT_EQ(DecodeErrors(dir / "long clip.mp4"), "");
}

}  // namespace
