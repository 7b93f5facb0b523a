/*
 * Shows one text through QToolTip, which the whole application shares, driven by events filtered
 * from the tool. Enter and moves inside start m_wait, whose timeout calls Show; leaving, a press
 * or hiding the tool calls Hide. As another widget may take over the shared tip, IsShown checks
 * its visibility and text besides m_shown.
 */
#include "skin/ToolTip.h"

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QWidget>

namespace skin {

CToolTip::CToolTip() {
  m_wait.setSingleShot(true);
  connect(&m_wait, &QTimer::timeout, this, &CToolTip::Show);
}

void CToolTip::Create(QWidget* tool) {
  if (m_tool) m_tool->removeEventFilter(this);
  m_tool = tool;
  if (tool) tool->installEventFilter(this);
}

void CToolTip::SetText(const QString& text) {
  // Asked before m_text changes, because IsShown compares it with the text on display.
  const bool shown = IsShown();
  m_text = text;
  if (shown) Show();
}

void CToolTip::SetDelayTime(int ms) { m_delayMs = ms < 0 ? 0 : ms; }

bool CToolTip::IsShown() const { return m_shown && QToolTip::isVisible() && QToolTip::text() == m_text; }

void CToolTip::Hide() {
  m_wait.stop();
  if (m_shown && QToolTip::isVisible()) QToolTip::hideText();
  m_shown = false;
}

void CToolTip::Show() {
  QWidget* tool = m_tool.data();
  // Clearing the text while the tip is up also ends here and hides it.
  if (tool == nullptr || !tool->isVisible() || m_text.isEmpty()) {
    Hide();
    return;
  }
  QToolTip::showText(QCursor::pos(), m_text, tool, QRect(), m_delayMs * 10);
  m_shown = true;
}

bool CToolTip::eventFilter(QObject* watched, QEvent* event) {
  auto* tool = qobject_cast<QWidget*>(watched);
  if (tool == nullptr || tool != m_tool.data()) return false;
  switch (event->type()) {
    case QEvent::MouseMove:
      // While a button is held the tool keeps getting the pointer outside itself.
      if (!tool->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        Hide();
        break;
      }
      [[fallthrough]];
    case QEvent::Enter:
      // Each move restarts the running timer, so 500 ms count from the last one.
      if (!IsShown()) m_wait.start(m_delayMs);
      break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Hide:
      Hide();
      break;
    case QEvent::ToolTip:
      return true;  // the widget's own tooltip handling would race with ours
    default:
      break;
  }
  return false;
}

}  // namespace skin
