/*
 * Shows a file line and a time field in two labels, and keeps what is on show apart from what
 * belongs there. The speed prefix and m_strFileName make up m_strLine, while m_strLabel holds the
 * full text now shown, be it that line or a passing message. Both reach the label through
 * ShowLabel, which shortens them to its current width, so PlaceLabels calls it again after setting
 * the geometry. A single-shot timer puts m_strLine back when a message ends.
 */
#include "player/app/windows/MStatusBar.h"

#include <QPainter>
#include <QResizeEvent>

#include "player/lang/LangConfig.h"
#include "skin/DialogUnits.h"
#include "skin/Fonts.h"
#include "skin/Geometry.h"
#include "skin/PathText.h"

namespace {
const QColor kBackground(0, 22, 30);
const QColor kLabelText(192, 192, 192);
}  // namespace

CMStatusBar::CMStatusBar(QWidget* parent)
    : CDialogEx(parent), m_btnSnapshot(this), m_btnFullScreen(this), m_fileLabel(this), m_timeLabel(this) {
  m_btnSnapshot.setGeometry(QRect());
  m_btnSnapshot.hide();
  m_btnFullScreen.setGeometry(QRect());
  m_btnFullScreen.hide();
  // The label lets the bar's colour show behind its text.
  m_fileLabel.setAutoFillBackground(false);
  m_fileLabel.setAttribute(Qt::WA_TranslucentBackground);
  QPalette palette = m_fileLabel.palette();
  palette.setColor(QPalette::WindowText, kLabelText);
  m_fileLabel.setPalette(palette);
  m_fileLabel.setFont(skin::SkinFont(QStringLiteral("MS Shell Dlg 2"), 8));
  m_fileLabel.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_fileLabel.setWordWrap(false);
  m_fileLabel.setTextFormat(Qt::PlainText);
  m_fileLabel.setGeometry(skin::DuRect(13, 8, 191, 8));
  m_fileLabel.show();

  m_timeLabel.setAutoFillBackground(false);
  m_timeLabel.setAttribute(Qt::WA_TranslucentBackground);
  m_timeLabel.setPalette(palette);
  m_timeLabel.setFont(m_fileLabel.font());
  m_timeLabel.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_timeLabel.setTextFormat(Qt::PlainText);
  m_timeLabel.hide();

  m_messageTimer.setSingleShot(true);
  connect(&m_messageTimer, &QTimer::timeout, this, [this] { ShowLabel(m_strLine); });
}

// Takes the rectangles of the last resizeEvent that laid the bar out; if there was none they are
// empty, and the buttons get their places at the first resize that is wide enough.
void CMStatusBar::OnInitDialog() {
  if (Text(LangText::kFullScreenTip).isEmpty() || Text(LangText::kSnapshotTip).isEmpty())
    Dialogs().MessageBox(this, QString::fromLatin1(kLanguageFailed));

  m_btnFullScreen.SetButtonImage(QStringLiteral("images/fullscreen.png"));
  m_btnFullScreen.setGeometry(m_rcFullScreen);
  m_btnFullScreen.m_nCmdId = kCmdFullScreen;
  m_btnFullScreen.SetTipText(Text(LangText::kFullScreenTip));
  m_btnFullScreen.show();

  m_btnSnapshot.SetButtonImage(QStringLiteral("images/snapshot.png"));
  m_btnSnapshot.setGeometry(m_rcSnapshot);
  m_btnSnapshot.m_nCmdId = kCmdSnapshot;
  m_btnSnapshot.SetTipText(Text(LangText::kSnapshotTip));
  m_btnSnapshot.show();
}

void CMStatusBar::SetFileName(const QString& text) {
  m_strFileName = text;
  // The line starts without a prefix although m_nSpeed keeps its value: the prefix returns with
  // the next SetSpeedLabel call.
  m_strLine = text;
  m_messageTimer.stop();
  ShowLabel(text);
}

void CMStatusBar::ShowMessage(const QString& text, int ms) {
  ShowLabel(text);
  // Starting a running timer begins its time anew. With 0 it must be stopped, or an earlier
  // message's timeout would remove this one; as the timer is then idle, a valid speed change
  // replaces the message at once.
  if (ms > 0) m_messageTimer.start(ms);
  else m_messageTimer.stop();
}

void CMStatusBar::SetTimeText(const QString& text) {
  m_timeLabel.setText(text);
  m_timeLabel.setVisible(!text.isEmpty());
  PlaceLabels();
}

QString CMStatusBar::SpeedPrefix(int code) {
  switch (code) {
    case kQuarter: return QStringLiteral("X0.25     ");
    case kHalf: return QStringLiteral("X0.5    ");
    case kDouble: return QStringLiteral("X2    ");
    case kFourfold: return QStringLiteral("X4    ");
    default: return QString();
  }
}

void CMStatusBar::SetSpeedLabel(int code) {
  // An unknown code is kept but changes nothing shown.
  if (code < kNormal || code > kFourfold) {
    m_nSpeed = code;
    return;
  }
  m_nSpeed = code;
  // Built from m_strFileName each time, so prefixes never pile up: going from kDouble to kFourfold
  // turns "X2    a.avi" into "X4    a.avi".
  m_strLine = SpeedPrefix(code) + m_strFileName;
  // A message on show keeps its place; the line comes back with the speed.
  if (m_messageTimer.isActive()) return;
  ShowLabel(m_strLine);
}

void CMStatusBar::ShowLabel(const QString& text) {
  m_strLabel = text;
  // A long path loses its middle, so the file name at its end stays readable.
  const QString readable = skin::ReadablePath(text);
  m_fileLabel.setText(m_fileLabel.fontMetrics().elidedText(readable, Qt::ElideMiddle, m_fileLabel.width()));
  // The tooltip gives the whole text only when the label had to cut it.
  m_fileLabel.setToolTip(m_fileLabel.text() == readable ? QString() : readable);
}

void CMStatusBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int L = 0, T = 0, R = width(), B = height();
  // Until the first wider resize m_rcLabel stays empty, so PlaceLabels returns early and the file
  // label keeps the constructor's geometry.
  if (R - L <= kMaxUnlaidWidth) return;
  m_rcFullScreen = skin::Rc(R - 50, T + 7, R - 25, T + 32);
  m_rcSnapshot = skin::Rc(R - 88, T + 7, R - 63, T + 32);
  m_rcLabel = skin::Rc(L + 10, T + 2, R - 110, B - 10);
  m_btnFullScreen.setGeometry(m_rcFullScreen);
  m_btnSnapshot.setGeometry(m_rcSnapshot);
  PlaceLabels();
}

void CMStatusBar::PlaceLabels() {
  if (m_rcLabel.isEmpty()) return;
  // The time field takes the label's right end while it shows.
  constexpr int kTimeWidth = 190;
  QRect label = m_rcLabel;
  // isVisible() is false while the bar itself is hidden, so a text set before the bar is shown is
  // checked for as well.
  if (m_timeLabel.isVisible() || !m_timeLabel.text().isEmpty()) {
    // With a label from x 10 to 689, the time field covers 500 to 689 and the file label ends at
    // 489, 10 pixels before it. Only the local copy shrinks, so clearing the time gives the file
    // label its full width back.
    m_timeLabel.setGeometry(label.right() + 1 - kTimeWidth, label.top(), kTimeWidth, label.height());
    label.setRight(std::max(label.left(), label.right() - kTimeWidth - 10));
  }
  m_fileLabel.setGeometry(label);
  ShowLabel(m_strLabel);  // elided again for the new width
}

void CMStatusBar::paintEvent(QPaintEvent*) { FillClient(kBackground); }
