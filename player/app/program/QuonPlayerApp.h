#pragma once
// The player program: one application object that loads the language and runs
// the main window until it is closed.
#include <QApplication>
#include <QStringList>

#include <string>

class CQuonPlayerApp : public QApplication {
  Q_OBJECT

 public:
  CQuonPlayerApp(int& argc, char** argv);
  // Runs the main window; arguments are the command line after the program
  // name (passed again on a language restart), startFile the file to play.
  // The program's exit status: 0, or 1 when the language could not be loaded.
  int InitInstance(const QStringList& arguments, const std::string& startFile);
};
