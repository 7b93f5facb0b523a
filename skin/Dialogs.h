#pragma once
// The questions a window asks the user through the desktop's standard dialogs:
// a folder, a file to open, several files, a message to acknowledge. Windows
// ask through this interface so that tests can answer in place of a person.
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace skin {

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // The chosen folder; empty on Cancel.
  virtual QString ChooseFolder(QWidget* owner, const QString& title) = 0;
  // One file to open. filter is in Qt's form ("Video files (*.avi);;All Files (*)").
  // The chosen full path; empty on Cancel.
  virtual QString ChooseOpenFile(QWidget* owner, const QString& filter) = 0;
  // Several files in the order given; nullopt on Cancel.
  virtual std::optional<QStringList> ChooseFiles(QWidget* owner, const QString& title,
                                                 const QString& filter) = 0;
  // A message with an OK button; returns when it is acknowledged.
  virtual void MessageBox(QWidget* owner, const QString& text) = 0;
};

// The desktop's own dialogs (QFileDialog, QMessageBox).
class CQtDialogs : public IDialogs {
 public:
  QString ChooseFolder(QWidget* owner, const QString& title) override;
  QString ChooseOpenFile(QWidget* owner, const QString& filter) override;
  std::optional<QStringList> ChooseFiles(QWidget* owner, const QString& title,
                                         const QString& filter) override;
  void MessageBox(QWidget* owner, const QString& text) override;
};

// One shared instance of the real dialogs, for windows no test has given others.
IDialogs& RealDialogs();

}  // namespace skin
