#pragma once
// The go-to-time dialog (Ctrl+G): one line to type a time into, a line that
// says what may be typed or why the time typed cannot be gone to, and Go and
// Cancel. What a time means and where it leads is the owner's answer: a time
// the file does not hold keeps the dialog open and changes nothing.
#include <QLabel>
#include <QLineEdit>
#include <QString>

#include <functional>

#include "skin/BlackWindow.h"
#include "skin/ButtonUI.h"

class CGoToDlg : public skin::CBlackWindow {
  Q_OBJECT

 public:
  // Tried on Go with the text typed: empty when it was gone to (the dialog
  // closes), else what to tell the user (the dialog stays).
  using GoTo = std::function<QString(const QString&)>;

  CGoToDlg(QWidget* parent, int nLangID, GoTo goTo);

  // Go, as the button or Enter does it.
  void OnGo();
  int DoModal();

  QLineEdit m_edit;
  QLabel m_lblPrompt;
  QLabel m_lblError;
  skin::CButtonUI m_btnGo;
  skin::CButtonUI m_btnCancel;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  GoTo m_goTo;
};
