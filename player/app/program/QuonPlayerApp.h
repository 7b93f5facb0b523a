#pragma once
// The player program: one application object that loads the language and runs
// the main window until it is closed. A request to end (SIGTERM, SIGINT,
// SIGHUP: a logout, Ctrl+C in the terminal) closes it the same way, so what
// the player changed on the desktop (the sound server's mute switch) is given
// back as on a quit.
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

 private:
  // Signals are told through a socket the event loop watches: a handler may
  // do nothing but write to it.
  void WatchEndSignals();
};
