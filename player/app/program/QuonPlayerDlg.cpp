/*
 * Puts the skinned frame around the main panel and looks after what concerns the whole program:
 * start, caption menu, language change and closing. OnInitDialog loads the language before it sets
 * up the panel, and gives up if that fails. Menu entries go through OnSysCommand, which opens the
 * about box or calls ChooseLanguage. A language change does not exchange texts in the running
 * window: it lets go of the file and the sound, starts a new process and closes this one. The
 * restart and the about box are called through FrameServices, so they can be replaced.
 */
#include "player/app/program/QuonPlayerDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>

#include "player/app/program/AboutDlg.h"
#include "player/app/program/PlayerText.h"
#include "skin/PathText.h"
#include "player/lang/LangConfig.h"
#include "skin/DialogUnits.h"
#include "skin/Geometry.h"

// startDetached gives a process that lives on after this one ends, which the language restart
// depends on.
FrameServices::FrameServices()
    : restart([](const QString& program, const QStringList& args) { return QProcess::startDetached(program, args); }),
      showAbout([](QWidget* owner, const CLangConfig& lang) {
        CAboutDlg about(owner, lang);
        about.DoModal();
      }) {}

// Members are built in the order of their declaration, and m_services stands after m_panel. The
// panel therefore reads services.panel before services is moved away; declared the other way
// round, it would be given what the move left behind.
CQuonPlayerDlg::CQuonPlayerDlg(CLangConfig& lang, QStringList arguments, std::string startFile,
                               FrameServices services)
    : CBlackWindow(nullptr),
      m_panel(this, services.panel),
      m_hIcon(MorvaneIcon()),
      m_lang(lang),
      m_arguments(std::move(arguments)),
      m_strStartFile(std::move(startFile)),
      m_services(std::move(services)) {
  m_bShowIcon = 1;
  m_bShowTitle = 1;
  m_bShowMinBox = 1;
  m_bShowMaxBox = 1;
  m_bShowCloseBox = 1;
  m_bResizable = 1;
  m_bMovable = 1;
  m_panel.hide();
  m_panel.SetLanguage(&m_lang);
  if (m_services.pDialogs != nullptr) {
    m_panel.m_listWind.SetDialogs(m_services.pDialogs);
    m_panel.m_playWind.SetDialogs(m_services.pDialogs);
    m_panel.m_ctrlWind.SetDialogs(m_services.pDialogs);
    m_panel.m_statusBar.SetDialogs(m_services.pDialogs);
  }
  resize(skin::DuToPxX(605), skin::DuToPxY(371));
  CalcFrameLayout();
  connect(&m_panel, &CMainDlg::QuitRequested, this, [this] { done(QDialog::Rejected); });
}

// Runs while all members still exist. m_services is declared last and so is destroyed before
// m_panel; the panel's shutdown cannot wait for its own destructor if it is to find the services
// alive.
CQuonPlayerDlg::~CQuonPlayerDlg() { m_panel.OnDestroy(); }

bool CQuonPlayerDlg::OnInitDialog() {
  // InitInstance calls this and then DoModal calls it again. Without the flag the panel would be
  // set up and the start file opened twice.
  if (m_bInitialised) return true;
  setWindowIcon(m_hIcon);
  skin::IDialogs& dialogs = m_services.pDialogs ? *m_services.pDialogs : skin::RealDialogs();
  if (!m_lang.LoadCurrentConfig()) {
    dialogs.MessageBox(this, QString::fromLatin1(kLanguageFailed));
    return false;
  }
  m_lang.EnumLanguages();
  m_bInitialised = true;
  // The drawn caption and the window system's title (task bar, window list) alike.
  setWindowTitle(QString::fromLatin1(kTitle));
  m_panel.OnInitDialog();
  CalcFrameLayout();
  m_panel.setGeometry(m_rcInner);
  m_panel.show();
  if (!m_strStartFile.empty()) m_panel.OpenFromCommandLine(m_strStartFile);
  if (!m_lang.CanKeepChoice()) {
    // Cuts the file name off: "/a/b/c.ini" leaves "/a/b", the folder named in the message.
    const std::string settings = m_lang.CurrentConfigPath();
    const QString folder = skin::ReadablePath(skin::PathFromBytes(settings.substr(0, settings.rfind('/'))));
    m_panel.m_statusBar.ShowMessage(ChoiceNotKeptText(m_lang.GetLangID(), folder));
  }
  return true;
}

int CQuonPlayerDlg::DoModal() {
  if (!OnInitDialog()) return QDialog::Rejected;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // rect() starts at 0,0, so its centre is the way from the window's corner to its middle. An
    // 800x600 window on a free area of 1920x1080 goes to (959,539) - (399,299) = (560,240).
    move(area.center() - rect().center());
  }
  return exec();
}

