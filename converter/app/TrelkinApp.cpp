/*
 * Names the application and gives it its icon and log routing, then runs the main window until the
 * user closes it.
 */
#include "converter/app/TrelkinApp.h"

#include "converter/FfmpegLog.h"
#include "converter/app/TrelkinDlg.h"

CTrelkinApp::CTrelkinApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("trelkin"));
  setDesktopFileName(QStringLiteral("trelkin"));
  setWindowIcon(TrelkinIcon());
  conv::RouteFfmpegLog();
}

bool CTrelkinApp::InitInstance() {
  CTrelkinDlg dlg;
  dlg.DoModal();
  return false;
}
