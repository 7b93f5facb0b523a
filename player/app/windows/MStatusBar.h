#pragma once
// The status bar at the top of the main panel: the current file's path, led by
// the playback speed when it is not normal, and the snapshot and full-screen
// buttons. The buttons' commands (33, 34) pass through here to the panel.
#include <QLabel>
#include <QRect>
#include <QString>
#include <QTimer>

#include "player/app/windows/DialogEx.h"
#include "skin/MButton.h"

class CMStatusBar : public CDialogEx {
  Q_OBJECT

 public:
  enum Command : int {
    kCmdFullScreen = 33,
    kCmdSnapshot = 34,
  };
  // Speed codes of SetSpeedLabel.
  enum Speed : int { kNormal = 0, kQuarter = 1, kHalf = 2, kDouble = 3, kFourfold = 4 };
  // This wide or narrower the bar keeps its controls where they were.
  static constexpr int kMaxUnlaidWidth = 560;

  explicit CMStatusBar(QWidget* parent = nullptr);

  void OnInitDialog();

  // Shows text alone, whatever speed was set.
  void SetFileName(const QString& text);
  // Shows the speed's prefix and the file name; an unknown code is stored and
  // changes nothing shown.
  void SetSpeedLabel(int code);
  // The prefix shown for a speed code (empty for normal and unknown codes).
  static QString SpeedPrefix(int code);

  // The text the file label holds in full (the label draws it elided in the middle).
  QString GetLabelText() const { return m_strLabel; }

  // A message in place of the file's line for ms milliseconds (0: until the
  // next line), then the file's line as it is by then. A new file's line
  // (SetFileName) ends it at once; a speed change does not.
  void ShowMessage(const QString& text, int ms = kMessageMs);
  static constexpr int kMessageMs = 8000;
  // A short text at the right of the bar, before the buttons, apart from the
  // file's line: the camera's time of the picture on screen. Empty hides it.
  void SetTimeText(const QString& text);
  QString GetTimeText() const { return m_timeLabel.text(); }

  skin::CMButton m_btnSnapshot;
  skin::CMButton m_btnFullScreen;
  QRect m_rcSnapshot, m_rcFullScreen, m_rcLabel;
  int m_nSpeed = kNormal;
  QString m_strFileName;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void ShowLabel(const QString& text);
  void PlaceLabels();

  QLabel m_fileLabel;  // control 1002
  QLabel m_timeLabel;
  QString m_strLabel;
  QString m_strLine;  // the file's line, shown again when a message ends
  QTimer m_messageTimer;
};
