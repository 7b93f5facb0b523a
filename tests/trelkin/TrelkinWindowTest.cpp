// The converter window on a real display, driven through its own controls
// with the file and folder questions answered by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <deque>
#include <functional>
#include <fstream>
#include <memory>

#include "converter/app/TrelkinDlg.h"
#include "converter/app/TrelkinText.h"
#include "skin/PathText.h"
#include "tests/converter/TestMedia.h"
#include "tests/trelkin/LanguageCases.h"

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

// Answers the window's questions from a script, as a person would in the
// dialogs, and keeps the messages it is shown.
class ScriptedDialogs : public skin::IDialogs {
 public:
  std::optional<QStringList> ChooseFiles(QWidget* owner, const QString& title, const QString& filter) override {
    owners.push_back(owner);
    titles << title;
    filters << filter;
    if (files.empty()) return std::nullopt;
    auto answer = files.front();
    files.pop_front();
    return answer;
  }
  QString ChooseFolder(QWidget* owner, const QString& title) override {
    owners.push_back(owner);
    titles << title;
    if (folders.empty()) return {};
    QString answer = folders.front();
    folders.pop_front();
    return answer;
  }
  QString ChooseOpenFile(QWidget* owner, const QString& filter) override {
    owners.push_back(owner);
    filters << filter;
    return {};
  }
  void MessageBox(QWidget* owner, const QString& text) override {
    owners.push_back(owner);
    messages << text;
  }

