#pragma once
// The video window in the middle of the main panel: the renderer's drawing
// area. It takes one dropped AVI or MP4 file (command 49 to the panel) and
// goes full screen on the monitor that holds it, and back with Escape, a
// double-click or command 33, while a file is open.
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include "player/output/qt/VideoWidget.h"
#include "skin/Command.h"
#include "skin/Dialogs.h"

class CPlayWind : public output::CVideoWidget, public skin::CMessageTarget {
  Q_OBJECT

 public:
  enum Command : int { kCmdDropped = 49 };

  explicit CPlayWind(QWidget* parent = nullptr);
  ~CPlayWind() override;

  // Records the panel (the parent) as the window to return to from full screen.
  void OnInitDialog();

  // Nothing without media; else enters or leaves full screen.
  void ToggleFullScreen();
  // Enter: a top-level window covering the monitor the window lies on most.
  // Leave: a child of the panel again, at the place it had.
  void SetFullScreen(bool full);

  // The panel's layout places the window here (panel coordinates). In full
  // screen the place is kept for the return instead: moving the window then
  // would shrink the full-screen window into the hidden panel.
  void PlaceInPanel(const QRect& rc);

  // What a drop of these local paths does: one AVI or MP4 file is taken
  // (command 49 to the parent), another single file gets a message naming it,
  // any other number of files nothing.
  void DropFiles(const QStringList& paths);
  static bool IsDroppablePath(const QString& path);

  // Who shows the message of a refused drop (null: the real dialogs).
  void SetDialogs(skin::IDialogs* dialogs);

  int m_bFullScreen = 0;
  QRect m_rcSaved;      // screen coordinates before full screen
  int m_bHasMedia = 0;  // set by the panel while a file is open
  QString m_strDropPath;
  QString m_strDropFolder;  // ends with '/'
  int m_nLangID = 0x0409;   // the language of its message, set by the panel

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QPointer<QWidget> m_pReturnWindow;
  skin::IDialogs* m_pDialogs;
};
