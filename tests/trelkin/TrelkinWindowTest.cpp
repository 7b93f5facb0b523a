// The converter window on a real display, driven through its own controls
// with the file and folder questions answered by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <deque>
#include <memory>

#include "converter/app/TrelkinDlg.h"
#include "converter/app/TrelkinText.h"
#include "skin/PathText.h"
#include "tests/converter/TestMedia.h"

using namespace convtest;

namespace {

constexpr int kLongWaitMs = 300'000;

QApplication& App() {
  // Made on first use: listing the tests must not need a display.
  static int argc = 1;
  static char name[] = "trelkin_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "xcb");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Answers the window's questions from a script, as a person would in the dialogs.
class ScriptedDialogs : public IConvertDialogs {
 public:
  std::optional<QStringList> ChooseFiles(QWidget* owner) override {
    owners.push_back(owner);
    if (files.empty()) return std::nullopt;
    auto answer = files.front();
    files.pop_front();
    return answer;
  }
  QString ChooseFolder(QWidget* owner) override {
    owners.push_back(owner);
    if (folders.empty()) return {};
    QString answer = folders.front();
    folders.pop_front();
    return answer;
  }

  std::deque<std::optional<QStringList>> files;  // nullopt: Cancel
  std::deque<QString> folders;                   // empty: Cancel
  std::vector<QWidget*> owners;
};

struct Buttons {
  bool files, folder, start, stop;
  bool operator==(const Buttons&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Buttons& b) {
  return os << "{files " << b.files << ", folder " << b.folder << ", start " << b.start << ", stop " << b.stop << "}";
}
constexpr Buttons kIdle{true, true, false, false};
constexpr Buttons kReady{true, true, true, false};
constexpr Buttons kRunning{false, false, false, true};

class ConverterWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display: run the tests through ./project.sh test";
    App();
  }

  void Open(const QStringList& args) {
    QStringList argv{QStringLiteral("trelkin")};
    argv += args;
    dlg = std::make_unique<CTrelkinDlg>(argv);
    dlg->m_panel.SetDialogs(&dialogs);
    dlg->OnInitDialog();
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
  }

  QWidget* Item(int id) {
    QWidget* w = dlg->m_panel.GetDlgItem(id);
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  QString LabelText(int id) { return qobject_cast<QLabel*>(Item(id))->text(); }
  QProgressBar* Bar(int id) { return qobject_cast<QProgressBar*>(Item(id)); }
  void Click(int id) {
    QWidget* button = Item(id);
    ASSERT_TRUE(button->isEnabled()) << "button " << id << " is disabled";
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // What the queued changes of the job have made of the window so far.
  void Settle() { QTest::qWait(50); }
  Buttons State() {
    return {Item(CDialocMain::IDC_SELECT_FILES)->isEnabled(), Item(CDialocMain::IDC_SELECT_FOLDER)->isEnabled(),
            Item(CDialocMain::IDC_START)->isEnabled(), Item(CDialocMain::IDC_STOP)->isEnabled()};
  }
  bool WaitBatchEnd() {
    return QTest::qWaitFor([&] { return !dlg->m_panel.Batch().IsBusy() && State() == kIdle; }, kLongWaitMs);
  }

  void TearDown() override {
    dlg.reset();
    g_nLanguage = kLangEnglish;
  }

  TempFolder folder;
  ScriptedDialogs dialogs;
  std::unique_ptr<CTrelkinDlg> dlg;
};

// Each recording is converted whole: its video as H.264 and its sound as AAC, as long as the recording.
// decode: also decode it all and expect no complaint (slow for long files).
void ExpectWholeMp4(const fs::path& mp4, double seconds, bool decode = true) {
  ASSERT_TRUE(fs::exists(mp4)) << mp4;
  auto probe = Probe(mp4);
  EXPECT_EQ(probe["video"]["codec_name"], "h264") << mp4;
  EXPECT_EQ(probe["audio"]["codec_name"], "aac") << mp4;
  EXPECT_NEAR(std::stod(probe["format"]["duration"]), seconds, 0.2) << mp4;
  if (decode) {
    EXPECT_EQ(DecodeErrors(mp4), "") << mp4;
  }
}

TEST_F(ConverterWindow, RussianWindowConvertsThreeRecordings) {
  Open({QStringLiteral("1049")});
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Конвертировать"));
  EXPECT_EQ(dlg->windowHandle()->title(), QStringLiteral("Конвертировать"));
  EXPECT_EQ(LabelText(CDialocMain::IDC_LABEL_CURRENT), QStringLiteral("Текущий прогресс: "));
  EXPECT_EQ(LabelText(CDialocMain::IDC_LABEL_TOTAL), QStringLiteral("Общий прогресс: "));
  EXPECT_EQ(State(), kIdle);

  // Lower case and upper case names; an output folder whose name holds ".avi" stays as it is.
  const std::vector<std::string> names{"cam01.avi", "cam02.avi", "CAM03.AVI"};
  const double seconds = 3;
  QStringList paths;
  for (const auto& name : names) {
    Write(SmallRecording(synth::VideoCodec::H264, synth::AudioCodec::MuLaw, 8000, 1, seconds), folder / name);
    paths << QString::fromStdString((folder / name).string());
  }
  const fs::path out = folder / "out.avi";
  fs::create_directories(out);
  dialogs.files.push_back(paths);
  dialogs.folders.push_back(QString::fromStdString(out.string()));

  Click(CDialocMain::IDC_SELECT_FILES);
  Settle();
  EXPECT_EQ(LabelText(CDialocMain::IDC_LABEL_TOTAL), QStringLiteral("Общий прогресс:  0 / 3"));
  EXPECT_EQ(State(), kIdle) << "no folder yet";

  Click(CDialocMain::IDC_SELECT_FOLDER);
  Settle();
  EXPECT_EQ(State(), kReady);

  Click(CDialocMain::IDC_START);
  Settle();
  // The start button, disabled under the pointer that clicked it, looks
  // disabled rather than hovered.
  EXPECT_EQ(Item(CDialocMain::IDC_START)->grab().toImage().pixelColor(3, 3).name().toStdString(), "#c0c0c0");
  // Either still running or, on a fast machine, already done; never anything else.
  const Buttons during = State();
  EXPECT_TRUE(during == kRunning || during == kIdle) << during;
  ASSERT_TRUE(WaitBatchEnd());
  Settle();

  EXPECT_EQ(State(), kIdle) << "start waits for a folder to be chosen again";
  EXPECT_EQ(LabelText(CDialocMain::IDC_LABEL_TOTAL), QStringLiteral("Общий прогресс:  3 / 3"));
  EXPECT_EQ(LabelText(CDialocMain::IDC_LABEL_CURRENT), QStringLiteral("Текущий прогресс: CAM03.AVI"));
  EXPECT_EQ(Bar(CDialocMain::IDC_PROGRESS_TOTAL)->maximum(), 300);
  EXPECT_EQ(Bar(CDialocMain::IDC_PROGRESS_TOTAL)->value(), 300);
  // The upper bar follows the last file by recording time and ends near its end.
  QProgressBar* file = Bar(CDialocMain::IDC_PROGRESS_FILE);
  EXPECT_NEAR(file->maximum(), seconds * 1000, 100);
  EXPECT_GE(file->value(), file->maximum() - 200);

  ExpectWholeMp4(out / "cam01.mp4", seconds);
  ExpectWholeMp4(out / "cam02.mp4", seconds);
  ExpectWholeMp4(out / "CAM03.MP4", seconds);

  // The dialogs belong to the window, so they stay on top of it.
  ASSERT_EQ(dialogs.owners.size(), 2u);
  for (QWidget* owner : dialogs.owners) EXPECT_EQ(owner->window(), dlg.get());
}

// A recording whose name is not UTF-8 (Latin-1 from an old share), as the
// file chooser hands it over with every byte kept: it converts into a file of
// the same bytes, and the label shows the name readably.
TEST_F(ConverterWindow, NameThatIsNotUtf8Converts) {
  Open({});
  const std::string name = "cam\xE9ra.avi";
  Write(SmallRecording(synth::VideoCodec::H264, synth::AudioCodec::MuLaw, 8000, 1, 1.0), folder / name);
  fs::create_directories(folder / "out");
  dialogs.files.push_back(QStringList{skin::PathFromBytes((folder / name).string())});
  dialogs.folders.push_back(QString::fromStdString((folder / "out").string()));
  Click(CDialocMain::IDC_SELECT_FILES);
  Click(CDialocMain::IDC_SELECT_FOLDER);
  Settle();
  Click(CDialocMain::IDC_START);
  ASSERT_TRUE(WaitBatchEnd());
  Settle();
  ExpectWholeMp4(folder / "out" / "cam\xE9ra.mp4", 1.0);
  EXPECT_EQ(LabelText(CDialocMain::IDC_LABEL_CURRENT), QString::fromUtf8("Current Progress: cam\uFFFDra.avi"));
}

struct CaptionCase {
  const char* name;
  QStringList args;
  const char* caption;
  const char* current;
  const char* total;
};

class ConverterLanguage : public ConverterWindow, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(ConverterLanguage, CaptionAndLabels) {
  Open(GetParam().args);
  EXPECT_EQ(dlg->windowHandle()->title(), QString::fromUtf8(GetParam().caption));
  EXPECT_EQ(LabelText(CDialocMain::IDC_LABEL_CURRENT), QString::fromUtf8(GetParam().current));
  EXPECT_EQ(LabelText(CDialocMain::IDC_LABEL_TOTAL), QString::fromUtf8(GetParam().total));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConverterLanguage,
    ::testing::Values(CaptionCase{"NoArgument", {}, "Convert", "Current Progress: ", "Total Progress: "},
                      CaptionCase{"Chinese1028", {"1028"}, "格式转换", "当前进度: ", "总进度: "},
                      CaptionCase{"English1033", {"1033"}, "Convert", "Current Progress: ", "Total Progress: "},
                      CaptionCase{"TwoArguments", {"1033", "1049"}, "Convert", "Current Progress: ",
                                  "Total Progress: "}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(ConverterWindow, CancelledDialogsKeepTheChoices) {
  Open({});
  Write(SmallRecording(synth::VideoCodec::H264, synth::AudioCodec::MuLaw), folder / "a.avi");
  dialogs.files = {QStringList{QString::fromStdString((folder / "a.avi").string())}, std::nullopt};
  dialogs.folders = {QString::fromStdString(folder.Path().string()), QString()};

  Click(CDialocMain::IDC_SELECT_FILES);
  Click(CDialocMain::IDC_SELECT_FILES);  // Cancel
  Settle();
  EXPECT_EQ(LabelText(CDialocMain::IDC_LABEL_TOTAL), QStringLiteral("Total Progress:  0 / 1"));
  ASSERT_EQ(dlg->m_panel.Batch().Files().size(), 1u);

  Click(CDialocMain::IDC_SELECT_FOLDER);
  Settle();
  EXPECT_EQ(State(), kReady);
  // Cancel in the folder chooser forgets the folder but leaves start as it was.
  Click(CDialocMain::IDC_SELECT_FOLDER);
  Settle();
  EXPECT_EQ(State(), kReady);
  EXPECT_EQ(dlg->m_panel.Batch().OutDir(), "");
}

// Stopping and closing during a batch both let the current file finish and
// convert nothing after it; closing then takes the window away.
enum class Interrupt { StopButton, CloseButton, EscapeKey };

class ConverterInterrupt : public ConverterWindow, public ::testing::WithParamInterface<Interrupt> {};

TEST_P(ConverterInterrupt, FinishesTheCurrentFileOnly) {
  Open({});
  // The first file takes seconds to convert, so the test reacts while it is
  // being converted even on a busy machine; the others never start.
  auto first = SmallRecording(synth::VideoCodec::H264, synth::AudioCodec::MuLaw, 8000, 1, 900);
  first.fast = true;
  Write(first, folder / "a.avi");
  QStringList paths{QString::fromStdString((folder / "a.avi").string())};
  for (const char* name : {"b.avi", "c.avi"}) {
    Write(SmallRecording(synth::VideoCodec::H264, synth::AudioCodec::MuLaw), folder / name);
    paths << QString::fromStdString((folder / name).string());
  }
  const fs::path out = folder / "out";
  fs::create_directories(out);
  dialogs.files.push_back(paths);
  dialogs.folders.push_back(QString::fromStdString(out.string()));
  Click(CDialocMain::IDC_SELECT_FILES);
  Click(CDialocMain::IDC_SELECT_FOLDER);
  Settle();
  Click(CDialocMain::IDC_START);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return LabelText(CDialocMain::IDC_LABEL_CURRENT) == QStringLiteral("Current Progress: a.avi"); },
      kLongWaitMs));

  switch (GetParam()) {
    case Interrupt::StopButton:
      Click(CDialocMain::IDC_STOP);
      break;
    case Interrupt::CloseButton:
      QTest::mouseClick(dlg.get(), Qt::LeftButton, {}, dlg->m_rcCloseBox.center());
      break;
    case Interrupt::EscapeKey:
      QTest::keyClick(dlg.get(), Qt::Key_Escape);
      break;
  }
  const bool closing = GetParam() != Interrupt::StopButton;
  if (closing) {
    // The window waits for the file; it goes only once the job has ended.
    EXPECT_TRUE(dlg->isVisible() || !dlg->m_panel.Batch().IsBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->isVisible(); }, kLongWaitMs));
    EXPECT_FALSE(dlg->m_panel.Batch().IsBusy());
  } else {
    ASSERT_TRUE(WaitBatchEnd());
    EXPECT_EQ(State(), kIdle);
    EXPECT_TRUE(dlg->isVisible());
  }
  ExpectWholeMp4(out / "a.mp4", 900, false);
  EXPECT_FALSE(fs::exists(out / "b.mp4"));
  EXPECT_FALSE(fs::exists(out / "c.mp4"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConverterInterrupt,
                         ::testing::Values(Interrupt::StopButton, Interrupt::CloseButton, Interrupt::EscapeKey),
                         [](const auto& i) {
                           switch (i.param) {
                             case Interrupt::StopButton: return "StopButton";
                             case Interrupt::CloseButton: return "CloseButton";
                             default: return "EscapeKey";
                           }
                         });

// A second close while the current file is being finished stops that file at
// once; its MP4 is still a proper file with what was converted.
TEST_F(ConverterWindow, SecondCloseStopsTheCurrentFileToo) {
  Open({});
  auto options = SmallRecording(synth::VideoCodec::H264, synth::AudioCodec::MuLaw, 8000, 1, 1200);
  options.fast = true;
  Write(options, folder / "long.avi");
  const fs::path out = folder / "out";
  fs::create_directories(out);
  dialogs.files.push_back(QStringList{QString::fromStdString((folder / "long.avi").string())});
  dialogs.folders.push_back(QString::fromStdString(out.string()));
  Click(CDialocMain::IDC_SELECT_FILES);
  Click(CDialocMain::IDC_SELECT_FOLDER);
  Settle();
  Click(CDialocMain::IDC_START);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Bar(CDialocMain::IDC_PROGRESS_FILE)->value() > 0; }, kLongWaitMs));

  QTest::mouseClick(dlg.get(), Qt::LeftButton, {}, dlg->m_rcCloseBox.center());
  QTest::mouseClick(dlg.get(), Qt::LeftButton, {}, dlg->m_rcCloseBox.center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->isVisible(); }, kLongWaitMs));
  ASSERT_TRUE(fs::exists(out / "long.mp4"));
  auto probe = Probe(out / "long.mp4");
  EXPECT_EQ(probe["audio"]["codec_name"], "aac");
  EXPECT_LT(std::stod(probe["format"]["duration"]), 1100) << "the file was converted to its end";
  EXPECT_EQ(DecodeErrors(out / "long.mp4"), "");
}

}  // namespace
