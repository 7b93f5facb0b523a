#pragma once
// The converter's main window: the skinned frame around the job panel, with
// the caption in the language of the command line.
#include <QCoreApplication>
#include <QIcon>
#include <QStringList>
#include <QTranslator>

#include "converter/app/DialocMain.h"
#include "skin/BlackWindow.h"

class CTrelkinDlg : public skin::CBlackWindow {
  Q_OBJECT

 public:
  // arguments: the command line, program first.
  explicit CTrelkinDlg(QStringList arguments = QCoreApplication::arguments());
  ~CTrelkinDlg() override;

  // Chooses the language (the window's texts and the toolkit's own, as in the
  // file dialogs), sets up the panel in the inner rectangle and the caption.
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
  // The toolkit's translation for the language, installed while the window lives.
  QTranslator m_qtTexts;
  bool m_bQtTextsInstalled = false;
};

// The program's icon in every size it ships in.
QIcon TrelkinIcon();
