#include "player/app/windows/PlayWind.h"

#include <QKeyEvent>
#include <QMouseEvent>

CPlayWind::CPlayWind(QWidget* parent) : output::CVideoWidget(parent), m_pDialogs(&skin::RealDialogs()) {}
CPlayWind::~CPlayWind() = default;

void CPlayWind::OnInitDialog() { m_pReturnWindow = parentWidget(); }
void CPlayWind::ToggleFullScreen() {}
void CPlayWind::SetFullScreen(bool full) { (void)full; }
void CPlayWind::DropFiles(const QStringList& paths) { (void)paths; }
bool CPlayWind::IsDroppablePath(const QString& path) { (void)path; return false; }
void CPlayWind::SetDialogs(skin::IDialogs* dialogs) { m_pDialogs = dialogs ? dialogs : &skin::RealDialogs(); }
void CPlayWind::mouseDoubleClickEvent(QMouseEvent* event) { output::CVideoWidget::mouseDoubleClickEvent(event); }
void CPlayWind::keyPressEvent(QKeyEvent* event) { output::CVideoWidget::keyPressEvent(event); }
void CPlayWind::dragEnterEvent(QDragEnterEvent* event) { output::CVideoWidget::dragEnterEvent(event); }
void CPlayWind::dragMoveEvent(QDragMoveEvent* event) { output::CVideoWidget::dragMoveEvent(event); }
void CPlayWind::dropEvent(QDropEvent* event) { output::CVideoWidget::dropEvent(event); }
