/*
 * Lays out and runs the control bar with its buttons, its seek and volume sliders and its two time
 * labels. Layout works out a rectangle for each widget from the bar's width, GeometryOf finds the
 * one that belongs to a widget, and OnInitDialog gives the buttons their pictures, commands and
 * tooltips from kButtons. The bar carries out no playback command itself: PreTranslateMessage
 * passes commands on to the parent. A thread runs from OnInitDialog to OnDestroy and copies the
 * seek slider's position and range into the labels, reading both under the slider's lock.
 */
#include "player/app/windows/CtrlWind.h"

#include <QPainter>
#include <QResizeEvent>

#include "platform/Lock.h"
#include "player/lang/LangConfig.h"
#include "skin/ClockText.h"
#include "skin/Geometry.h"

namespace {

const QColor kBackground(0, 22, 30);

// What each button shows and posts. Toggling buttons have a second picture
// and a second tooltip.
struct ButtonLook {
  // A pointer to a member, not to a button: the table is shared, and OnInitDialog applies it to
  // its own object with this->*.
  skin::CMButton CCtrlWind::*button;
  const char* image1;
  const char* image2;  // null: the button does not toggle
  int command;
  int tip1;
  // -1 where there is no second picture; it is never looked up, because image2 is tested first.
  int tip2;
};

// In the order the buttons are made.
const ButtonLook kButtons[] = {
    {&CCtrlWind::m_btnPlay, "images/play.png", "images/puse.png", CCtrlWind::kCmdPlay,
     LangText::kPlayTip, LangText::kPauseTip},
    {&CCtrlWind::m_btnFrame, "images/frame.png", nullptr, CCtrlWind::kCmdFrame, LangText::kFrameStepTip, -1},
    {&CCtrlWind::m_btnStop, "images/stop.png", nullptr, CCtrlWind::kCmdStop, LangText::kStopTip, -1},
    {&CCtrlWind::m_btnSlow, "images/slow.png", nullptr, CCtrlWind::kCmdSlow, LangText::kSlowTip, -1},
    {&CCtrlWind::m_btnFast, "images/speed.png", nullptr, CCtrlWind::kCmdFast, LangText::kFastTip, -1},
    {&CCtrlWind::m_btnVolume, "images/volopen.png", "images/volclose.png", CCtrlWind::kCmdVolume,
     LangText::kMuteTip, LangText::kUnmuteTip},
    {&CCtrlWind::m_btnList, "images/hide.png", "images/show.png", CCtrlWind::kCmdList, LangText::kHideListTip,
     LangText::kShowListTip},
    {&CCtrlWind::m_btnOpen, "images/open.png", nullptr, CCtrlWind::kCmdOpen, LangText::kOpenTip, -1},
    {&CCtrlWind::m_btnConvert, "images/convert.png", nullptr, CCtrlWind::kCmdConvert, LangText::kConvertTip, -1},
};

}  // namespace

CCtrlWind::CCtrlWind(QWidget* parent)
    : CDialogEx(parent),
      m_btnList(this), m_btnOpen(this), m_btnStop(this), m_btnSlow(this), m_btnPlay(this),
      m_btnFast(this), m_btnFrame(this), m_btnVolume(this), m_btnConvert(this),
      m_progSeek(this), m_progVolume(this), m_lblElapsed(this), m_lblTotal(this) {
  // Nothing is placed until the first layout.
  for (QWidget* w : std::initializer_list<QWidget*>{&m_btnList, &m_btnOpen, &m_btnStop, &m_btnSlow, &m_btnPlay,
                                                    &m_btnFast, &m_btnFrame, &m_btnVolume, &m_btnConvert,
                                                    &m_progSeek, &m_progVolume, &m_lblElapsed, &m_lblTotal}) {
    w->setGeometry(QRect());
    w->hide();
  }
  m_lblElapsed.m_nAlign = skin::CMStatic::kLeft;
  m_lblTotal.m_nAlign = skin::CMStatic::kLeft;
}

// The label thread uses members of this object, so it is told to end here too, before they are
// destroyed, in case the owner did not call OnDestroy.
CCtrlWind::~CCtrlWind() { OnDestroy(); }

