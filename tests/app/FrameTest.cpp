// The main frame off-screen: the language load at start, the language menu,
// a language change (stored choice and restart) and the about box.
#include <gtest/gtest.h>

#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <memory>

#include "FakeEngine.h"
#include "WindowsTestSupport.h"
#include "player/app/program/AboutDlg.h"
#include "player/app/program/QuonPlayerDlg.h"
#include "player/lang/LangConfig.h"

namespace {

using namespace apptest;
using namespace skintest;
using namespace wintest;

// A language folder like the shipped one, with currentcfg.ini holding cfg.
class LanguageFolder {
 public:
  // With withLanguages false the folder holds currentcfg.ini and no language file at all. The
  // bytes of cfg are written as given, without a line end.
  explicit LanguageFolder(const QByteArray& cfg, bool withLanguages = true) {
    if (withLanguages) {
      for (const char* name : {"0404.ini", "0409.ini", "0419.ini"})
        QFile::copy(QStringLiteral(MV_BIN_DIR "/langconfig/") + name, m_dir.filePath(QString::fromLatin1(name)));
    }
    QFile f(m_dir.filePath(QStringLiteral("currentcfg.ini")));
    f.open(QIODevice::WriteOnly);
    f.write(cfg);
  }
  std::string Path() const { return m_dir.path().toStdString(); }
  // Reads the file from disk on each call, so a test sees what was really stored, zero bytes
  // included.
  QByteArray Current() const {
    QFile f(m_dir.filePath(QStringLiteral("currentcfg.ini")));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }

 private:
  // Deletes the folder when destroyed, so each test declares its LanguageFolder before the
  // CLangConfig that uses the path.
  QTemporaryDir m_dir;
};

// Records what a frame asks of the outside world: engine calls, messages, restarts and about
// boxes. GoogleTest builds a new fixture for each test, so the counts start from zero.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { UseShippedPictures(); }

  // The restart and about callbacks capture this, so a frame must not outlive its fixture; the
  // tests keep it in a local. They also declare lang first, so that it is destroyed after the
  // frame.
  std::unique_ptr<CQuonPlayerDlg> MakeFrame(CLangConfig& lang, QStringList args = {}) {
    FrameServices services;
    services.panel.makeEngine = FakeEngines(script);
    // Fixed answers keep the tests away from the machine's real volume and mute state.
    services.panel.getMasterVolume = [] { return 0u; };
    services.panel.setMasterVolume = [](uint32_t) { return true; };
    services.panel.getMasterMute = [] { return 0; };
    services.panel.setMasterMute = [](bool) { return true; };
    services.pDialogs = &dialogs;
    services.restart = [this](const QString& program, const QStringList& a) {
      // The program goes in front, so the arguments start at index 1 of the recorded list.
      restarts.push_back(QStringList{program} + a);
      return true;
    };
    services.showAbout = [this](QWidget*, const CLangConfig&) { ++aboutShown; };
    return std::make_unique<CQuonPlayerDlg>(lang, std::move(args), std::string(), services);
  }

  std::shared_ptr<EngineScript> script = std::make_shared<EngineScript>();
  ScriptedDialogs dialogs;
  std::vector<QStringList> restarts;
  int aboutShown = 0;
};

TEST_F(FrameTest, WithoutLanguageFilesItSaysSoAndDoesNotStart) {
  LanguageFolder folder("", false);
  CLangConfig lang(folder.Path(), 0x0409);
  auto frame = MakeFrame(lang);
  EXPECT_FALSE(frame->OnInitDialog());
  EXPECT_EQ(dialogs.messages,
            QStringList{QStringLiteral("Cannot initialize language library!Click the 'OK' button to exit the program!")});
  EXPECT_EQ(frame->DoModal(), QDialog::Rejected);
}

TEST_F(FrameTest, FrameFillsItsInnerRectangleWithThePanel) {
  LanguageFolder folder("");
  CLangConfig lang(folder.Path(), 0x0409);
  auto frame = MakeFrame(lang);
  ASSERT_TRUE(frame->OnInitDialog());
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("ZelvarPlayer"));
  EXPECT_EQ(frame->size(), QSize(908, 603));
  // The border takes 3 pixels left, right and below, and the caption 35 above: 3 + 902 + 3 = 908
  // and 35 + 565 + 3 = 603. After the resize the same margins leave 1200 - 6 = 1194 by 800 - 38 =
  // 762.
  EXPECT_EQ(frame->m_panel.geometry(), QRect(3, 35, 902, 565));
  frame->show();
  frame->resize(1200, 800);
  Pump();
  EXPECT_EQ(frame->m_panel.geometry(), QRect(3, 35, 1194, 762));
}

