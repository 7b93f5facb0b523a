#pragma once
// The control bar at the bottom of the main panel: the transport buttons, the
// seek slider with the elapsed and total time under it, and the volume slider.
// It acts on nothing itself: every control posts its command here and the bar
// relays commands 1 to 11 to its parent, the main panel, which does the work
// and reads and sets the controls below directly.
#include <QRect>
#include <QString>

#include <atomic>

#include "platform/Event.h"
#include "platform/Lock.h"
#include "platform/Thread.h"
#include "player/app/windows/DialogEx.h"
#include "skin/MButton.h"
#include "skin/MProgress.h"
#include "skin/MStatic.h"

class CCtrlWind : public CDialogEx {
  Q_OBJECT

 public:
  // The commands of the bar's controls, as the main panel receives them.
  enum Command : int {
    kCmdList = 1,
    kCmdOpen = 2,
    kCmdStop = 3,
    kCmdSlow = 4,
    kCmdPlay = 5,
    kCmdFast = 6,
    kCmdFrame = 7,
    kCmdVolume = 8,
    kCmdVolumeSlider = 9,
    kCmdSeek = 10,
    kCmdConvert = 11,
  };
  // Narrower than this the bar keeps its controls where they were.
  static constexpr int kMinLayoutWidth = 656;
  // The label thread's pace.
  static constexpr int kLabelIntervalMs = 500;

  explicit CCtrlWind(QWidget* parent = nullptr);
  ~CCtrlWind() override;

  // Gives the controls their pictures, commands and tooltips, places them and
  // starts the label thread. The language must be set before.
  void OnInitDialog();
  // Stops the label thread (waits up to 5 s); also done on destruction.
  void OnDestroy();

  // Relays commands 1 to 11 to the parent and zeroes them here.
  void PreTranslateMessage(skin::Message& msg) override;

  // The play button shows play (stopped set) or pause, with its tooltip, at once.
  void SetPlayButton(bool stopped);
  // The volume slider's position, 0..65535.
  int GetVolume();
  // False when the slider's range is 0 or below value.
  bool SetVolume(int value);

  // The elapsed or total label's text for a time in ms ("1:15", "1:02:03").
  static QString FormatTime(int ms);

  // Layout rectangles, empty until the first layout.
  QRect m_rcList, m_rcOpen, m_rcStop, m_rcSlow, m_rcPlay, m_rcFast, m_rcFrame, m_rcVolume,
      m_rcConvert, m_rcSeek, m_rcElapsed, m_rcTotal, m_rcVolumeSlider;

  skin::CMButton m_btnList;
  skin::CMButton m_btnOpen;
  skin::CMButton m_btnStop;
  skin::CMButton m_btnSlow;
  skin::CMButton m_btnPlay;
  skin::CMButton m_btnFast;
  skin::CMButton m_btnFrame;
  skin::CMButton m_btnVolume;
  skin::CMButton m_btnConvert;

  // Range and position are guarded by each slider's own lock (m_lock).
  skin::CMProgress m_progSeek;
  skin::CMProgress m_progVolume;

  skin::CMStatic m_lblElapsed;
  skin::CMStatic m_lblTotal;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Layout();
  // The layout rectangle of one of the bar's controls.
  QRect GeometryOf(const QWidget* w) const;
  unsigned LabelThread();

  platform::Thread m_labelThread;
  std::atomic<bool> m_bRunning{true};
 public:
  // The total is an estimate (a recording still being indexed): shown as "~01:00:00".
  std::atomic<bool> m_bTotalEstimated{false};
 private:
  // Wakes the label thread at once when it is to end.
  platform::Event m_stopEvent{platform::Event::Mode::Manual};
};