  std::deque<std::optional<QStringList>> files;  // nullopt: Cancel
  std::deque<QString> folders;                   // empty: Cancel
  std::vector<QWidget*> owners;
  QStringList titles, filters, messages;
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

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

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
  // The window hears of everything through calls queued to it (from the
  // clicked button as from the job's worker): delivers those queued so far,
  // so that what it shows is the outcome of every change made before.
  void Deliver() { QCoreApplication::sendPostedEvents(); }
  Buttons State() {
    return {Item(CDialocMain::IDC_SELECT_FILES)->isEnabled(), Item(CDialocMain::IDC_SELECT_FOLDER)->isEnabled(),
            Item(CDialocMain::IDC_START)->isEnabled(), Item(CDialocMain::IDC_STOP)->isEnabled()};
  }
  // The batch has ended and the window has taken in all it said, its end
  // included: choosing is possible again.
  bool WaitBatchEnd() {
    // The worker is idle only once its last report is queued.
    if (!QTest::qWaitFor([&] { return dlg->m_panel.Batch().WaitIdle(0); }, kLongWaitMs)) return false;
    Deliver();
    return State().files && !State().stop;
  }
  // Chooses the files and the output folder through the buttons.
  void Choose(const QStringList& files, const fs::path& out) {
    dialogs.files.push_back(files);
    dialogs.folders.push_back(Q(out));
    Click(CDialocMain::IDC_SELECT_FILES);
    Click(CDialocMain::IDC_SELECT_FOLDER);
    Deliver();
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
  Deliver();
  EXPECT_EQ(LabelText(CDialocMain::IDC_LABEL_TOTAL), QStringLiteral("Общий прогресс:  0 / 3"));
  EXPECT_EQ(State(), kIdle) << "no folder yet";

  Click(CDialocMain::IDC_SELECT_FOLDER);
  Deliver();
  EXPECT_EQ(State(), kReady);

  Click(CDialocMain::IDC_START);
  Deliver();
  // Either still running or, on a fast machine, already done (and ready for
  // another batch); never anything else.
  const Buttons during = State();
  EXPECT_TRUE(during == kRunning || during == kReady) << during;
  if (during == kRunning) {
    // The start button, disabled under the pointer that clicked it, looks
    // disabled rather than hovered.
    EXPECT_EQ(Item(CDialocMain::IDC_START)->grab().toImage().pixelColor(3, 3).name().toStdString(), "#c0c0c0");
  }
  ASSERT_TRUE(WaitBatchEnd());

  EXPECT_EQ(State(), kReady) << "the files and the folder stay chosen for another batch";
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

  EXPECT_TRUE(dialogs.messages.isEmpty()) << "every file converted: nothing to report";
  // The dialogs belong to the window, so they stay on top of it, and ask in its language.
  ASSERT_EQ(dialogs.owners.size(), 2u);
  for (QWidget* owner : dialogs.owners) EXPECT_EQ(owner->window(), dlg.get());
  EXPECT_EQ(dialogs.titles, (QStringList{QStringLiteral("Выберите файл"), QStringLiteral("Выберите выходную папку")}));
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
  Deliver();
  Click(CDialocMain::IDC_START);
  ASSERT_TRUE(WaitBatchEnd());
  ExpectWholeMp4(folder / "out" / "cam\xE9ra.mp4", 1.0);
  EXPECT_EQ(LabelText(CDialocMain::IDC_LABEL_CURRENT), QString::fromUtf8("Current Progress: cam\uFFFDra.avi"));
}

// Chinese and Russian names as the file and folder choosers hand them over:
// each recording converts into the chosen folder under its own name, and the
// label shows the name as it is written.
TEST_F(ConverterWindow, ChineseAndCyrillicNamesConvertIntoTheChosenFolder) {
  Open({QStringLiteral("1028")});
  const fs::path in = folder / "录像 камера";
  const fs::path out = folder / "导出 экспорт";
  fs::create_directories(in);
  fs::create_directories(out);
  const std::vector<std::string> names = {"前门.avi", "вход 2.avi"};
  QStringList paths;
  for (const std::string& name : names) {
    Write(SmallRecording(synth::VideoCodec::H264, synth::AudioCodec::MuLaw, 8000, 1, 1.0), in / name);
    paths << QString::fromStdString((in / name).string());
  }
  Choose(paths, out);
  Click(CDialocMain::IDC_START);
  ASSERT_TRUE(WaitBatchEnd());
  ExpectWholeMp4(out / "前门.mp4", 1.0);
  ExpectWholeMp4(out / "вход 2.mp4", 1.0);
  EXPECT_TRUE(LabelText(CDialocMain::IDC_LABEL_CURRENT).endsWith(QStringLiteral("вход 2.avi")))
      << LabelText(CDialocMain::IDC_LABEL_CURRENT).toStdString();
  EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(QStringLiteral("\n")).toStdString();
}

using trelkintest::LanguageCase;

QStringList Arguments(const LanguageCase& c) {
  QStringList args;
  for (const auto& a : c.args) args << QString::fromStdString(a);
  return args;
}

class ConverterLanguage : public ConverterWindow, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(ConverterLanguage, CaptionAndLabels) {
  Open(Arguments(GetParam()));
  const auto& texts = trelkintest::TextsOf(GetParam().language);
  EXPECT_EQ(dlg->windowHandle()->title(), QString::fromUtf8(texts.caption));
  EXPECT_EQ(LabelText(CDialocMain::IDC_LABEL_CURRENT), QString::fromUtf8(texts.current));
  EXPECT_EQ(LabelText(CDialocMain::IDC_LABEL_TOTAL), QString::fromUtf8(texts.total));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConverterLanguage, ::testing::ValuesIn(trelkintest::LanguageCases()),
                         [](const auto& i) { return std::string(i.param.name); });

// Cancel changes nothing, in the file chooser as in the folder chooser: a
// cancelled folder never sends the outputs to the current directory.
TEST_F(ConverterWindow, CancelledDialogsKeepTheChoices) {
  Open({});
  Write(SmallRecording(synth::VideoCodec::H264, synth::AudioCodec::MuLaw), folder / "a.avi");
  dialogs.files = {QStringList{QString::fromStdString((folder / "a.avi").string())}, std::nullopt};
  dialogs.folders = {QString::fromStdString(folder.Path().string()), QString()};

  Click(CDialocMain::IDC_SELECT_FILES);
  Click(CDialocMain::IDC_SELECT_FILES);  // Cancel
  Deliver();
  EXPECT_EQ(LabelText(CDialocMain::IDC_LABEL_TOTAL), QStringLiteral("Total Progress:  0 / 1"));
  ASSERT_EQ(dlg->m_panel.Batch().Files().size(), 1u);

  Click(CDialocMain::IDC_SELECT_FOLDER);
  Deliver();
  EXPECT_EQ(State(), kReady);
  Click(CDialocMain::IDC_SELECT_FOLDER);  // Cancel
  Deliver();
  EXPECT_EQ(State(), kReady);
  EXPECT_EQ(dlg->m_panel.Batch().OutDir(), folder.Path().string() + "/");
}

// Stopping and closing during a batch both let the current file finish and
// convert nothing after it, and the current label says so at once; closing
// then takes the window away, stopping leaves the lower bar at the files done.
enum class Interrupt { StopButton, CloseButton, EscapeKey };
void PrintTo(Interrupt i, std::ostream* os) { *os << static_cast<int>(i); }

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
  Deliver();
  Click(CDialocMain::IDC_START);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return LabelText(CDialocMain::IDC_LABEL_CURRENT) == QStringLiteral("Current Progress: a.avi"); },
      kLongWaitMs));
  // The start button, disabled under the pointer that clicked it, looks
  // disabled rather than hovered.
  EXPECT_EQ(Item(CDialocMain::IDC_START)->grab().toImage().pixelColor(3, 3).name().toStdString(), "#c0c0c0");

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
  EXPECT_EQ(LabelText(CDialocMain::IDC_LABEL_CURRENT),
            QStringLiteral("Current Progress: a.avi (stopping after this file)"));
  const bool closing = GetParam() != Interrupt::StopButton;
  if (closing) {
    // The window waits for the file; it goes only once the job has ended.
    EXPECT_TRUE(dlg->isVisible() || !dlg->m_panel.Batch().IsBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->isVisible(); }, kLongWaitMs));
    EXPECT_FALSE(dlg->m_panel.Batch().IsBusy());
  } else {
    ASSERT_TRUE(WaitBatchEnd());
    EXPECT_EQ(State(), kReady);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(LabelText(CDialocMain::IDC_LABEL_CURRENT), QStringLiteral("Current Progress: a.avi"));
    EXPECT_EQ(LabelText(CDialocMain::IDC_LABEL_TOTAL), QStringLiteral("Total Progress:  1 / 3"));
    EXPECT_EQ(Bar(CDialocMain::IDC_PROGRESS_TOTAL)->value(), 100) << "one file of three done";
    EXPECT_EQ(Bar(CDialocMain::IDC_PROGRESS_TOTAL)->maximum(), 300);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << "the files not begun after a stop are no failure";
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
  Deliver();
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

// At the end of a batch the window says which files were not converted, or
// not whole, and why, in its own language; the files that converted are not
// in the list.
class ConverterFailures : public ConverterWindow, public ::testing::WithParamInterface<LanguageCase> {};

// The message as a person reads it, written out rather than looked up, so that
// a wrong or swapped text shows.
QStringList FailureMessage(int language) {
  struct Lines {
    int language;
    const char* head;
    const char* bad;
    const char* cut;
    const char* locked;
  };
  static const Lines kLines[] = {
      {kLangChinese, "以下文件未转换或未完全转换：", "bad.avi: 不是标准的IPC录像文件!!",
       "cut.avi: 录像文件已损坏，只转换了损坏之前的部分", "locked.avi: 输出目录中已有同名的只读文件，未做改动"},
      {kLangEnglish, "These files were not converted, or not completely:", "bad.avi: It's invalid records!!",
       "cut.avi: the recording is damaged; only the part before the damage was converted",
       "locked.avi: a read-only file of the same name is in the output folder; it was left as it is"},
      {kLangRussian, "Эти файлы не преобразованы или преобразованы не полностью:",
       "bad.avi: Это недопустимые записи!!", "cut.avi: запись повреждена; преобразована только часть до повреждения",
       "locked.avi: в выходной папке уже есть файл с тем же именем только для чтения; он оставлен как есть"},
  };
  for (const Lines& l : kLines) {
    if (l.language == language) {
      return {QString::fromUtf8(l.head), QString(), QString::fromUtf8(l.bad), QString::fromUtf8(l.cut),
              QString::fromUtf8(l.locked)};
    }
  }
  ADD_FAILURE() << "no texts for language " << language;
  return {};
}

TEST_P(ConverterFailures, EndOfBatchShowsWhichFilesFailedAndWhy) {
  Open(Arguments(GetParam()));
  std::ofstream(folder / "bad.avi") << std::string(300, 'x');  // not a recording
  auto damaged = SmallRecording(synth::VideoCodec::H264, synth::AudioCodec::MuLaw, 8000, 1, 2);
  damaged.faults.cutLastPayload = true;
  Write(damaged, folder / "cut.avi");
  Write(SmallRecording(synth::VideoCodec::H264, synth::AudioCodec::MuLaw, 8000, 1, 2), folder / "good.avi");
  Write(SmallRecording(synth::VideoCodec::H264, synth::AudioCodec::MuLaw, 8000, 1, 2), folder / "locked.avi");
  const fs::path out = folder / "out";
  fs::create_directories(out);
  std::ofstream(out / "locked.mp4") << "an earlier export";
  fs::permissions(out / "locked.mp4", fs::perms::owner_read);

  Choose({Q(folder / "bad.avi"), Q(folder / "cut.avi"), Q(folder / "good.avi"), Q(folder / "locked.avi")}, out);
  Click(CDialocMain::IDC_START);
  ASSERT_TRUE(WaitBatchEnd());
  ASSERT_EQ(dialogs.messages.size(), 1);
  EXPECT_EQ(dialogs.owners.back()->window(), dlg.get());
  EXPECT_EQ(dialogs.messages[0].split(QLatin1Char('\n')), FailureMessage(GetParam().language));
  ExpectWholeMp4(out / "good.mp4", 2);
  EXPECT_TRUE(fs::exists(out / "cut.mp4")) << "what came before the damage is kept";
  EXPECT_EQ(ReadBytes(out / "locked.mp4").size(), std::string("an earlier export").size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConverterFailures,
    ::testing::ValuesIn(trelkintest::OneCasePerLanguage()),
    [](const auto& i) { return std::string(i.param.name); });

// A long list of failures stays a readable message: the first twenty files,
// then how many more. A choice over the batch limit is said, not ignored.
TEST_F(ConverterWindow, FailureListsOfAnyLengthStayReadable) {
  Open({});
  QStringList missing;
  for (int i = 1; i <= 25; ++i) missing << Q(folder / ("gone" + std::to_string(i) + ".avi"));
  Choose(missing, folder.Path());
  Click(CDialocMain::IDC_START);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.isEmpty(); }, kLongWaitMs));
  const QStringList lines = dialogs.messages[0].split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 23);
  EXPECT_EQ(lines[2], QStringLiteral("gone1.avi: it cannot be read (No such file or directory)"));
  EXPECT_TRUE(lines[21].startsWith(QStringLiteral("gone20.avi: ")));
  EXPECT_EQ(lines[22], QStringLiteral("... and 5 more"));

  ASSERT_TRUE(WaitBatchEnd());
  QStringList tooMany;
  for (int i = 0; i < CConvertBatch::kMaxFiles + 1; ++i) tooMany << Q(folder / "cam.avi");
  dialogs.files.push_back(tooMany);
  Click(CDialocMain::IDC_SELECT_FILES);
  Deliver();
  Click(CDialocMain::IDC_START);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.messages.size() == 2; }, kLongWaitMs));
  EXPECT_EQ(dialogs.messages[1], QStringLiteral("At most 2000 files can be converted at once; 2001 were chosen."));
}