// Shows a separator as "-", so one list comparison checks texts, order and separators together.
QStringList Titles(const QMenu& menu) {
  QStringList out;
  for (QAction* a : menu.actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return out;
}

TEST_F(FrameTest, LanguageMenuOnTheCaptionOnly) {
  LanguageFolder folder("");
  CLangConfig lang(folder.Path(), 0x0409);
  auto frame = MakeFrame(lang);
  ASSERT_TRUE(frame->OnInitDialog());
  std::unique_ptr<QMenu> menu = frame->BuildLanguageMenu(QPoint(100, 20));
  ASSERT_TRUE(menu);
  EXPECT_EQ(Titles(*menu), (QStringList{QStringLiteral("Language"), QStringLiteral("-"),
                                        QStringLiteral("About ZelvarPlayer")}));
  QMenu* languages = menu->actions()[0]->menu();
  ASSERT_NE(languages, nullptr);
  // One entry for each of the three language files copied into the folder.
  EXPECT_EQ(Titles(*languages).size(), 3);
  EXPECT_TRUE(Titles(*languages).contains(QStringLiteral("English")));
  // The caption buttons' end of the caption, and anything below it.
  EXPECT_FALSE(frame->BuildLanguageMenu(QPoint(frame->width() - 50, 20)));
  // At y = 40 the point is already inside the panel, which starts at y = 35.
  EXPECT_FALSE(frame->BuildLanguageMenu(QPoint(100, 40)));
  // The about item.
  menu->actions()[2]->trigger();
  EXPECT_EQ(aboutShown, 1);
}

TEST_F(FrameTest, EmptyTextTableGivesNeitherSubmenuNorAbout) {
  LanguageFolder folder("");
  CLangConfig lang(folder.Path(), 0x0409);  // never loaded
  auto frame = MakeFrame(lang);
  std::unique_ptr<QMenu> menu = frame->BuildLanguageMenu(QPoint(100, 20));
  ASSERT_TRUE(menu);
  // A lone separator is accepted as well as an empty menu; what matters is that no item without
  // text appears.
  EXPECT_TRUE(menu->isEmpty() || Titles(*menu) == QStringList{QStringLiteral("-")});
}

// Finds the position by code, so the tests do not depend on the order in which languages are
// listed. A missing code gives -1, which would turn into the command just before
// kCmdFirstLanguage, so ask only for languages that the folder holds.
int LanguageIndex(const CLangConfig& lang, const char* code) {
  for (int k = 0; k < lang.GetLanguageCount(); ++k)
    if (lang.GetLanguageCode(k) == code) return k;
  return -1;
}

TEST_F(FrameTest, ChoosingAnotherLanguageStoresItAndRestartsWithTheSameArguments) {
  // The text after the code shows that storing a choice overwrites the start of the file and does
  // not truncate it.
  LanguageFolder folder("0409 and the rest");
  CLangConfig lang(folder.Path(), 0x0409);
  // The space in the path checks that the argument comes back as one list element and is not
  // split.
  const QStringList args{QStringLiteral("/v/cam 1.avi")};
  auto frame = MakeFrame(lang, args);
  ASSERT_TRUE(frame->OnInitDialog());
  frame->show();
  Pump();
  // The current language: nothing happens.
  frame->OnSysCommand(CQuonPlayerDlg::kCmdFirstLanguage + LanguageIndex(lang, "0409"), 0);
  EXPECT_TRUE(restarts.empty());
  EXPECT_TRUE(frame->isVisible());
  frame->OnSysCommand(CQuonPlayerDlg::kCmdFirstLanguage + LanguageIndex(lang, "0419"), 0);
  // The zero byte replaces the space, so the length stays 4 + 1 + 12 = 17. The length is passed
  // explicitly because a plain C string would end at that zero.
  EXPECT_EQ(folder.Current(), QByteArray("0419\0and the rest", 17)) << "four digits and a zero byte over the start";
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0].mid(1), args);
  // 1049 is 0x0419 in decimal: the code's digits are read as hexadecimal.
  EXPECT_EQ(frame->m_nCurLangID, 1049);
  EXPECT_FALSE(frame->isVisible()) << "the old process's window goes";
}

