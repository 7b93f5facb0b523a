#pragma once
// What the window tests share: two virtual screens side by side, the shipped
// English texts, dialogs that answer from a script, and a panel that records
// the commands it is posted and those its hook sees pass.
#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <optional>
#include <vector>

#include "SkinTestSupport.h"
#include "skin/Command.h"
#include "skin/Dialogs.h"

class CLangConfig;

namespace wintest {

// The virtual screens: 1600 x 1000 at (0, 0) and 1280 x 800 at (1600, 0).
inline const QRect kScreen1(0, 0, 1600, 1000);
inline const QRect kScreen2(1600, 0, 1280, 800);

// The shipped English texts as the build leaves them beside the programs.
const CLangConfig& English();
// The shipped pictures beside the programs become the toolkit's pictures.
void UseShippedPictures();

// Answers each question with the next scripted answer (Cancel when none is
// left) and records what was asked.
class ScriptedDialogs : public skin::IDialogs {
 public:
  QString ChooseFolder(QWidget* owner, const QString& title) override;
  QString ChooseOpenFile(QWidget* owner, const QString& filter) override;
  std::optional<QStringList> ChooseFiles(QWidget* owner, const QString& title, const QString& filter) override;
  void MessageBox(QWidget* owner, const QString& text) override;

  std::deque<QString> folders;    // an empty answer is Cancel
  std::deque<QString> openFiles;  // likewise
  QStringList folderTitles;       // titles of the folder questions asked
  QStringList filters;            // filters of the open questions asked
  QStringList messages;           // texts of the message boxes shown
};

// The main panel's stand-in: records what its hook sees go by and what is
// delivered to it.
class Panel : public QWidget, public skin::CMessageTarget {
 public:
  explicit Panel(QWidget* parent = nullptr) : QWidget(parent) {}
  void PreTranslateMessage(skin::Message& msg) override {
    if (msg.message == skin::WM_COMMAND && msg.wParam != 0) seen.push_back(msg.wParam);
  }
  void OnMessage(const skin::Message& msg) override {
    if (msg.message == skin::WM_COMMAND) delivered.push_back(msg.wParam);
  }
  std::vector<int> seen;       // by the hook, on the way to any window inside
  std::vector<int> delivered;  // posted to the panel itself
};

}  // namespace wintest
