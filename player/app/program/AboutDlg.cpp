#include "player/app/program/AboutDlg.h"

#include <QIcon>
#include <QPainter>

#include <algorithm>

#include "player/app/program/PlayerText.h"
#include "player/lang/LangConfig.h"
#include "skin/DialogUnits.h"
#include "skin/Fonts.h"

// Outside any namespace, as the resource initialiser must be.
static void InitMorvaneResources() { Q_INIT_RESOURCE(morvane); }

QIcon MorvaneIcon() {
  InitMorvaneResources();
  QIcon icon;
  for (int size : {16, 24, 32, 48, 256}) icon.addFile(QStringLiteral(":/icons/morvane-%1.png").arg(size));
  return icon;
}

namespace {
// The template's box is 229 x 134 dialog units; it grows by the key list,
// which goes between the version lines and the OK button.
constexpr int kKeyRowPx = 19;
}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent, const CLangConfig& lang)
    : CBlackWindow(parent),
      m_btnOk(this, skin::CButtonUI::Variant::Player),
      m_icon(this),
      m_lblVersion(this),
      m_lblSecond(this),
      m_lblKeys(this),
      m_lang(lang) {
  m_bShowTitle = 1;
  m_bShowCloseBox = 1;
  m_bMovable = 1;
  setModal(true);
  // 229 dialog units are too narrow for the key list in every language.
  resize(std::max(skin::DuToPxX(229), 420), skin::DuToPxY(134));
}

void CAboutDlg::OnInitDialog() {
  setWindowTitle(QString::fromStdString(m_lang.GetText(LangText::kAbout)));

  const QRect icon = skin::DuRect(52, 59, 20, 20);
  m_icon.setGeometry(icon);
  m_icon.setPixmap(MorvaneIcon().pixmap(icon.size()));
  const QFont font = skin::SkinFont(QStringLiteral("微软雅黑"), 9);
  for (QLabel* l : {&m_lblVersion, &m_lblSecond, &m_lblKeys}) {
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: #D0D8DB; background: transparent;"));
  }
  m_lblVersion.setText(QString::fromLatin1(kVersionLine));
  m_lblVersion.setGeometry(skin::DuRect(80, 59, 114, 10));
  m_lblSecond.setText(QStringLiteral("Camera recordings and AVI, MP4, MKV files"));
  m_lblSecond.setGeometry(skin::DuRect(80, 71, 140, 10));

  // Keys as a two-column table: the key, then what it does.
  const QStringList keys = KeyListText(m_lang.GetLangID());
  QString html = QStringLiteral("<table cellspacing=0 cellpadding=1>");
  for (const QString& line : keys) {
    const QStringList parts = line.split(QLatin1Char('\t'));
    html += QStringLiteral("<tr><td><b>%1</b>&nbsp;&nbsp;&nbsp;</td><td>%2</td></tr>")
                .arg(parts.value(0).toHtmlEscaped(), parts.value(1).toHtmlEscaped());
  }
  html += QStringLiteral("</table>");
  m_lblKeys.setTextFormat(Qt::RichText);
  m_lblKeys.setText(html);
  const int keysTop = skin::DuToPxY(86);
  const int keysHeight = std::max(static_cast<int>(keys.size()) * kKeyRowPx, m_lblKeys.sizeHint().height());
  m_lblKeys.setGeometry(skin::DuToPxX(20), keysTop, width() - 2 * skin::DuToPxX(20), keysHeight);

  const QRect ok = skin::DuRect(81, 96, 66, 24);
  const int okTop = keysTop + keysHeight + skin::DuToPxY(10);
  m_btnOk.setGeometry((width() - ok.width()) / 2, okTop, ok.width(), ok.height());
  resize(width(), okTop + ok.height() + skin::DuToPxY(10));

  m_btnOk.m_nStyle = skin::CButtonUI::kRound;
  m_btnOk.SetColors({0xFFFFFFFF, 0xFFA9A9A9, 0xFF000000, 0xFFFF7F50, 0xFFC0C0C0, 0xFF000000, 0xFFFFE4E1,
                     0xFFF08080, 0xFF000000});
  m_btnOk.setText(QString::fromStdString(m_lang.GetText(LangText::kAboutOk)));
  connect(&m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
  CalcFrameLayout();
}

int CAboutDlg::DoModal() {
  OnInitDialog();
  if (parentWidget() != nullptr) move(parentWidget()->geometry().center() - rect().center());
  return exec();
}

void CAboutDlg::paintEvent(QPaintEvent* event) {
  CBlackWindow::paintEvent(event);
  // The frame leaves the inner rectangle to its content: the box's own dark body.
  QPainter painter(this);
  painter.fillRect(m_rcInner, QColor(0, 22, 30));
}
