#include "player/app/program/QuonPlayerApp.h"

#include "player/app/program/AboutDlg.h"
#include "player/app/program/QuonPlayerDlg.h"
#include "player/lang/LangConfig.h"

CQuonPlayerApp::CQuonPlayerApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("morvane"));
  setDesktopFileName(QStringLiteral("morvane"));
  setWindowIcon(MorvaneIcon());
}

int CQuonPlayerApp::InitInstance(const QStringList& arguments, const std::string& startFile) {
  CLangConfig lang;
  CQuonPlayerDlg dlg(lang, arguments, startFile);
  if (!dlg.OnInitDialog()) return 1;
  dlg.DoModal();
  return 0;
}