void CCtrlWind::OnInitDialog() {
  const int texts[] = {LangText::kPlayTip, LangText::kPauseTip, LangText::kFrameStepTip, LangText::kStopTip,
                       LangText::kSlowTip, LangText::kFastTip, LangText::kMuteTip, LangText::kUnmuteTip,
                       LangText::kHideListTip, LangText::kShowListTip, LangText::kOpenTip, LangText::kConvertTip};
  // However many texts are missing, the user is told once, and the bar is set up all the same.
  bool missing = false;
  for (int n : texts) missing = missing || Text(n).isEmpty();
  if (missing) Dialogs().MessageBox(this, QString::fromLatin1(kLanguageFailed));

  for (const ButtonLook& look : kButtons) {
    skin::CMButton& b = this->*look.button;
    // The pictures and the tooltips are both given in the order first, second. SetPlayButton
    // chooses by these positions, 0 and 1, so the two orders have to agree.
    if (look.image2) b.m_bTwoImages = 1;
    b.SetButtonImage(QString::fromLatin1(look.image1));
    if (look.image2) b.SetButtonImage(QString::fromLatin1(look.image2));
    // Takes whatever the last Layout worked out. If none has run yet the rectangle is empty, and
    // the next Layout that is wide enough puts the button in place.
    b.setGeometry(GeometryOf(&b));
    b.show();
    b.m_nCmdId = look.command;
    b.SetTipText(Text(look.tip1));
    if (look.image2) b.SetTipText(Text(look.tip2));
  }

  m_progSeek.setGeometry(m_rcSeek);
  m_progSeek.show();
  m_progSeek.m_nMargin = 8;
  m_progSeek.m_nCmdId = kCmdSeek;
  m_progSeek.m_nTipKind = skin::CMProgress::kTime;

  m_progVolume.setGeometry(m_rcVolumeSlider);
  m_progVolume.show();
  m_progVolume.m_nMargin = 6;
  m_progVolume.m_nCmdId = kCmdVolumeSlider;
  m_progVolume.m_nTipKind = skin::CMProgress::kPercent;
  // The scale is that of panel::kVolumeRange, on which a volume key's step is 65535 / 20 = 3276.
  // SetVolume refuses everything while the range is 0, so this has to come before the first volume
  // is set.
  m_progVolume.SetRange(65535);
  m_progVolume.SetPos(0);
  m_progVolume.Invalidate();

  m_lblElapsed.setGeometry(m_rcElapsed);
  m_lblElapsed.m_nAlign = skin::CMStatic::kLeft;
  m_lblElapsed.show();
  m_lblTotal.setGeometry(m_rcTotal);
  m_lblTotal.m_nAlign = skin::CMStatic::kRight;
  m_lblTotal.show();

  // The flag and the event are made ready before the thread starts. With either left as OnDestroy
  // sets it, the loop in LabelThread would end at once or after its first round.
  m_bRunning = true;
  m_stopEvent.Reset();
  if (!m_labelThread.IsStarted()) m_labelThread.Start([this] { return LabelThread(); });
}

// Compares addresses, so a new widget needs a line here as well as a rectangle in Layout; without
// the line it gets an empty rectangle and cannot be seen.
QRect CCtrlWind::GeometryOf(const QWidget* w) const {
  if (w == &m_btnList) return m_rcList;
  if (w == &m_btnOpen) return m_rcOpen;
  if (w == &m_btnStop) return m_rcStop;
  if (w == &m_btnSlow) return m_rcSlow;
  if (w == &m_btnPlay) return m_rcPlay;
  if (w == &m_btnFast) return m_rcFast;
  if (w == &m_btnFrame) return m_rcFrame;
  if (w == &m_btnVolume) return m_rcVolume;
  if (w == &m_btnConvert) return m_rcConvert;
  if (w == &m_progSeek) return m_rcSeek;
  if (w == &m_progVolume) return m_rcVolumeSlider;
  if (w == &m_lblElapsed) return m_rcElapsed;
  if (w == &m_lblTotal) return m_rcTotal;
  return QRect();
}

// The flag alone would be noticed only after the current wait; setting the event ends that wait
// early, so the join need not sit out the interval.
void CCtrlWind::OnDestroy() {
  m_bRunning = false;
  m_stopEvent.Set();
  if (m_labelThread.IsStarted()) m_labelThread.Join(5000);
}

// Passes on only ids from kCmdList to kCmdConvert, so a command meant for the parent has to lie
// between these two. wParam is then cleared, so the message no longer carries the command when it
// goes on from here.
void CCtrlWind::PreTranslateMessage(skin::Message& msg) {
  if (msg.message == skin::WM_COMMAND && msg.wParam >= kCmdList && msg.wParam <= kCmdConvert) {
    skin::PostMessage(parentWidget(), skin::WM_COMMAND, msg.wParam, 0);
    msg.wParam = 0;
  }
}

// Picture 0 is the play sign, shown while stopped; picture 1 is the pause sign, shown while
// playing.
void CCtrlWind::SetPlayButton(bool stopped) {
  if (!m_btnPlay.m_bTwoImages) return;
  // SetCurImage gives the tooltip its matching text and repaints at once.
  m_btnPlay.SetCurImage(stopped ? 0 : 1);
}