TEST_F(FrameTest, ARestartHappensEvenWhenTheChoiceCannotBeStored) {
  LanguageFolder folder("");
  CLangConfig lang(folder.Path(), 0x0409);
  auto frame = MakeFrame(lang);
  ASSERT_TRUE(frame->OnInitDialog());
  // Removed only after OnInitDialog, so that the start succeeds with the file in place and just
  // the later store meets a missing one.
  QFile::remove(QString::fromStdString(folder.Path()) + "/currentcfg.ini");
  frame->OnSysCommand(CQuonPlayerDlg::kCmdFirstLanguage + LanguageIndex(lang, "0404"), 0);
  EXPECT_EQ(restarts.size(), 1u);
}

// A read-only home: the player starts, and says once, in its language, that
// a language chosen now cannot be kept.
TEST_F(FrameTest, UnwritableSettingsAreToldOnceInTheStatusBar) {
  LanguageFolder folder("0419");
  QTemporaryDir home;
  // A plain file stands where the settings path needs a directory, so nothing can be created below
  // it. Unlike permission bits, this also holds when the tests run as root.
  QFile blocker(home.filePath(QStringLiteral("file")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const std::string settings = home.filePath(QStringLiteral("file/morvane/currentcfg.ini")).toStdString();
  // The settings path is given apart from the language folder here. The folder's own
  // currentcfg.ini holds 0419, which is why the expected notice is Russian although 0x0409 is
  // passed.
  CLangConfig lang(folder.Path(), settings, 0x0409);
  auto frame = MakeFrame(lang);
  ASSERT_TRUE(frame->OnInitDialog());
  EXPECT_TRUE(dialogs.messages.isEmpty()) << "nothing stops the start";
  EXPECT_EQ(frame->m_panel.m_statusBar.GetLabelText(),
            QStringLiteral("Выбор языка не сохранится: папку настроек %1 нельзя записать.")
                .arg(home.filePath(QStringLiteral("file/morvane"))));

  // The counterpart: with a writable folder the same start leaves the status bar empty.
  LanguageFolder english("");
  CLangConfig writable(english.Path(), 0x0409);
  auto other = MakeFrame(writable);
  ASSERT_TRUE(other->OnInitDialog());
  EXPECT_EQ(other->m_panel.m_statusBar.GetLabelText(), QString()) << "nothing to say when the choice is kept";
}

TEST_F(FrameTest, AboutBoxListsTheKeysAndOkClosesIt) {
  LanguageFolder folder("0419");
  CLangConfig lang(folder.Path(), 0x0409);
  // No frame is built here to load the language, so the test does it before the box asks for its
  // texts.
  ASSERT_TRUE(lang.LoadCurrentConfig());
  CAboutDlg about(nullptr, lang);
  about.OnInitDialog();
  // Shown without a modal loop, which would block the test before it could click OK.
  about.show();
  Pump();
  EXPECT_EQ(about.windowTitle().toStdString(), lang.GetText(0));
  EXPECT_EQ(about.m_btnOk.text().toStdString(), lang.GetText(30));
  EXPECT_EQ(about.m_btnOk.m_nStyle, skin::CButtonUI::kRound);
  EXPECT_TRUE(about.m_lblKeys.text().contains(QStringLiteral("Ctrl+Q")));
  EXPECT_TRUE(about.m_lblKeys.text().contains(QStringLiteral("выход")));
  // Everything fits inside the box, the OK button below the key list.
  EXPECT_TRUE(about.rect().contains(about.m_btnOk.geometry()));
  EXPECT_GE(about.m_btnOk.geometry().top(), about.m_lblKeys.geometry().bottom());
  // A label lower than its size hint would cut off the end of the key list.
  EXPECT_GE(about.m_lblKeys.geometry().height(), about.m_lblKeys.sizeHint().height());
  // The click runs its handlers before returning, so the result can be read at once.
  about.m_btnOk.click();
  EXPECT_EQ(about.result(), QDialog::Accepted);
  EXPECT_FALSE(about.isVisible());
}

}  // namespace
