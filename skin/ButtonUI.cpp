#include "skin/ButtonUI.h"

#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "skin/Command.h"
#include "skin/Fonts.h"

namespace skin {
namespace {

enum class Look { Normal, Hover, Pressed, Disabled };

// The rounded outline: 8 x 8 quarter arcs joined by straight sides. Angles are
// given clockwise on screen from the x axis, the GDI+ way; Qt counts the other way.
QPainterPath RoundedOutline(qreal L, qreal T, qreal R, qreal B) {
  QPainterPath path;
  auto arc = [&path](qreal x, qreal y, qreal start) {
    const QRectF box(x, y, 8, 8);
    if (path.elementCount() == 0) path.arcMoveTo(box, -start);
    path.arcTo(box, -start, -90);
  };
  arc(L, T, 180);
  path.lineTo(R - 5, T);
  arc(R - 9, T, 270);
  path.lineTo(R - 1, B - 5);
  arc(R - 9, B - 9, 0);
  path.lineTo(L + 4, B - 1);
  arc(L, B - 9, 90);
  path.closeSubpath();
  return path;
}

}  // namespace

CButtonUI::CButtonUI(QWidget* parent, Variant variant) : QPushButton(parent), m_variant(variant) {
  InstallMessageLayer();
  setMouseTracking(true);
}

void CButtonUI::SetColors(const QRgb (&c)[9]) {
  QRgb* const fields[9] = {&m_clrNormalBk,  &m_clrNormalBorder,  &m_clrNormalText,
                           &m_clrHoverBk,   &m_clrHoverBorder,   &m_clrHoverText,
                           &m_clrPressedBk, &m_clrPressedBorder, &m_clrPressedText};
  for (int i = 0; i < 9; ++i) *fields[i] = c[i];
}

void CButtonUI::LoadImageFromResource(int nId) {
  QString path = QStringLiteral(":/PNG/%1").arg(nId);
  if (!QFile::exists(path)) path += QStringLiteral(".png");
  if (!QFile::exists(path)) return;
  QImage image(path);
  if (image.isNull()) {
    m_nStyle &= ~kImageText;
    return;
  }
  m_pImage = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void CButtonUI::mouseMoveEvent(QMouseEvent* event) {
  if (m_bArmTrack) m_bArmTrack = 0;
  QPushButton::mouseMoveEvent(event);
}

void CButtonUI::enterEvent(QEnterEvent* event) {
  m_bHover = 1;
  repaint();
  QPushButton::enterEvent(event);
}

void CButtonUI::leaveEvent(QEvent* event) {
  m_bHover = 0;
  m_bArmTrack = 1;
  repaint();
  QPushButton::leaveEvent(event);
}

void CButtonUI::paintEvent(QPaintEvent* event) {
  (void)event;
  const bool player = m_variant == Variant::Player;
  const int L = 0, T = 0, W = width(), H = height(), R = W, B = H;

  Look look = Look::Normal;
  if (isDown()) look = Look::Pressed;
  else if (m_bHover) look = Look::Hover;
  else if (!isEnabled()) look = Look::Disabled;

  QRgb rgbFace = 0xFFC0C0C0, rgbBorder = 0xFFC0C0C0, rgbText = 0xFFC0C0C0;
  switch (look) {
    case Look::Normal:
      rgbFace = m_clrNormalBk, rgbBorder = m_clrNormalBorder, rgbText = m_clrNormalText;
      break;
    case Look::Hover:
      rgbFace = m_clrHoverBk, rgbBorder = m_clrHoverBorder, rgbText = m_clrHoverText;
      break;
    case Look::Pressed:
      rgbFace = m_clrPressedBk, rgbBorder = m_clrPressedBorder, rgbText = m_clrPressedText;
      break;
    case Look::Disabled:
      // Fixed greys whatever the colours; the player's copy keeps a white face.
      if (player) rgbFace = 0xFFFFFFFF;
      break;
  }
  const QColor border = QColor::fromRgba(rgbBorder), face = QColor::fromRgba(rgbFace),
               text = QColor::fromRgba(rgbText);
  const bool pressed = look == Look::Pressed;

  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  const QPen pen(border, 1);

  // GDI+, which these looks come from, puts pixel centres on whole coordinates;
  // Qt puts them on half coordinates, so the shapes are drawn half a pixel further.
  p.save();
  p.translate(0.5, 0.5);
  if (!(m_nStyle & kRound)) {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(L, T, pressed ? W - 2 : W - 1, pressed ? H - 2 : H - 1));
    p.fillRect(QRectF(L + 1, T + 1, W - 2, H - 2), face);
    if (pressed) {
      p.drawLine(QPointF(R - 1, T), QPointF(R - 1, B - 2));
      p.drawLine(QPointF(L, B - 1), QPointF(R - 2, B - 1));
    }
  } else if (!pressed) {
    const QPainterPath path = RoundedOutline(L, T, R, B);
    if (look == Look::Hover) p.fillPath(path, face);
    else p.fillRect(QRectF(L + 1, T + 1, W - 2, H - 2), face);
    p.strokePath(path, pen);
  } else {
    // The pressed outline is one pixel narrower and shorter, and the missing
    // right and bottom pixels are drawn as separate lines: the face looks sunk.
    const QPainterPath path = RoundedOutline(L, T, R - 1, B - 1);
    p.fillPath(path, face);
    p.strokePath(path, pen);
    p.setPen(pen);
    p.drawLine(QPointF(R - 1, T + 3), QPointF(R - 1, B - 5));
    p.drawLine(QPointF(L + 3, B - 1), QPointF(R - 5, B - 1));
  }
  p.restore();

  p.setFont(SkinFont(QStringLiteral("Arial"), 10));
  p.setPen(text);
  const QString label = this->text();
  const bool pictureLayout =
      !m_pImage.isNull() && (player ? (m_nStyle & kImageText) : (m_nStyle & (kImageText | kImageOnly)));
  if (!pictureLayout) {
    const QRect layout = pressed ? QRect(L + 1, T + 1, W, H) : QRect(L, T, W, H);
    p.drawText(layout, Qt::AlignCenter, label);
    return;
  }

  int tw = 0;
  if (!label.isEmpty() && (player || !(m_nStyle & kImageOnly)))
    tw = QFontMetrics(SkinFont(QStringLiteral("微软雅黑"), 12)).horizontalAdvance(label);
  const int iw = m_pImage.width();
  const int ih = m_pImage.height();
  const int textFlags = Qt::AlignLeft | Qt::AlignVCenter;
  if (W - 8 < iw + tw) {
    // Too narrow to centre: picture at the left edge, or nothing at all.
    if (W < tw + (look == Look::Hover ? 24 : 34)) return;
    p.drawImage(QRect(L + 2, T + 1, 30, H - 2), m_pImage);
    p.drawText(QRect(L + iw + 2, T + 2, W - 31, H), textFlags, label);
    return;
  }
  const int x0 = L + (W - iw - tw) / 2;
  int x = x0;
  if (ih < H) {
    p.drawImage(QPoint(x0, T + (H - ih) / 2), m_pImage);
  } else {
    if (!player) x = x0 + (ih - H) / 2 + 3;
    p.drawImage(QRect(x, T + 2, H - 4, H - 4), m_pImage);
  }
  p.drawText(QRect(x + iw, T + 2, tw + 3, H), textFlags, label);
}

}  // namespace skin
