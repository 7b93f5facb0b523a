#pragma once
// The player's main window: the skinned frame (icon, title, the three caption
// buttons, moved by its caption and resized by its edges) around the main
// panel. A right click on the caption opens the language menu with the about
// item; choosing another language stores it and starts the program again.
#include <QIcon>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

#include "player/app/program/MainDlg.h"
#include "skin/BlackWindow.h"
#include "skin/Dialogs.h"

class CLangConfig;
class QMenu;

struct FrameServices {
  PanelServices panel;
  skin::IDialogs* pDialogs = nullptr;  // null: the real dialogs
  // Starts the program again for a language change (argument list, no shell).
  std::function<bool(const QString&, const QStringList&)> restart;
  // The about box; shown modally unless a test looks at it instead.
  std::function<void(QWidget* owner, const CLangConfig& lang)> showAbout;
  FrameServices();
};

class CQuonPlayerDlg : public skin::CBlackWindow {
  Q_OBJECT

 public:
  static constexpr int kCmdAbout = 16;
  static constexpr int kCmdFirstLanguage = 34801;
  static constexpr int kCmdLastLanguage = 34819;
  static constexpr const char* kLanguageFailed =
      "Cannot initialize language library!Click the 'OK' button to exit the program!";
  static constexpr const char* kTitle = "ZelvarPlayer";

  // arguments: the command line after the program name, as given (the
  // language restart passes them again); startFile: the file to play at start.
  CQuonPlayerDlg(CLangConfig& lang, QStringList arguments, std::string startFile,
                 FrameServices services = FrameServices());
  ~CQuonPlayerDlg() override;

  // Loads the language (false after telling the user it cannot), creates the
  // panel and plays the start file.
  bool OnInitDialog();
  // OnInitDialog, then runs the window until it is closed.
  int DoModal();

  void OnSysCommand(unsigned nID, qintptr lParam) override;

  // The language menu as a right click at client point p builds it; null
  // when p is outside the caption's drag area.
  std::unique_ptr<QMenu> BuildLanguageMenu(const QPoint& p);

  CMainDlg m_panel;
  QIcon m_hIcon;
  int m_nCurLangID = 0;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ChooseLanguage(int k);

  CLangConfig& m_lang;
  QStringList m_arguments;
  std::string m_strStartFile;
  FrameServices m_services;
  bool m_bInitialised = false;
};
