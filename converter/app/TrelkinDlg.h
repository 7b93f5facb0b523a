#pragma once
// The converter's main window: the skinned frame around the job panel, with
// the caption in the language of the command line.
#include <QCoreApplication>
#include <QIcon>
#include <QStringList>

#include "converter/app/DialocMain.h"
#include "skin/BlackWindow.h"

class CTrelkinDlg : public skin::CBlackWindow {
  Q_OBJECT

 public:
  // arguments: the command line, program first.
  explicit CTrelkinDlg(QStringList arguments = QCoreApplication::arguments());
  ~CTrelkinDlg() override;

  // Chooses the language, sets up the panel in the inner rectangle and the caption.
  void OnInitDialog();
  // OnInitDialog, then shows the window and returns when it is closed.
  int DoModal();

  CDialocMain m_panel;
  QIcon m_hIcon;

 public slots:
  // Every way of closing ends here (caption button, Escape, the window system);
  // during a batch the window stays until the current file is done.
  void done(int result) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QStringList m_arguments;
};

// The program's icon in every size it ships in.
QIcon TrelkinIcon();
