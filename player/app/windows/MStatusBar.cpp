#include "player/app/windows/MStatusBar.h"

CMStatusBar::CMStatusBar(QWidget* parent)
    : CDialogEx(parent), m_btnSnapshot(this), m_btnFullScreen(this), m_fileLabel(this) {}

void CMStatusBar::OnInitDialog() {}
void CMStatusBar::SetFileName(const QString& text) { m_strFileName = text; }
void CMStatusBar::SetSpeedLabel(int code) { m_nSpeed = code; }
QString CMStatusBar::SpeedPrefix(int code) { (void)code; return QString(); }
void CMStatusBar::ShowLabel(const QString& text) { m_strLabel = text; }
void CMStatusBar::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
void CMStatusBar::paintEvent(QPaintEvent*) { FillClient(QColor(0, 22, 30)); }