// Reads the position under the same lock SetVolume writes it under.
int CCtrlWind::GetVolume() {
  platform::Guard lock(m_progVolume.m_lock);
  return m_progVolume.m_nPos;
}

// Puts the slider at value and does not clip: with a range of 65535, 65535 is taken, while 65536
// gives false and leaves the slider as it was. No command is sent to the parent from here.
bool CCtrlWind::SetVolume(int value) {
  {
    // The inner braces end the lock before Invalidate, so the repaint is not asked for while it is
    // held.
    platform::Guard lock(m_progVolume.m_lock);
    if (m_progVolume.m_nRange == 0 || m_progVolume.m_nRange < value) return false;
    m_progVolume.m_nPos = value;
  }
  m_progVolume.Invalidate();
  return true;
}

QString CCtrlWind::FormatTime(int ms) { return skin::ClockText(ms); }

void CCtrlWind::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

void CCtrlWind::paintEvent(QPaintEvent*) { FillClient(kBackground); }

void CCtrlWind::Layout() {
  const int L = 0, T = 0, R = width();
  // On a bar that is too narrow the rectangles and widgets keep their last places, so the left and
  // right groups do not run into each other.
  if (R - L < kMinLayoutWidth) return;
  // The left group is a chain from the stop button, the right group a chain
  // from the right edge.
  m_rcStop = skin::Rc(L + 34, T + 44, L + 57, T + 67);
  // The five buttons from stop to frame step stand 16 pixels apart: stop ends at 57 and slow
  // starts at 73, slow ends at 96 and play starts at 112. Moving one means moving those after it.
  m_rcSlow = skin::Rc(L + 73, T + 44, L + 96, T + 67);
  m_rcPlay = skin::Rc(L + 112, T + 30, L + 162, T + 80);
  m_rcFast = skin::Rc(L + 178, T + 44, L + 201, T + 67);
  m_rcFrame = skin::Rc(L + 217, T + 44, L + 240, T + 67);
  m_rcVolume = skin::Rc(L + 290, T + 42, L + 317, T + 69);
  m_rcVolumeSlider = skin::Rc(L + 317, T + 41, L + 417, T + 72);
  // Measured from the right edge: at a width of 800 the list button spans 750 to 775, open 710 to
  // 731 and convert 666 to 691, with 19 pixels between neighbours.
  m_rcList = skin::Rc(R - 50, T + 40, R - 25, T + 65);
  m_rcOpen = skin::Rc(R - 90, T + 40, R - 69, T + 65);
  m_rcConvert = skin::Rc(R - 134, T + 40, R - 109, T + 65);
  // The seek slider is tied to both edges and is the only widget whose width grows with the bar.
  m_rcSeek = skin::Rc(L + 3, T + 3, R - 3, T + 23);
  m_rcElapsed = skin::Rc(L + 10, T + 24, L + 110, T + 41);
  m_rcTotal = skin::Rc(R - 102, T + 24, R - 10, T + 41);
  for (QWidget* w : std::initializer_list<QWidget*>{&m_btnStop, &m_btnSlow, &m_btnPlay, &m_btnFast, &m_btnFrame,
                                                    &m_btnVolume, &m_progVolume, &m_btnList, &m_btnOpen,
                                                    &m_btnConvert, &m_progSeek, &m_lblElapsed, &m_lblTotal}) {
    w->setGeometry(GeometryOf(w));
    w->update();
  }
}

// Runs on its own thread and polls the slider, so code that moves the slider need not think of the
// labels.
unsigned CCtrlWind::LabelThread() {
  // The labels take their texts on the UI thread: CMStatic hands them over.
  while (m_bRunning) {
    // Both numbers are copied under one lock, so they belong to the same moment; the texts are
    // made after it is released, which keeps the slider free meanwhile.
    int range = 0;
    int pos = 0;
    {
      platform::Guard lock(m_progSeek.m_lock);
      if (m_progSeek.m_nRange != 0) range = m_progSeek.m_nRange;
      pos = m_progSeek.m_nPos;
    }
    m_lblElapsed.SetWindowText(FormatTime(pos));
    // The "~" marks a total length that is only estimated so far.
    m_lblTotal.SetWindowText((m_bTotalEstimated ? QStringLiteral("~") : QString()) + FormatTime(range));
    // Serves as the pause between two rounds and as the way out: a true result means that
    // OnDestroy has set the event.
    if (m_stopEvent.Wait(kLabelIntervalMs)) break;
  }
  return 0;
}
