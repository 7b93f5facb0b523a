/*
 * Builds a small modal dialog in which the Go button and Enter both end in OnGo. OnGo passes the
 * raw text to the owner's callback and takes the returned string as the verdict: empty accepts the
 * dialog, anything else goes into the error label and the dialog stays open. The constructor sets
 * texts and connections, resizeEvent places the controls inside m_rcInner, and DoModal centres the
 * dialog before running it.
 */
#include "player/app/windows/GoToDlg.h"

#include <QPainter>
#include <QResizeEvent>

#include "player/app/windows/WindowText.h"
#include "skin/Fonts.h"

namespace {
const QColor kBody(0, 22, 30);
constexpr int kWidth = 460;
constexpr int kHeight = 200;
}  // namespace

CGoToDlg::CGoToDlg(QWidget* parent, int nLangID, GoTo goTo)
    : CBlackWindow(parent),
      m_edit(this),
      m_lblPrompt(this),
      m_lblError(this),
      m_btnGo(this, skin::CButtonUI::Variant::Player),
      m_btnCancel(this, skin::CButtonUI::Variant::Player),
      m_goTo(std::move(goTo)) {
  m_bShowTitle = 1;
  m_bShowCloseBox = 1;
  m_bMovable = 1;
  setModal(true);
  const wintext::GoToTexts texts = wintext::GoTo(nLangID);
  setWindowTitle(texts.title);

  const QFont font = skin::SkinFont(QStringLiteral("微软雅黑"), 9);
  for (QLabel* l : {&m_lblPrompt, &m_lblError}) {
    l->setFont(font);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
  }
  m_lblPrompt.setStyleSheet(QStringLiteral("color: #D0D8DB; background: transparent;"));
  m_lblError.setStyleSheet(QStringLiteral("color: #FF9F80; background: transparent;"));
  m_lblPrompt.setText(texts.prompt);
  m_edit.setFont(skin::SkinFont(QStringLiteral("Arial"), 12));
  m_edit.setStyleSheet(QStringLiteral("QLineEdit { color: white; background: #263035; border: 1px solid #5A6A70; "
                                      "padding: 2px 6px; }"));
  m_edit.setPlaceholderText(QStringLiteral("14:32:05  /  +41:17"));
  connect(&m_edit, &QLineEdit::returnPressed, this, &CGoToDlg::OnGo);
  // textEdited fires only for the user's own edits, so a refusal stays readable until the text is
  // changed.
  connect(&m_edit, &QLineEdit::textEdited, &m_lblError, &QLabel::clear);

  const QRgb colours[9] = {0xFFFFFFFF, 0xFFA9A9A9, 0xFF000000, 0xFFFF7F50, 0xFFC0C0C0,
                           0xFF000000, 0xFFFFE4E1, 0xFFF08080, 0xFF000000};
  for (skin::CButtonUI* b : {&m_btnGo, &m_btnCancel}) {
    b->m_nStyle = skin::CButtonUI::kRound;
    b->SetColors(colours);
    b->setFont(font);
    // Enter is the line's own (returnPressed): a default button would go a second time.
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  m_btnGo.setText(texts.ok);
  m_btnCancel.setText(texts.cancel);
  connect(&m_btnGo, &QPushButton::clicked, this, &CGoToDlg::OnGo);
  connect(&m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(kWidth, kHeight);
  CalcFrameLayout();
}

void CGoToDlg::OnGo() {
  // Without a callback the reason is empty too, so Go simply closes the dialog as accepted.
  const QString why = m_goTo ? m_goTo(m_edit.text()) : QString();
  if (why.isEmpty()) {
    accept();
    return;
  }
  m_lblError.setText(why);
  // The refused text is selected, so typing replaces it while a small correction is still
  // possible.
  m_edit.selectAll();
  m_edit.setFocus();
}

int CGoToDlg::DoModal() {
  // A window's geometry is in screen coordinates, as move() needs for a dialog; without a parent
  // the position is left alone.
  if (parentWidget() != nullptr) move(parentWidget()->window()->geometry().center() - rect().center());
  m_edit.setFocus();
  return exec();
}

void CGoToDlg::resizeEvent(QResizeEvent* event) {
  CBlackWindow::resizeEvent(event);
  const QRect in = m_rcInner.adjusted(16, 10, -16, -12);
  m_lblPrompt.setGeometry(in.left(), in.top(), in.width(), 36);
  m_edit.setGeometry(in.left(), in.top() + 42, in.width(), 30);
  m_lblError.setGeometry(in.left(), in.top() + 76, in.width(), 34);
  const int bw = 96, bh = 28;
  // QRect::right() is the last pixel inside, hence the + 1. With in.right() at 443, Cancel covers
  // 348 to 443 and Go 240 to 335, which leaves the 12 pixel gap.
  m_btnCancel.setGeometry(in.right() + 1 - bw, in.bottom() + 1 - bh, bw, bh);
  m_btnGo.setGeometry(in.right() + 1 - 2 * bw - 12, in.bottom() + 1 - bh, bw, bh);
}

void CGoToDlg::paintEvent(QPaintEvent* event) {
  CBlackWindow::paintEvent(event);
  QPainter painter(this);
  painter.fillRect(m_rcInner, kBody);
}
