/*
 * Answers each question with a static Qt dialog call that blocks the caller until the user closes
 * the dialog.
 */
#include "skin/Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace skin {

QString CQtDialogs::ChooseFolder(QWidget* owner, const QString& title) {
  return QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
}

QString CQtDialogs::ChooseOpenFile(QWidget* owner, const QString& filter) {
  return QFileDialog::getOpenFileName(owner, QString(), QString(), filter);
}

std::optional<QStringList> CQtDialogs::ChooseFiles(QWidget* owner, const QString& title,
                                                   const QString& filter) {
  const QStringList files = QFileDialog::getOpenFileNames(owner, title, QString(), filter);
  // Qt reports Cancel as an empty list; as nullopt here, a returned list holds at least one path.
  if (files.isEmpty()) return std::nullopt;
  return files;
}

void CQtDialogs::MessageBox(QWidget* owner, const QString& text) {
  QMessageBox::information(owner, QString(), text, QMessageBox::Ok);
}

IDialogs& RealDialogs() {
  // Built on the first call and kept until program exit; callers must not delete it.
  static CQtDialogs dialogs;
  return dialogs;
}

}  // namespace skin
