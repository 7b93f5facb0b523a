#include "converter/app/ConvertDialogs.h"

#include <QFileDialog>

std::optional<QStringList> CQtConvertDialogs::ChooseFiles(QWidget* owner) {
  // Recordings are named ".avi" by the cameras; either case, as the cameras' own
  // file systems never told them apart.
  const QStringList files = QFileDialog::getOpenFileNames(
      owner, QString(), QString(), QStringLiteral("Video files (*.avi *.AVI);;All Files (*)"));
  if (files.isEmpty()) return std::nullopt;
  return files;
}

QString CQtConvertDialogs::ChooseFolder(QWidget* owner) {
  return QFileDialog::getExistingDirectory(owner, QString(), QString(), QFileDialog::ShowDirsOnly);
}
