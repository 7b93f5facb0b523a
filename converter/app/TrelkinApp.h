#pragma once
// The converter program: one application object that runs the main window.
#include <QApplication>

class CTrelkinApp : public QApplication {
  Q_OBJECT

 public:
  CTrelkinApp(int& argc, char** argv);
  // Runs the main window until it is closed; false, as the program then ends.
  bool InitInstance();
};
