#pragma once
// The main panel: the single child of the main frame, where the player's
// windows meet the playback engine. It lays out the control bar, playlist,
// video window and status bar, acts on every command they post (see
// PreTranslateMessage), owns the engine of the file being played (a new one
// for every file), moves the seek slider with playback from its polling
// thread, and starts the converter.
//
// Threads: the UI thread owns the windows and the engine pointer and makes
// every engine call but the polling thread's. The polling thread reads the
// pointer and asks the engine for duration and position while holding
// m_csEngine; the UI thread holds the same lock while it replaces, stops or
// deletes the engine, so the polling thread never uses an engine being torn
// down. Neither holds a slider's lock while taking m_csEngine.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "converter/ClipExport.h"
#include "platform/Event.h"
#include "platform/Lock.h"
#include "platform/Thread.h"
#include "player/app/program/OpenFailure.h"
#include "player/app/program/PanelEngine.h"
#include "player/app/program/PanelRules.h"
#include "player/app/windows/CtrlWind.h"
#include "player/app/windows/DialogEx.h"
#include "player/app/windows/GoToDlg.h"
#include "player/app/windows/ListWind.h"
#include "player/app/windows/MStatusBar.h"
#include "player/app/windows/PlayWind.h"

class QKeyEvent;

// What the panel reaches outside itself; tests replace each part.
struct PanelServices {
  EngineFactory makeEngine = MakePlayEngine;
  std::function<uint32_t()> getMasterVolume;           // the sound server's master volume, 0..65535
  std::function<bool(uint32_t)> setMasterVolume;
  std::function<int()> getMasterMute;  // the sink's mute switch: 1, 0, or -1 unknown
  std::function<bool(bool)> setMasterMute;
  // Starts a program with an argument list, never through a shell.
  std::function<bool(const QString&, const QStringList&)> startDetached;
  std::function<std::tm()> localTime;
  std::function<OpenFailure(const std::string&)> diagnose = DiagnoseOpenFailure;
  // Shows the go-to-time dialog, which calls goTo with each time typed.
  std::function<void(QWidget* owner, int nLangID, CGoToDlg::GoTo goTo)> showGoTo;
  QString strConverter;  // the converter program; empty: trelkin beside this program
  PanelServices();
};

class CMainDlg : public CDialogEx, public IPlayNotify {
  Q_OBJECT

 public:
  // How the current file was chosen; decides where snapshots go.
  enum SourceKind : int { kFromPlaylist = 0, kFromOpenDialog = 1, kFromDrop = 2, kFromCommandLine = 3 };
  enum : int {
    kCmdFullScreen = 33,
    kCmdSnapshot = 34,
    kCmdDropped = 49,
  };
  static constexpr int kPollIntervalMs = 500;

  explicit CMainDlg(QWidget* parent = nullptr, PanelServices services = PanelServices());
  ~CMainDlg() override;

  // Creates the four windows (the language must be set), lays them out,
  // attaches the first engine, reads the master volume, starts polling.
  void OnInitDialog();
  // Stops the polling thread and gives the sound server's mute switch back as
  // it was found, if only the player changed it; also done by the destructor.
  void OnDestroy();

  // The command dispatch.
  void PreTranslateMessage(skin::Message& msg) override;

  // Plays a file given on the command line; its folder takes the snapshots.
  void OpenFromCommandLine(const std::string& path);
  // Stops and deletes the engine, as the stop command does.
  void StopPlayback();
  // Gives the sound server's mute switch back as the player found it, unless
  // another program set it after the player did.
  void RestoreMute();
  // A key of the main window or of the full-screen video; true when it was one of ours.
  bool OnKey(int key, Qt::KeyboardModifiers modifiers);
  // Ctrl+G: asks for a time and goes there.
  void OnGoTo();
  // Goes to a typed time (see GoToTime.h); empty when gone, else why not, in
  // the player's language. Nothing changes when it cannot be gone to.
  QString GoToTime(const QString& text);
  // I and O: the picture on the screen starts or ends the clip to export.
  void OnMark(bool in);
  // Ctrl+E (beside the file) and Ctrl+Shift+E (in a folder asked for): writes
  // the marked clip on the export's own thread; its progress and result go
  // to the status bar.
  void OnExport(bool chooseFolder);
  // The marks on the time line, -1 when not set.
  int64_t MarkIn() const { return m_llMarkIn; }
  int64_t MarkOut() const { return m_llMarkOut; }
  // From Ctrl+E until its result is in the status bar.
  bool IsExporting() const { return m_bExporting; }
  // The last clip written, its full path (empty before the first).
  const QString& LastClip() const { return m_strLastClip; }

