#pragma once
// The converter's panel: two progress bars with their labels and four picture
// buttons that drive the batch job. The panel is the job's view; the job's
// worker thread reaches the controls only through calls queued to the UI
// thread.
#include <QLabel>
#include <QProgressBar>
#include <QString>
#include <QWidget>

#include "converter/BatchView.h"
#include "converter/ConvertBatch.h"
#include "converter/app/ConvertDialogs.h"
#include "skin/ButtonUI.h"
#include "skin/ToolTip.h"

class CDialocMain : public QWidget, private IBatchView {
  Q_OBJECT

 public:
  // Control identifiers of the panel's template.
  enum : int {
    IDC_PROGRESS_FILE = 1001,
    IDC_PROGRESS_TOTAL = 1002,
    IDC_SELECT_FILES = 1003,
    IDC_START = 1004,
    IDC_STOP = 1005,
    IDC_LABEL_CURRENT = 1006,
    IDC_LABEL_TOTAL = 1007,
    IDC_SELECT_FOLDER = 1008,
  };
  // The template's size in dialog units.
  static constexpr int kTemplateWidthDu = 369;
  static constexpr int kTemplateHeightDu = 177;

  explicit CDialocMain(QWidget* parent = nullptr);
  ~CDialocMain() override;

  // Places the controls and takes the texts of the current language; the
  // language must be chosen before.
  void OnInitDialog();

  // The control with a template identifier, or null.
  QWidget* GetDlgItem(int id) const;

  // Who answers the file and folder questions; the real dialogs unless a test
  // sets its own (kept by the caller, null restores the real ones).
  void SetDialogs(IConvertDialogs* dialogs) { m_pDialogs = dialogs ? dialogs : &m_realDialogs; }

  // The button handlers.
  void OnSelectFiles();
  void OnSelectFolder();
  void OnStart();
  void OnStop();

  // The window is asked to close. True when it may close now. During a batch
  // the current file is finished first: the batch stops after it and
  // CloseReady follows; asking again meanwhile stops the current file too.
  bool RequestClose();
  bool IsClosePending() const { return m_bClosePending; }

  CConvertBatch& Batch() { return m_batch; }

 signals:
  // A close asked for during a batch can go ahead now.
  void CloseReady();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // IBatchView, called from the worker thread (SetButtons also from this one).
  void SetFileRange(int64_t llMax) override;
  void SetFilePos(int64_t llPos) override;
  void SetTotalRange(int nMax) override;
  void SetTotalPos(int nPos) override;
  void SetCurrentLabel(const std::string& text) override;
  void SetTotalLabel(const std::string& text) override;
  void SetButtons(const BatchButtons& buttons) override;
  void BatchFinished(const BatchSummary& summary) override;

  // Runs f on the UI thread later, unless the panel is gone by then.
  template <class F>
  void Queue(F f);
  void OnBatchEnded();

  QProgressBar m_progFile;   // 1001
  QProgressBar m_progTotal;  // 1002
  skin::CButtonUI m_btnFiles;   // 1003
  skin::CButtonUI m_btnFolder;  // 1008
  skin::CButtonUI m_btnStart;   // 1004
  skin::CButtonUI m_btnStop;    // 1005
  QLabel m_lblCurrent;  // 1006
  QLabel m_lblTotal;    // 1007
  skin::CToolTip m_tipFiles;
  skin::CToolTip m_tipFolder;
  skin::CToolTip m_tipStart;
  skin::CToolTip m_tipStop;

  // The texts of the language, copied at initialisation.
  QString m_strSelectFiles, m_strSelectFolder, m_strStart, m_strStop;
  QString m_strCurLabel, m_strTotalLabel, m_strCaption;

  CQtConvertDialogs m_realDialogs;
  IConvertDialogs* m_pDialogs = &m_realDialogs;
  bool m_bClosePending = false;

  // Last: it goes first, joining its worker while the controls it reports to still exist.
  CConvertBatch m_batch{*this};
};
