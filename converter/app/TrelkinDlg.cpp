#include "converter/app/TrelkinDlg.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QResizeEvent>
#include <QScreen>

#include "converter/app/TrelkinText.h"

// Outside any namespace, as the resource initialiser must be.
static void InitTrelkinResources() { Q_INIT_RESOURCE(trelkin); }

QIcon TrelkinIcon() {
  InitTrelkinResources();
  QIcon icon;
  for (int size : {16, 24, 32, 48, 256}) icon.addFile(QStringLiteral(":/icons/trelkin-%1.png").arg(size));
  return icon;
}

CTrelkinDlg::CTrelkinDlg(QStringList arguments)
    : CBlackWindow(nullptr), m_panel(this), m_hIcon(TrelkinIcon()), m_arguments(std::move(arguments)) {
  m_bShowIcon = 1;
  m_bShowTitle = 1;
  m_bShowCloseBox = 1;
  m_bMovable = 1;
  m_panel.hide();
  // The frame is as large as the panel plus the caption and the border: the
  // window cannot be resized, so nothing else ever needs the space.
  setFixedSize(m_panel.width() + 2 * m_nBorder, m_panel.height() + m_nCaptionHeight + m_nBorder);
  CalcFrameLayout();
  connect(&m_panel, &CDialocMain::CloseReady, this, [this] { done(QDialog::Rejected); });
}

CTrelkinDlg::~CTrelkinDlg() {
  if (m_bQtTextsInstalled) QCoreApplication::removeTranslator(&m_qtTexts);
}

void CTrelkinDlg::OnInitDialog() {
  setWindowIcon(m_hIcon);
  g_nLanguage = LanguageFromArguments(m_arguments);
  // The file dialogs and message boxes are the toolkit's: their buttons and
  // labels speak the window's language through the toolkit's own translations
  // (simplified Chinese, as the window's texts are). Missing ones leave English.
  const char* const locales[kLangCount] = {"zh_CN", "en", "ru"};
  if (g_nLanguage != kLangEnglish && !m_bQtTextsInstalled &&
      m_qtTexts.load(QLocale(QString::fromLatin1(locales[g_nLanguage])), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    m_bQtTextsInstalled = QCoreApplication::installTranslator(&m_qtTexts);
  m_panel.OnInitDialog();
  CalcFrameLayout();
  m_panel.setGeometry(m_rcInner);
  m_panel.show();
  // The drawn caption and the window system's title (task bar, window list) alike.
  setWindowTitle(TrelkinText(kTextCaption));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}

int CTrelkinDlg::DoModal() {
  OnInitDialog();
  return exec();
}

void CTrelkinDlg::done(int result) {
  if (!m_panel.RequestClose()) return;  // back here through CloseReady
  CBlackWindow::done(result);
}

void CTrelkinDlg::resizeEvent(QResizeEvent* event) {
  CBlackWindow::resizeEvent(event);
  m_panel.setGeometry(m_rcInner);
}
