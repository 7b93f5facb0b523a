#include "player/app/windows/PlayWind.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>

#include <string_view>

#include "player/app/windows/WindowText.h"
#include "skin/PathText.h"

CPlayWind::CPlayWind(QWidget* parent) : output::CVideoWidget(parent), m_pDialogs(&skin::RealDialogs()) {
  setAcceptDrops(true);
  // Full screen is a window of its own: it needs the keys for Escape.
  setFocusPolicy(Qt::ClickFocus);
}

CPlayWind::~CPlayWind() = default;

void CPlayWind::OnInitDialog() { m_pReturnWindow = parentWidget(); }

void CPlayWind::SetDialogs(skin::IDialogs* dialogs) { m_pDialogs = dialogs ? dialogs : &skin::RealDialogs(); }

void CPlayWind::ToggleFullScreen() {
  if (!m_bHasMedia) return;
  if (m_bFullScreen) {
    SetFullScreen(false);
    return;
  }
  m_rcSaved = QRect(mapToGlobal(QPoint(0, 0)), size());
  SetFullScreen(true);
}

namespace {

// The screen holding most of rect (global coordinates); the primary one when
// rect lies on none.
QScreen* ScreenOf(const QRect& rect) {
  QScreen* best = nullptr;
  qint64 bestArea = 0;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect common = screen->geometry().intersected(rect);
    const qint64 area = qint64{common.width()} * common.height();
    if (area > bestArea) {
      best = screen;
      bestArea = area;
    }
  }
  return best ? best : QGuiApplication::primaryScreen();
}

}  // namespace

void CPlayWind::SetFullScreen(bool full) {
  if (full) {
    if (m_bFullScreen) return;
    if (!m_pReturnWindow) m_pReturnWindow = parentWidget();
    QScreen* screen = ScreenOf(QRect(mapToGlobal(QPoint(0, 0)), size()));
    const QRect area = screen ? screen->geometry() : QRect(QPoint(0, 0), QSize(1, 1));
    setParent(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setGeometry(area);
    setWindowState(windowState() | Qt::WindowFullScreen);
    m_bFullScreen = 1;
    show();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
    return;
  }
  if (!m_bFullScreen) return;
  QWidget* panel = m_pReturnWindow;
  setWindowState(windowState() & ~Qt::WindowFullScreen);
  setParent(panel, Qt::Widget);
  if (panel) setGeometry(QRect(panel->mapFromGlobal(m_rcSaved.topLeft()), m_rcSaved.size()));
  show();
  if (panel) panel->window()->activateWindow();
  m_bFullScreen = 0;
  repaint();
}

void CPlayWind::PlaceInPanel(const QRect& rc) {
  if (!m_bFullScreen) {
    setGeometry(rc);
    return;
  }
  QWidget* panel = m_pReturnWindow;
  m_rcSaved = panel ? QRect(panel->mapToGlobal(rc.topLeft()), rc.size()) : rc;
}

bool CPlayWind::IsDroppablePath(const QString& path) {
  // MKV files are not taken here.
  const QString tail = path.right(3);
  return path.size() >= 3 && (tail == QLatin1String("avi") || tail == QLatin1String("AVI") ||
                              tail == QLatin1String("mp4") || tail == QLatin1String("MP4"));
}

void CPlayWind::DropFiles(const QStringList& paths) {
  if (paths.size() != 1) return;
  const QString& path = paths.front();
  if (path.isEmpty()) return;
  if (!IsDroppablePath(path)) {
    m_pDialogs->MessageBox(this, wintext::RefusedDrop(m_nLangID, skin::ReadablePath(path)));
    return;
  }
  m_strDropPath = path;
  m_strDropFolder = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
  skin::PostMessage(m_pReturnWindow ? m_pReturnWindow.data() : parentWidget(), skin::WM_COMMAND, kCmdDropped, 0);
}

void CPlayWind::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double-click on the picture means full screen and nothing else; it does
  // not travel on to the frame around the panel.
  if (event->button() == Qt::LeftButton) ToggleFullScreen();
  event->accept();
}

void CPlayWind::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && m_bFullScreen) {
    SetFullScreen(false);
    event->accept();
    return;
  }
  // In full screen the window is on its own: the program's other keys go to
  // the panel it came from, as if they had been pressed there.
  if (m_bFullScreen && m_pReturnWindow) {
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                   static_cast<ushort>(event->count()));
    QApplication::sendEvent(m_pReturnWindow, &copy);
    event->setAccepted(copy.isAccepted());
    return;
  }
  output::CVideoWidget::keyPressEvent(event);
}

void CPlayWind::closeEvent(QCloseEvent* event) {
  // Full screen is a window of its own that the window system offers to close
  // (Alt+F4). Closed, it would be hidden outside the panel and the panel left
  // without a video window: a close means going back instead.
  if (m_bFullScreen) {
    event->ignore();
    SetFullScreen(false);
    return;
  }
  output::CVideoWidget::closeEvent(event);
}

namespace {
bool HasUrls(const QMimeData* data) { return data && data->hasUrls(); }
}  // namespace

void CPlayWind::dragEnterEvent(QDragEnterEvent* event) {
  if (HasUrls(event->mimeData())) event->acceptProposedAction();
  else event->ignore();
}

void CPlayWind::dragMoveEvent(QDragMoveEvent* event) {
  if (HasUrls(event->mimeData())) event->acceptProposedAction();
  else event->ignore();
}

void CPlayWind::dropEvent(QDropEvent* event) {
  if (!HasUrls(event->mimeData())) {
    event->ignore();
    return;
  }
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    // The URL's bytes, not Qt's reading of them: a name that is not UTF-8 keeps its bytes.
    const QByteArray local = url.isLocalFile() ? QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())
                                               : QByteArray();
    paths.append(skin::PathFromBytes(std::string_view(local.constData(), static_cast<size_t>(local.size()))));
  }
  event->acceptProposedAction();
  DropFiles(paths);
}
