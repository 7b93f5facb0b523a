#pragma once
// The converter's panel: two progress bars with their labels and four picture
// buttons that drive the batch job. The panel is the job's view; the job's
// worker thread reaches the controls only through calls queued to the UI
// thread.
#include <QLabel>
#include <QProgressBar>
#include <QString>
#include <QWidget>

#include <vector>

#include "converter/BatchView.h"
#include "converter/ConvertBatch.h"
#include "skin/ButtonUI.h"
#include "skin/Dialogs.h"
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

  // Who answers the file and folder questions and shows the failures of a
  // batch; the desktop's dialogs unless a test sets its own (kept by the
  // caller, null restores the real ones).
  void SetDialogs(skin::IDialogs* dialogs) { m_pDialogs = dialogs ? dialogs : &skin::RealDialogs(); }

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
  void FileStarted(int nIndex, int nCount, const std::string& src, const std::string& dst) override;
  void FileFinished(const BatchFileReport& report) override;
  void BatchFinished(const BatchSummary& summary) override;

  // Runs f on the UI thread later, unless the panel is gone by then.
  template <class F>
  void Queue(F f);
  void OnBatchEnded(const BatchSummary& summary);
  // The current file's label: its caption, the name (shortened in the middle
  // when the line is too short for it) and, after Stop, that the batch ends
  // with this file.
  void ShowCurrent();
  // Which files of the batch failed and why, in the window's language; empty
  // when every file was converted whole.
  QString FailureText(const BatchSummary& summary) const;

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

  QString m_strStopping;

  skin::IDialogs* m_pDialogs = &skin::RealDialogs();
  bool m_bClosePending = false;

  // UI thread only.
  QString m_strCurrentName;  // the file being converted, or empty
  bool m_bStopping = false;  // Stop pressed; the batch ends after the current file
  std::vector<BatchFileReport> m_failures;  // of the batch running or just ended

  // Last: it goes first, joining its worker while the controls it reports to still exist.
  CConvertBatch m_batch{*this};
};
