/*
 * Boils Qt's enter, leave and move events down to alternating OnMouseHover and OnMouseLeave calls,
 * with m_bInside holding the last one sent, before QWidget::event passes the event to its handler.
 */
#include "skin/SkinWidget.h"

#include <QEvent>
#include <QMouseEvent>

#include "skin/Command.h"

namespace skin {

CSkinWidget::CSkinWidget(QWidget* parent) : QWidget(parent) {
  InstallMessageLayer();
  setMouseTracking(true);
}

bool CSkinWidget::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Enter:
      if (!m_bInside) {
        m_bInside = true;
        OnMouseHover();
      }
      break;
    case QEvent::Leave:
      // A drag that crossed the edge has already cleared the flag, so Qt's late Leave is not
      // reported twice.
      if (m_bInside) {
        m_bInside = false;
        OnMouseLeave();
      }
      break;
    case QEvent::MouseMove: {
      // toPoint rounds: in a control 100 wide, x = 99.6 becomes 100, which is outside.
      const bool inside = rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint());
      if (!inside) {
        if (m_bInside) {
          m_bInside = false;
          OnMouseLeave();
        }
        return true;  // the pointer is over another window now
      }
      if (!m_bInside) {
        m_bInside = true;
        OnMouseHover();
      }
      break;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (!rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) return true;
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void CSkinWidget::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

}  // namespace skin