void CQuonPlayerDlg::resizeEvent(QResizeEvent* event) {
  CBlackWindow::resizeEvent(event);
  m_panel.setGeometry(m_rcInner);
}

void CQuonPlayerDlg::closeEvent(QCloseEvent* event) {
  // The engine goes before the window, so no picture is drawn into a closing window.
  m_panel.StopPlayback();
  CBlackWindow::closeEvent(event);
}

void CQuonPlayerDlg::OnSysCommand(unsigned nID, qintptr lParam) {
  // The mask drops the low four bits, so 16 to 31 all open the about box. kCmdAbout has to keep
  // those bits at zero or it would never match.
  if ((nID & 0xFFF0) == kCmdAbout) {
    m_services.showAbout(this, m_lang);
    return;
  }
  if (nID >= kCmdFirstLanguage && nID <= kCmdLastLanguage) {
    // The menu position is the distance from the first id: 34803 is language 2.
    ChooseLanguage(static_cast<int>(nID) - kCmdFirstLanguage);
    return;
  }
  CBlackWindow::OnSysCommand(nID, lParam);
}

void CQuonPlayerDlg::ChooseLanguage(int k) {
  int id = 0;
  // When the switch is refused, nothing has been touched yet and playback goes on.
  if (!m_lang.SwitchLanguage(k, id)) return;
  m_nCurLangID = id;
  // Not stored (no currentcfg.ini, or not writable): the restart happens anyway.
  m_lang.StoreCurrentConfig(id);
  // A recording is held exclusively while it plays: let it go before the new
  // process opens it again.
  m_panel.StopPlayback();
  // The new process finds the desktop's sound as this one found it.
  m_panel.RestoreMute();
  // These are the arguments of this process's own start, so a file named there is opened again,
  // but not one opened later in the window.
  m_services.restart(QCoreApplication::applicationFilePath(), m_arguments);
  done(QDialog::Rejected);
}

// The caller owns the menu and destroys it after use; the parent given to it does not change that,
// as a deleted child leaves its parent.
std::unique_ptr<QMenu> CQuonPlayerDlg::BuildLanguageMenu(const QPoint& p) {
  if (!skin::PtIn(m_rcCaptionDrag, p)) return nullptr;
  const QString label =
      m_lang.GetTextCount() > LangText::kLanguageMenu ? QString::fromStdString(m_lang.GetText(LangText::kLanguageMenu)) : QString();
  const QString about = m_lang.GetTextCount() > 0 ? QString::fromStdString(m_lang.GetText(LangText::kAbout)) : QString();
  auto menu = std::make_unique<QMenu>(this);
  QMenu* languages = nullptr;
  for (int k = 0; k < m_lang.GetLanguageCount(); ++k) {
    const QString own = QString::fromStdString(m_lang.GetText(LangText::ListedMenuLabel(k)));
    const QString name = QString::fromStdString(m_lang.GetText(LangText::ListedName(k)));
    // The submenu hangs under the current language's own label for it.
    if (languages == nullptr && !label.isEmpty() && own == label) {
      languages = menu->addMenu(own);
    }
    (void)name;
  }
  // Stays null when no listed label equals the current one; the menu then offers no languages.
  if (languages != nullptr) {
    for (int k = 0; k < m_lang.GetLanguageCount(); ++k) {
      const QString name = QString::fromStdString(m_lang.GetText(LangText::ListedName(k)));
      const unsigned cmd = static_cast<unsigned>(kCmdFirstLanguage + k);
      QAction* action = languages->addAction(name);
      // The ids have room for 19 languages, k 0 to 18. k = 19 would give 34820, which OnSysCommand
      // does not take for a language, so such an entry is shown greyed out.
      action->setEnabled(cmd <= kCmdLastLanguage);
      connect(action, &QAction::triggered, this, [this, cmd] { OnSysCommand(cmd, 0); });
    }
  }
  if (!about.isEmpty()) {
    menu->addSeparator();
    QAction* action = menu->addAction(about);
    connect(action, &QAction::triggered, this, [this] { OnSysCommand(kCmdAbout, 0); });
  }
  return menu;
}

void CQuonPlayerDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    if (std::unique_ptr<QMenu> menu = BuildLanguageMenu(event->position().toPoint())) {
      // Without a language submenu and an about text there is nothing to show.
      if (!menu->isEmpty()) menu->exec(event->globalPosition().toPoint());
    }
  }
  CBlackWindow::mousePressEvent(event);
}
