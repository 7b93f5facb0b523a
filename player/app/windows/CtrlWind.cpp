#include "player/app/windows/CtrlWind.h"

#include <QPainter>

CCtrlWind::CCtrlWind(QWidget* parent)
    : CDialogEx(parent),
      m_btnList(this), m_btnOpen(this), m_btnStop(this), m_btnSlow(this), m_btnPlay(this),
      m_btnFast(this), m_btnFrame(this), m_btnVolume(this), m_btnConvert(this),
      m_progSeek(this), m_progVolume(this), m_lblElapsed(this), m_lblTotal(this) {}

CCtrlWind::~CCtrlWind() { OnDestroy(); }

void CCtrlWind::OnInitDialog() {}
void CCtrlWind::OnDestroy() {}
void CCtrlWind::PreTranslateMessage(skin::Message& msg) { (void)msg; }
void CCtrlWind::SetPlayButton(bool stopped) { (void)stopped; }
int CCtrlWind::GetVolume() { return m_progVolume.GetPos(); }
bool CCtrlWind::SetVolume(int value) { (void)value; return false; }
QString CCtrlWind::FormatTime(int ms) { return QString::number(ms); }
void CCtrlWind::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
void CCtrlWind::paintEvent(QPaintEvent*) { FillClient(QColor(0, 22, 30)); }
void CCtrlWind::Layout() {}
unsigned CCtrlWind::LabelThread() { return 0; }