// After a batch, a new choice of files shows nothing of the old one: the
// label without a file name, both bars empty, and start ready with the folder
// kept. A folder chosen before any file leaves start waiting for the files.
TEST_F(ConverterWindow, NewChoiceAfterABatchStartsAfresh) {
  Open({});
  const fs::path out = folder / "out";
  fs::create_directories(out);
  dialogs.folders.push_back(Q(out));
  Click(CDialocMain::IDC_SELECT_FOLDER);
  Deliver();
  EXPECT_EQ(State(), kIdle) << "nothing to convert yet";

  Write(SmallRecording(synth::VideoCodec::H264, synth::AudioCodec::MuLaw), folder / "first.avi");
  std::ofstream(folder / "second.avi") << "not a recording";
  dialogs.files.push_back(QStringList{Q(folder / "first.avi"), Q(folder / "second.avi")});
  Click(CDialocMain::IDC_SELECT_FILES);
  Deliver();
  EXPECT_EQ(State(), kReady);
  Click(CDialocMain::IDC_START);
  ASSERT_TRUE(WaitBatchEnd());
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.messages.size() == 1; }, kLongWaitMs));
  EXPECT_EQ(Bar(CDialocMain::IDC_PROGRESS_TOTAL)->value(), Bar(CDialocMain::IDC_PROGRESS_TOTAL)->maximum());

  Write(SmallRecording(synth::VideoCodec::H264, synth::AudioCodec::MuLaw), folder / "third.avi");
  dialogs.files.push_back(QStringList{Q(folder / "third.avi")});
  Click(CDialocMain::IDC_SELECT_FILES);
  Deliver();
  EXPECT_EQ(LabelText(CDialocMain::IDC_LABEL_CURRENT), QStringLiteral("Current Progress: "));
  EXPECT_EQ(LabelText(CDialocMain::IDC_LABEL_TOTAL), QStringLiteral("Total Progress:  0 / 1"));
  EXPECT_EQ(Bar(CDialocMain::IDC_PROGRESS_FILE)->value(), 0);
  EXPECT_EQ(Bar(CDialocMain::IDC_PROGRESS_TOTAL)->value(), 0);
  EXPECT_EQ(State(), kReady) << "the folder is kept";

  Click(CDialocMain::IDC_START);
  ASSERT_TRUE(WaitBatchEnd());
  ExpectWholeMp4(out / "third.mp4", 2, false);
  EXPECT_EQ(dialogs.messages.size(), 1) << "the last batch's failure is not reported again";
}

