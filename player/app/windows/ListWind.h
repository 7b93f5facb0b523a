#pragma once
// The playlist column at the right of the main panel: the video files of one
// folder the user browsed to, and the player's open-file dialog. It keeps the
// folder and the chosen name; playing is the panel's work, told by command 19.
#include <QRect>
#include <QString>
#include <QStringList>

#include "player/app/windows/DialogEx.h"
#include "skin/MButton.h"
#include "skin/MListView.h"

class CListWind : public CDialogEx {
  Q_OBJECT

 public:
  enum Command : int {
    kCmdAdd = 17,     // browse a folder
    kCmdClear = 18,   // empty the list
    kCmdChoose = 19,  // an item was chosen (relayed to the panel)
  };
  static constexpr int kCaptionHeight = 39;
  static constexpr const char* kOpenFilter = "Video files (*.avi *.AVI);;All Files (*)";

  explicit CListWind(QWidget* parent = nullptr);

  void OnInitDialog();
  void PreTranslateMessage(skin::Message& msg) override;

  // Empties the list, asks for a folder and lists its AVI and MP4 files.
  void BrowseFolder();
  // Empties the list; the folder stays.
  void ClearList();
  // Asks for one file (AVI, MP4 or MKV); false on Cancel or another extension.
  bool OpenFileDialog(QString& path);
  // The chosen item's full path; false without a folder or a chosen item.
  bool GetItemPath(QString& path);
  // Where snapshots go: the browsed folder, or the open dialog's file's folder
  // when that was the last choice. Ends with '/'. False when there is none.
  bool GetSnapshotFolder(QString& folder);

  // Whether a name found in a browsed folder is listed / a path chosen in the
  // open dialog is taken.
  static bool IsListedName(const QString& name);
  static bool IsOpenablePath(const QString& path);

  skin::CMButton m_btnAdd;
  skin::CMButton m_btnClear;
  skin::CMListView m_listView;
  QRect m_rcAdd, m_rcClear, m_rcList;

  // Paths and names keep every byte of the file system's names (skin/PathText.h);
  // the list shows them readably.
  QString m_strItemName;    // chosen item's name; also set by the open dialog
  QString m_strFolder;      // browsed folder, ends with '/'; empty until browsed
  QString m_strFileFolder;  // folder of the open dialog's file, ends with '/'
  int m_nLastSource = 0;    // 0 folder browse, 1 open dialog
  QStringList m_names;      // the listed names, row by row, as the file system has them

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};
