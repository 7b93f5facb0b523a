#pragma once
// The two questions the converter asks the user: which recordings, and which
// output folder. The window asks through this interface so that tests can
// answer in place of a person.
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

class IConvertDialogs {
 public:
  virtual ~IConvertDialogs() = default;
  // The chosen recordings as full paths in the order given; nullopt on Cancel.
  virtual std::optional<QStringList> ChooseFiles(QWidget* owner) = 0;
  // The chosen folder; empty on Cancel.
  virtual QString ChooseFolder(QWidget* owner) = 0;
};

// The real dialogs: a multi-selection open-file dialog filtered on recordings,
// and a folder chooser.
class CQtConvertDialogs : public IConvertDialogs {
 public:
  std::optional<QStringList> ChooseFiles(QWidget* owner) override;
  QString ChooseFolder(QWidget* owner) override;
};