// Rows of an image that hold text: any pixel much darker than the grey behind it.
int InkRows(const QImage& image) {
  int first = -1, last = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y).lightness() < 128) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return first < 0 ? 0 : last - first + 1;
}

class ConverterNames : public ConverterWindow, public ::testing::WithParamInterface<LanguageCase> {};

// A Chinese file name is drawn whole in the current label, in a window of any
// language: the Chinese face's lines are taller than the Latin face's.
TEST_P(ConverterNames, ChineseFileNameIsNotClipped) {
  Open(Arguments(GetParam()));
  Write(SmallRecording(synth::VideoCodec::H264, synth::AudioCodec::None, 8000, 1, 1), folder / "前门摄像机录像.avi");
  Choose({Q(folder / "前门摄像机录像.avi")}, folder.Path());
  Click(CDialocMain::IDC_START);
  ASSERT_TRUE(WaitBatchEnd());
  auto* label = qobject_cast<QLabel*>(Item(CDialocMain::IDC_LABEL_CURRENT));
  ASSERT_TRUE(label->text().endsWith(QStringLiteral("前门摄像机录像.avi"))) << label->text().toStdString();

  const QImage shown = dlg->m_panel.grab(label->geometry()).toImage();
  QLabel whole(label->text());
  whole.setFont(label->font());
  whole.setAlignment(label->alignment());
  whole.resize(label->width(), 10 * label->height());
  EXPECT_EQ(InkRows(shown), InkRows(whole.grab().toImage())) << "rows of the name drawn, of all its rows";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConverterNames,
    ::testing::ValuesIn(trelkintest::OneCasePerLanguage()),
    [](const auto& i) { return std::string(i.param.name); });

