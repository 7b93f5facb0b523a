#include "player/app/windows/ListWind.h"

CListWind::CListWind(QWidget* parent)
    : CDialogEx(parent), m_btnAdd(this), m_btnClear(this), m_listView(this) {}

void CListWind::OnInitDialog() {}
void CListWind::PreTranslateMessage(skin::Message& msg) { (void)msg; }
void CListWind::BrowseFolder() {}
bool CListWind::OpenFileDialog(QString& path) { (void)path; return false; }
bool CListWind::GetItemPath(QString& path) { (void)path; return false; }
bool CListWind::GetSnapshotFolder(QString& folder) { (void)folder; return false; }
bool CListWind::IsListedName(const QString& name) { (void)name; return false; }
bool CListWind::IsOpenablePath(const QString& path) { (void)path; return false; }
void CListWind::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
void CListWind::paintEvent(QPaintEvent*) { FillClient(QColor(38, 48, 53)); }