  // IPlayNotify: called on the engine's threads, queued to the UI thread.
  void PostCommand(unsigned nCommand, intptr_t lParam) override;
  void PostMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam) override;

  // For the frame and tests.
  IPanelEngine* Engine() const { return m_pEngine.get(); }
  int LayoutMode() const { return m_nLayoutMode; }
  int SpeedIndex() const { return m_nSpeed; }
  int SourceKindOf() const { return m_nSourceKind; }
  const std::string& CurrentFile() const { return m_strCurFile; }

  CListWind m_listWind;
  CCtrlWind m_ctrlWind;
  CPlayWind m_playWind;
  CMStatusBar m_statusBar;
  QRect m_rcCtrl, m_rcList, m_rcVideo, m_rcStatus;

 signals:
  // Ctrl+Q: the frame closes.
  void QuitRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Layout(bool show);
  bool ReplaceEngine();
  // Deletes the engine under the lock, stopping it first when it is open.
  void DeleteEngine();
  // Opens and plays path; false (with the reason in the status bar) when it cannot be played.
  bool OpenAndPlay(const std::string& path);
  void OnOpenCommand(int nCmd);
  void OnStop();
  void OnPlay();
  void OnSpeed(int speed);
  void OnMute();
  // Sets the sink's mute switch and the volume button's look.
  void SetMute(bool muted);
  void OnVolumeSlider();
  void OnSeekSlider();
  void OnConvert();
  void OnSnapshot();
  void SetMarks(int64_t in, int64_t out);
  void OnClipProgress(int64_t pos, int64_t max);
  void OnClipFinished(const conv::ClipResult& result);
  // A message for the user that an export's progress line must not hide at once.
  void ShowNotice(const QString& text);
  void OnPlaybackEnded(intptr_t id);
  void SeekBy(int64_t delta);
  void SeekTo(int64_t target);
  void RetrySeek();
  // While the slider is dragged: the thumb's place, sought if it moved.
  void OnDragTick();
  void StepVolume(int delta);
  void ResetToIdle();
  void SetHasMedia(bool has);
  unsigned PollThread();
  void Poll();
  // The polling thread's reading, on the UI thread.
  void ShowPlayback(bool open, int64_t duration, int64_t position);
  // A seek waiting for the index (percent read), or -1: none, on the UI thread.
  void ShowIndexWait(int percent);

  PanelServices m_services;
  int m_nLayoutMode = panel::kListShown;
  std::unique_ptr<IPanelEngine> m_pEngine;  // written by the UI thread under m_csEngine
  platform::CriticalSection m_csEngine;
  std::atomic<bool> m_bPolling{true};
  platform::Event m_hPollStop{platform::Event::Mode::Manual};
  platform::Thread m_pollThread;
  std::string m_strCurFile;      // last file that opened, as bytes
  std::string m_strStartFolder;  // folder of the command line's file, ends with '/'
  // The sink's mute switch when the player started, and what the player last
  // set it to (-1: unknown / never set).
  int m_nMuteAtStart = -1;
  int m_nMuteSet = -1;
  int m_nSourceKind = kFromPlaylist;
  int m_nSpeed = panel::kNormal;
  bool m_bInitialised = false;
  // A key seek the engine refused while an earlier one was still landing; tried again shortly.
  int64_t m_llWantedSeek = -1;
  int m_nSeekRetries = 0;
  QTimer m_seekRetry;
  // Seeks while the slider is dragged, at most this often, each to where the thumb is then.
  QTimer m_dragSeek;
  int64_t m_llDragSought = -1;
  // The last key seek the engine took: further presses count from it until the position has caught up.
  int64_t m_llLastKeySeek = -1;
  QElapsedTimer m_lastKeySeekClock;
  bool m_bIndexWaitShown = false;  // the status bar shows a seek waiting for the index

  // The clip to export, on the current file's time line (-1: not marked).
  int64_t m_llMarkIn = -1;
  int64_t m_llMarkOut = -1;
  // Hands the export's news to the UI thread; outlives the export.
  class ClipListener;
  std::unique_ptr<ClipListener> m_pClipListener;
  std::unique_ptr<conv::CClipExport> m_pExport;
  bool m_bExporting = false;
  QString m_strClipName;    // the clip being written, as its progress line names it
  QString m_strClipFolder;  // where it goes
  QString m_strLastClip;
  QString m_strLastClipFolder;  // the folder chosen last, where the next choice starts
  QElapsedTimer m_noticeClock;  // since the last message a progress line must leave alone
};