// The file dialogs are the toolkit's: they speak the window's language
// through the toolkit's own translations, and English again in a window that
// speaks English after one that did not.
TEST_F(ConverterWindow, FileDialogsSpeakTheWindowsLanguage) {
  auto dialogTexts = [&] {
    QFileDialog chooser(dlg.get());
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::ExistingFiles);
    QStringList texts;
    for (auto which : {QFileDialog::LookIn, QFileDialog::FileName, QFileDialog::FileType, QFileDialog::Reject})
      texts << chooser.labelText(which);
    return texts;
  };
  Open({QStringLiteral("1033")});
  const QStringList english = dialogTexts();
  ASSERT_EQ(english[3], QStringLiteral("Cancel"));
  for (const char* language : {"1049", "1033", "1028", "1033"}) {
    SCOPED_TRACE(language);
    Open({QString::fromLatin1(language)});
    const QStringList texts = dialogTexts();
    for (int i = 0; i < english.size(); ++i) {
      if (g_nLanguage == kLangEnglish)
        EXPECT_EQ(texts[i], english[i]);
      else
        EXPECT_NE(texts[i], english[i]) << "still in English: " << texts[i].toStdString();
    }
  }
}

// A name too long for the label is shortened in its middle, so that the
// end of the line, which says that the batch is stopping, is always seen.
TEST_F(ConverterWindow, StopFeedbackIsSeenBesideALongName) {
  Open({});
  const std::string name = std::string(120, 'n') + "-front-door.avi";
  auto slow = SmallRecording(synth::VideoCodec::H264, synth::AudioCodec::MuLaw, 8000, 1, 900);
  slow.fast = true;
  Write(slow, folder / name);
  Choose({Q(folder / name)}, folder.Path());
  Click(CDialocMain::IDC_START);
  auto* label = qobject_cast<QLabel*>(Item(CDialocMain::IDC_LABEL_CURRENT));
  ASSERT_TRUE(QTest::qWaitFor([&] { return label->text().endsWith(QStringLiteral("door.avi")); }, kLongWaitMs));
  Click(CDialocMain::IDC_STOP);
  const QString text = label->text();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Current Progress: nnn"))) << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral("-front-door.avi (stopping after this file)"))) << text.toStdString();
  EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(text), label->width()) << "the whole line is seen";
  ASSERT_TRUE(WaitBatchEnd());
}

