#include "skin/MButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "skin/Assets.h"
#include "skin/Command.h"

namespace skin {

namespace {
const QColor kSkinBackground = QColor::fromRgba(0xFF00161E);
}

CMButton::CMButton(QWidget* parent) : CSkinWidget(parent) {
  m_tip.Create(this);
  m_tip.SetDelayTime(800);
}

int CMButton::SetButtonImage(const QString& path) {
  if (path.isNull()) return 0;
  // Counted by calls, not by the pictures held: a first picture that cannot
  // be read must not let the second take its place.
  if (!m_bTwoImages) {
    m_pImage1 = LoadPicture(path);
  } else if (m_nImagesGiven == 0) {
    m_pImage1 = LoadPicture(path);
  } else if (m_nImagesGiven == 1) {
    m_pImage2 = LoadPicture(path);
  }
  ++m_nImagesGiven;
  update();
  return 1;
}

void CMButton::SetTipText(const QString& text) {
  if (m_strTip1.isEmpty()) m_strTip1 = text;
  else if (m_strTip2.isEmpty() && m_bTwoImages) m_strTip2 = text;
  m_tip.SetText(m_strTip1);
}

void CMButton::SetCurImage(int n) {
  m_nCurImage = n;
  m_tip.SetText(n == 1 ? m_strTip2 : m_strTip1);
  repaint();
}

void CMButton::SetState(int state) {
  m_nState = state;
  update();
}

void CMButton::mouseMoveEvent(QMouseEvent* event) {
  if (!m_bTracking) m_bTracking = 1;
  CSkinWidget::mouseMoveEvent(event);
}

void CMButton::OnMouseHover() {
  if (m_nState != kHover && m_nState != kDisabled) {
    m_nState = kHover;
    update();
  }
}

void CMButton::OnMouseLeave() {
  if (m_nState != kDisabled) {
    m_nState = kNormal;
    update();
  }
  m_bTracking = 0;
}

void CMButton::mousePressEvent(QMouseEvent* event) {
  // The command goes out on the press, not on the release: the transport
  // buttons must react at once.
  if (event->button() == Qt::LeftButton && m_nState != kDisabled) {
    m_nState = kPressed;
    update();
    PostCommand(parentWidget(), m_nCmdId);
  }
  CSkinWidget::mousePressEvent(event);
}

void CMButton::paintEvent(QPaintEvent* event) {
  (void)event;
  const QImage* strip = m_nCurImage == 0 ? &m_pImage1 : m_nCurImage == 1 ? &m_pImage2 : nullptr;
  if (!strip || strip->isNull()) return;  // the parent's background stays
  const int h = strip->height();
  // Frames lie in the order normal, pressed, hover, disabled.
  int k = 0;
  switch (m_nState) {
    case kPressed: k = 1; break;
    case kHover: k = 2; break;
    case kDisabled: k = 3; break;
    default: k = 0; break;
  }
  QPainter p(this);
  p.fillRect(rect(), kSkinBackground);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p.drawImage(rect(), *strip, QRect(k * h, 0, h, h));
}

}  // namespace skin
