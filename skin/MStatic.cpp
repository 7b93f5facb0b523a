/*
 * Shows one line of text, repainting when it changes; the text is only written on the widget's own
 * thread.
 */
#include "skin/MStatic.h"

#include <QMetaObject>
#include <QPainter>
#include <QThread>

#include "skin/Fonts.h"

namespace skin {

CMStatic::CMStatic(QWidget* parent) : CSkinWidget(parent) {}

void CMStatic::SetWindowText(const QString& text) {
  if (QThread::currentThread() != thread()) {
    // The lambda carries its own copy of the text and calls back in on the label's thread, where
    // the check above lets it through.
    QMetaObject::invokeMethod(this, [this, text] { SetWindowText(text); }, Qt::QueuedConnection);
    return;
  }
  if (text == m_strText) return;
  m_strText = text;
  update();
}

void CMStatic::paintEvent(QPaintEvent* event) {
  (void)event;
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(0xFF00161E));
  if (m_strText.isEmpty()) return;
  p.setFont(SkinFont(QStringLiteral("微软雅黑"), 8));
  p.setPen(QColor::fromRgba(0xFFC0C0C0));
  const int horizontal = m_nAlign == kRight ? Qt::AlignRight : Qt::AlignLeft;
  p.drawText(rect(), horizontal | Qt::AlignTop | Qt::TextSingleLine, m_strText);
}

}  // namespace skin