// Pictures of the stop feedback and of the failure list, with the desktop's
// real message box, for a person to look at: run with
// --gtest_also_run_disabled_tests and MV_SHOT_DIR set to a folder.
class RealMessages : public ScriptedDialogs {
 public:
  void MessageBox(QWidget* owner, const QString& text) override {
    messages << text;
    QTimer::singleShot(500, [this] {
      shot();
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    skin::RealDialogs().MessageBox(owner, text);
  }
  std::function<void()> shot;
};

TEST_P(ConverterFailures, DISABLED_Screenshots) {
  const QString shots = qEnvironmentVariable("MV_SHOT_DIR");
  ASSERT_FALSE(shots.isEmpty());
  RealMessages real;
  Open(Arguments(GetParam()));
  dlg->m_panel.SetDialogs(&real);
  // The program's own windows as they draw themselves: nothing of the desktop
  // or of another program's windows comes into the pictures.
  auto grabWindow = [&](QWidget* window, const char* what) {
    ASSERT_TRUE(window->grab().save(
        shots + QStringLiteral("/%1-%2.png").arg(QString::fromLatin1(what), QString::fromLatin1(GetParam().name))));
  };
  real.shot = [&] {
    grabWindow(dlg.get(), "failures");
    if (QWidget* box = QApplication::activeModalWidget()) grabWindow(box, "failures-message");
  };

  auto slow = SmallRecording(synth::VideoCodec::H264, synth::AudioCodec::MuLaw, 8000, 1, 900);
  slow.fast = true;
  Write(slow, folder / "前门摄像机-2026-12-14.avi");
  Write(SmallRecording(synth::VideoCodec::H264, synth::AudioCodec::MuLaw), folder / "next.avi");
  real.files.push_back(QStringList{Q(folder / "前门摄像机-2026-12-14.avi"), Q(folder / "next.avi")});
  real.folders.push_back(Q(folder.Path()));
  Click(CDialocMain::IDC_SELECT_FILES);
  Click(CDialocMain::IDC_SELECT_FOLDER);
  Deliver();
  Click(CDialocMain::IDC_START);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Bar(CDialocMain::IDC_PROGRESS_FILE)->value() > 0; }, kLongWaitMs));
  Click(CDialocMain::IDC_STOP);
  Deliver();
  grabWindow(dlg.get(), "stopping");
  ASSERT_TRUE(WaitBatchEnd());
  grabWindow(dlg.get(), "stopped");

  std::ofstream(folder / "notes.avi") << std::string(300, 'x');
  auto damaged = SmallRecording(synth::VideoCodec::H264, synth::AudioCodec::MuLaw, 8000, 1, 2);
  damaged.faults.cutLastPayload = true;
  Write(damaged, folder / "cam02-damaged.avi");
  Write(SmallRecording(synth::VideoCodec::H264, synth::AudioCodec::MuLaw), folder / "cam03.avi");
  std::ofstream(folder / "cam03.mp4") << "kept";
  fs::permissions(folder / "cam03.mp4", fs::perms::owner_read);
  real.files.push_back(
      QStringList{Q(folder / "notes.avi"), Q(folder / "cam02-damaged.avi"), Q(folder / "cam03.avi"), Q(folder / "next.avi")});
  Click(CDialocMain::IDC_SELECT_FILES);
  Deliver();
  Click(CDialocMain::IDC_START);
  ASSERT_TRUE(QTest::qWaitFor([&] { return real.messages.size() == 1; }, kLongWaitMs));
  Deliver();
}

}  // namespace
