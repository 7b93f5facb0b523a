/*
 * Checks the playlist with real files in a temporary folder and scripted answers in place of the
 * folder and open dialogs. A test creates files, browses to the folder and compares the rows with
 * the names kept beside them; choosing a row must then yield the path of that very file. Two
 * sources feed the same state, the browsed folder and the open dialog, and the one used last
 * decides where snapshots go. Button presses and chosen rows act through posted commands, so the
 * event loop is pumped before anything is compared.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "WindowsTestSupport.h"
#include "player/app/windows/ListWind.h"
#include "skin/PathText.h"

namespace {

using namespace skintest;
using namespace wintest;

// Background of the caption band and of the area around the list view.
const QColor kCaption(0, 22, 30), kBody(38, 48, 53);

class ListWindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseShippedPictures();
    panel.resize(400, 500);
    list = new CListWind(&panel);
    list->SetLanguage(&English());
    list->SetDialogs(&dialogs);
    // The list does not start at the panel's left edge, so a control placed in the panel's
    // coordinates by mistake would be 50 pixels off.
    list->setGeometry(50, 0, 300, 400);
    list->OnInitDialog();
    ShowExposed(panel);
  }

  // A file of a few bytes under the folder.
  void Touch(const QString& name) {
    QFile f(folder.filePath(name));
    // A failed assertion leaves only this helper; the calling test goes on and is reported as
    // failed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
    f.write("x");
  }

  // Reads rows until GetItemText refuses one. The names are sorted because a folder's files come
  // in no promised order.
  QStringList Listed() {
    QStringList names;
    QString text;
    for (int i = 0; list->m_listView.GetItemText(i, text); ++i) names.append(text);
    names.sort();
    return names;
  }

  void Browse(const QString& path) {
    // The answer must be queued before the press that opens the dialog. An empty path plays the
    // part of Cancel.
    dialogs.folders.push_back(path);
    Press(list->m_btnAdd, QPoint(5, 5));
    Pump();
  }

  QTemporaryDir folder;
  ScriptedDialogs dialogs;
  Panel panel;
  CListWind* list = nullptr;
};

// Extensions count only in all lower or all upper case, which leaves out d.Avi. A hidden file
// named .avi is listed.
TEST_F(ListWindTest, BrowseListsAviAndMp4FilesOnly) {
  for (const char* name : {"a.avi", "b.MP4", "c.mkv", "d.Avi", "clip.2015.avi", "front door 08.00.avi", "noext",
                           "f.mp4", "g.AVI", ".avi", "h.avi.txt"})
    Touch(QString::fromLatin1(name));
  // A folder with a matching name must not become a row.
  ASSERT_TRUE(QDir(folder.path()).mkdir("e.avi"));
  Browse(folder.path());
  EXPECT_EQ(Listed(), (QStringList{".avi", "a.avi", "b.MP4", "clip.2015.avi", "f.mp4", "front door 08.00.avi",
                                   "g.AVI"}));
  // The folder is kept with its closing slash, so a path is made by simply adding the name.
  EXPECT_EQ(list->m_strFolder, folder.path() + "/");
  EXPECT_EQ(dialogs.folderTitles, QStringList{"Choose a folder with videos"});
  EXPECT_TRUE(panel.delivered.empty()) << "the browse is the playlist's own business";
}

// Cameras name their files after the time and the place, and people rename
// them: long names are listed too (the row shows the start and the end of the
// name), and the row plays the file of its full name.
TEST_F(ListWindTest, LongNamesAreListedAndPlayTheirOwnFile) {
  // 230 letters and 21 more characters make 251, close under the 255 bytes Linux file systems
  // usually allow for a name.
  const QString longest = QString(230, 'd') + " front door 08.00.avi";  // 251 characters
  const QString names[] = {QString(196, 'l') + ".avi", longest, "short.avi"};
  for (const QString& name : names) Touch(name);
  Browse(folder.path());
  ASSERT_EQ(list->m_listView.GetItemCount(), 3);
  QStringList full = list->m_names;
  full.sort();
  QStringList expected(std::begin(names), std::end(names));
  expected.sort();
  EXPECT_EQ(full, expected);
  for (int row = 0; row < 3; ++row) {
    QString shown;
    ASSERT_TRUE(list->m_listView.GetItemText(row, shown));
    // Row and name share one index, which is what lets a shortened row find its full name.
    const QString& name = list->m_names.at(row);
    EXPECT_LT(shown.size(), skin::CMListView::kMaxTextLength) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(".avi")) << shown.toStdString();
    // The first twenty characters must survive the shortening, as must the extension.
    EXPECT_TRUE(name.startsWith(shown.left(20))) << shown.toStdString();
    // Chosen, the row gives the file's own path.
    list->m_listView.m_nSel = row;
    // The selection is set directly in the fields, so the test needs no mouse position for each
    // row.
    list->m_listView.m_bSelValid = true;
    skin::PostCommand(&list->m_listView, CListWind::kCmdChoose);
    Pump();
    QString path;
    ASSERT_TRUE(list->GetItemPath(path));
    EXPECT_EQ(path, folder.path() + "/" + name);
    EXPECT_TRUE(QFile::exists(path));
  }
}

// A camera folder holds a file an hour for weeks: more than the 1000 rows the
// list view takes by default.
TEST_F(ListWindTest, EveryRecordingOfABigFolderIsListed) {
  // Padding to four digits gives cam_0000 to cam_1199, all different.
  for (int i = 0; i < 1200; ++i) Touch(QStringLiteral("cam_%1.avi").arg(i, 4, 10, QChar(u'0')));
  Browse(folder.path());
  EXPECT_EQ(list->m_listView.GetItemCount(), 1200);
  // The names must grow with the rows, or the later rows would have no file to play.
  EXPECT_EQ(list->m_names.size(), 1200);
}

// The extension is what follows the last dot (a name without a dot is its own
// extension), compared exactly: names with dots before it are recordings too.
TEST(ListWindNames, ExtensionIsEverythingAfterTheLastDot) {
  // "a.avi.part" ends in part and "a." in nothing, so neither is listed, while "avi" without a dot
  // is.
  struct Case {
    const char* name;
    bool listed;
  } cases[] = {{"a.avi", true},         {"a.AVI", true},       {"a.mp4", true},
               {"a.MP4", true},         {"a.Avi", false},      {"a.mkv", false},
               {"avi", true},           {"clip.2015.avi", true}, {"front door 08.00.avi", true},
               {".avi", true},          {"a.avi.part", false}, {"a.", false},
               {"a.avi.", false}};
  for (const Case& c : cases) EXPECT_EQ(CListWind::IsListedName(c.name), c.listed) << c.name;
}

TEST_F(ListWindTest, CancelledBrowseLeavesAnEmptyListAndNoFolder) {
  Touch("a.avi");
  Browse(folder.path());
  ASSERT_EQ(list->m_listView.GetItemCount(), 1);
  // Cancel does not restore the earlier list: rows and folder are both gone, so no path and no
  // snapshot folder can be given. The clear button, in contrast, keeps the folder.
  Browse(QString());  // Cancel
  EXPECT_EQ(list->m_listView.GetItemCount(), 0);
  EXPECT_TRUE(list->m_strFolder.isEmpty());
  QString path;
  EXPECT_FALSE(list->GetItemPath(path));
  EXPECT_FALSE(list->GetSnapshotFolder(path));
}

TEST_F(ListWindTest, FolderWithATrailingSlashGetsNoSecond) {
  Browse(folder.path() + "/");
  EXPECT_EQ(list->m_strFolder, folder.path() + "/");
  // The root is already its own closing slash; a second one would make it "//".
  Browse("/");
  EXPECT_EQ(list->m_strFolder, "/");
}

// A command to choose reaches the panel only when a row is selected, so the panel can ask for the
// path as soon as it is told.
TEST_F(ListWindTest, ChosenRowGoesToThePanelWithItsPath) {
  for (const char* name : {"a.avi", "b.avi", "c.avi"}) Touch(QString::fromLatin1(name));
  Browse(folder.path());
  QString path;
  EXPECT_FALSE(list->GetItemPath(path)) << "nothing chosen yet";

  // Nothing selected yet: a command 19 has nothing to give and the panel is not told.
  skin::PostCommand(&list->m_listView, CListWind::kCmdChoose);
  Pump();
  EXPECT_TRUE(panel.delivered.empty());

  // A double-click on the second row, as the user does it.
  QString second;
  // The row's text is read and not assumed to be b.avi, because the order of the rows is not
  // fixed.
  ASSERT_TRUE(list->m_listView.GetItemText(1, second));
  // Rows are 35 pixels high, so 35 + 20 falls inside the second one.
  const QPoint row(40, 35 + 20);
  Enter(list->m_listView, row);
  Move(list->m_listView, row);
  FullDoubleClick(list->m_listView, row);
  Pump();
  // One command for the whole double-click, not one for each press.
  EXPECT_EQ(panel.delivered, std::vector<int>{CListWind::kCmdChoose});
  EXPECT_EQ(list->m_strItemName, second);
  ASSERT_TRUE(list->GetItemPath(path));
  EXPECT_EQ(path, folder.path() + "/" + second);
}

TEST_F(ListWindTest, NameThatIsNotUtf8IsListedReadablyAndKeepsItsBytes) {
  // E9 followed by a dot is not valid UTF-8. The row shows U+FFFD in its place, which is EF BF BD
  // in the expected text.
  const std::string latin1 = "caf\xE9.avi";
  // The path is built from bytes and written through a plain stream, because going through a
  // QString could change the name.
  const std::string folderBytes = QFile::encodeName(folder.path()).toStdString() + "/";
  { std::ofstream(folderBytes + latin1) << "x"; }
  Touch("b.avi");
  Browse(folder.path());
  ASSERT_EQ(Listed(), (QStringList{"b.avi", QString::fromUtf8("caf\xEF\xBF\xBD.avi")}));

  // Looks up the row by its text, since either file may come first.
  int row = 0;
  QString text;
  while (list->m_listView.GetItemText(row, text) && text != QString::fromUtf8("caf\xEF\xBF\xBD.avi")) ++row;
  const QPoint at(40, 35 * row + 20);
  Enter(list->m_listView, at);
  Move(list->m_listView, at);
  FullDoubleClick(list->m_listView, at);
  Pump();
  QString path;
  ASSERT_TRUE(list->GetItemPath(path));
  // The original byte must come back, not the three bytes of the sign shown for it; otherwise the
  // path would name a file that does not exist.
  EXPECT_EQ(skin::PathToBytes(path), folderBytes + latin1);
  EXPECT_EQ(::access(skin::PathToBytes(path).c_str(), R_OK), 0) << "the path opens the file";
}

// This check is wider than the one for a browsed folder: mkv is taken too, and /v/xavi passes
// without a dot.
TEST_F(ListWindTest, OpenDialogTakesAviMp4AndMkvByTheirLastThreeCharacters) {
  struct Case {
    const char* path;
    bool taken;
  } cases[] = {{"/v/a.avi", true},       {"/v/a.AVI", true},     {"/v/a.mp4", true},  {"/v/a.MP4", true},
               {"/v/a.mkv", true},       {"/v/a.MKV", true},     {"/v/a.Mkv", false}, {"/v/a.mov", false},
               {"/v/clip.2015.avi", true}, {"/v/xavi", true},    {"", false}};
  for (const Case& c : cases) {
    dialogs.openFiles.push_back(c.path);
    // A refused choice must leave the caller's path alone, which this starting value makes
    // visible.
    QString path = "unchanged";
    EXPECT_EQ(list->OpenFileDialog(path), c.taken) << c.path;
    EXPECT_EQ(path, c.taken ? QString(c.path) : QString("unchanged")) << c.path;
  }
  // These values come from /v/xavi, the last path taken; the empty answer after it changed
  // nothing.
  EXPECT_EQ(list->m_strFileFolder, "/v/");
  EXPECT_EQ(list->m_strItemName, "xavi");
  EXPECT_EQ(list->m_nLastSource, 1);
  EXPECT_TRUE(dialogs.messages.isEmpty()) << "another extension is refused silently";
  EXPECT_EQ(dialogs.filters.front(), "Video files (*.avi *.AVI);;All Files (*)");
}

TEST_F(ListWindTest, SnapshotFolderFollowsTheLastWayAFileWasChosen) {
  Touch("a.avi");
  QString where;
  EXPECT_FALSE(list->GetSnapshotFolder(where));
  Browse(folder.path());
  ASSERT_TRUE(list->GetSnapshotFolder(where));
  EXPECT_EQ(where, folder.path() + "/");

  // Clearing the list keeps the folder.
  Press(list->m_btnClear, QPoint(5, 5));
  Pump();
  EXPECT_EQ(list->m_listView.GetItemCount(), 0);
  ASSERT_TRUE(list->GetSnapshotFolder(where));
  EXPECT_EQ(where, folder.path() + "/");

  // A file from the open dialog: its folder, the list untouched.
  Browse(folder.path());
  // This file is never created: the snapshot folder is taken from the text of the path, up to its
  // last slash.
  dialogs.openFiles.push_back("/media/cam/front.mp4");
  QString path;
  ASSERT_TRUE(list->OpenFileDialog(path));
  // The row comes from the browse just before; opening a single file adds none.
  EXPECT_EQ(list->m_listView.GetItemCount(), 1);
  ASSERT_TRUE(list->GetSnapshotFolder(where));
  EXPECT_EQ(where, "/media/cam/");

  // Browsing again takes the snapshot folder back from the open dialog.
  Browse(folder.path());
  ASSERT_TRUE(list->GetSnapshotFolder(where));
  EXPECT_EQ(where, folder.path() + "/");
  EXPECT_TRUE(panel.delivered.empty()) << "add and clear stay in the playlist";
}

TEST_F(ListWindTest, LayoutCaptionAndTooltips) {
  // The buttons start 30 and 60 pixels before the right edge, so a width of 300 gives 270 and 240,
  // and a width of 250 moves the first to 220.
  EXPECT_EQ(list->m_btnClear.geometry(), QRect(270, 9, 22, 22));
  EXPECT_EQ(list->m_btnAdd.geometry(), QRect(240, 9, 22, 22));
  EXPECT_EQ(list->m_listView.geometry(), QRect(1, 40, 298, 358));
  list->resize(250, 300);
  EXPECT_EQ(list->m_btnClear.geometry(), QRect(220, 9, 22, 22));
  // The view leaves one pixel at each side and 42 rows in height: 250 - 2 = 248 and 300 - 42 =
  // 258.
  EXPECT_EQ(list->m_listView.geometry(), QRect(1, 40, 248, 258));
  EXPECT_EQ(list->m_btnAdd.m_tip.Text(), "Add a folder");
  EXPECT_EQ(list->m_btnClear.m_tip.Text(), "Clear the list");
  EXPECT_TRUE(dialogs.messages.isEmpty());

  const QImage img = Render(*list);
  EXPECT_EQ(Hex(PixelAt(img, 150, 2)), Hex(kCaption));
  // Column 0 lies left of the list view, where the body's colour shows.
  EXPECT_EQ(Hex(PixelAt(img, 0, 100)), Hex(kBody));
  // The title: white text in the band, left of the buttons.
  int white = 0;
  // The area ends at column 119, well before the add button, which now starts at 190, so its
  // picture cannot be counted as text.
  for (int y = 9; y < 39; ++y)
    for (int x = 4; x < 120; ++x) white += qGray(img.pixel(x, y)) > 200;
  EXPECT_GT(white, 20) << "the caption's title is drawn";
}

TEST_F(ListWindTest, MissingTextsAreTold) {
  // A second list without a language; the fixture's own list was given one, so the message can
  // only come from this one.
  CListWind bare(&panel);
  bare.SetDialogs(&dialogs);
  bare.OnInitDialog();
  EXPECT_EQ(dialogs.messages, QStringList{"Initialize Language Failed !!"});
}

}  // namespace
