/*
 * Keeps two borrowed pointers for a child window: without a language, texts are empty and the id
 * is 0, while the dialogs pointer is never null.
 */
#include "player/app/windows/DialogEx.h"

#include <QPainter>

#include "player/lang/LangConfig.h"

CDialogEx::CDialogEx(QWidget* parent) : QWidget(parent), m_pDialogs(&skin::RealDialogs()) {}

void CDialogEx::SetDialogs(skin::IDialogs* dialogs) {
  m_pDialogs = dialogs ? dialogs : &skin::RealDialogs();
}

QString CDialogEx::Text(int n) const {
  if (!m_pLang) return QString();
  const std::u16string text = m_pLang->GetTextU16(n);
  // fromUtf16 copies, so the result outlives the local text.
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

int CDialogEx::LangID() const { return m_pLang ? m_pLang->GetLangID() : 0; }

void CDialogEx::FillClient(const QColor& colour) {
  QPainter painter(this);
  painter.fillRect(rect(), colour);
}
