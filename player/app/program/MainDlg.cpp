#include "player/app/program/MainDlg.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QProcess>
#include <QResizeEvent>

#include <cerrno>

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/Trace.h"
#include "player/app/program/GoToTime.h"
#include "player/app/program/PlayerText.h"
#include "player/app/windows/WindowText.h"
#include "player/engine/SnapshotName.h"
#include "player/output/Volume.h"
#include "skin/ClockText.h"
#include "skin/PathText.h"

namespace {

QString ShownPath(const std::string& bytes) { return skin::PathFromBytes(bytes); }
std::string Bytes(const QString& path) { return skin::PathToBytes(path); }

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A seek the engine refused is tried again this often, for about a second and a half.
constexpr int kSeekRetryMs = 100;
constexpr int kSeekRetries = 15;
// Key seeks count from the last one taken for this long, while the position catches up.
constexpr int kKeySeekMemoryMs = 1500;
// A dragged slider seeks this often at most: about as often as pictures can
// land (the engine takes a seek once the one before has shown its picture).
constexpr int kDragSeekMs = 40;

// How long a message stays before an export's progress line may take its place.
constexpr int kNoticeMs = 4000;

}  // namespace

// The export's thread speaks; the UI thread acts. Queued with the panel as
// context: news that arrives after the panel has gone is dropped.
class CMainDlg::ClipListener : public conv::IClipListener {
 public:
  explicit ClipListener(CMainDlg& panel) : m_panel(panel) {}
  void ClipProgress(int64_t pos, int64_t max) override {
    QMetaObject::invokeMethod(&m_panel, [p = &m_panel, pos, max] { p->OnClipProgress(pos, max); },
                              Qt::QueuedConnection);
  }
  void ClipFinished(const conv::ClipResult& result) override {
    QMetaObject::invokeMethod(&m_panel, [p = &m_panel, result] { p->OnClipFinished(result); }, Qt::QueuedConnection);
  }

 private:
  CMainDlg& m_panel;
};

PanelServices::PanelServices()
    : getMasterVolume([] { return ::GetMasterVolume(); }),
      setMasterVolume([](uint32_t v) { return ::SetMasterVolume(v); }),
      getMasterMute([] { return ::GetMasterMute(); }),
      setMasterMute([](bool m) { return ::SetMasterMute(m); }),
      startDetached([](const QString& program, const QStringList& args) {
        return QProcess::startDetached(program, args);
      }),
      localTime([] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return local;
      }),
      showGoTo([](QWidget* owner, int nLangID, CGoToDlg::GoTo goTo) {
        CGoToDlg dlg(owner, nLangID, std::move(goTo));
        dlg.DoModal();
      }) {}

CMainDlg::CMainDlg(QWidget* parent, PanelServices services)
    : CDialogEx(parent),
      m_listWind(this),
      m_ctrlWind(this),
      m_playWind(this),
      m_statusBar(this),
      m_services(std::move(services)) {
  m_pEngine = m_services.makeEngine();
  m_seekRetry.setSingleShot(true);
  m_seekRetry.setInterval(kSeekRetryMs);
  connect(&m_seekRetry, &QTimer::timeout, this, &CMainDlg::RetrySeek);
  m_dragSeek.setSingleShot(true);
  m_dragSeek.setInterval(kDragSeekMs);
  connect(&m_dragSeek, &QTimer::timeout, this, &CMainDlg::OnDragTick);
}

CMainDlg::~CMainDlg() {
  OnDestroy();
  if (qApp) qApp->removeEventFilter(this);
  DeleteEngine();
}

void CMainDlg::OnInitDialog() {
  if (m_bInitialised) return;
  m_bInitialised = true;
  for (CDialogEx* w : std::initializer_list<CDialogEx*>{&m_ctrlWind, &m_listWind, &m_statusBar})
    w->SetLanguage(GetLanguage());
  m_ctrlWind.OnInitDialog();
  m_listWind.OnInitDialog();
  m_playWind.OnInitDialog();
  m_statusBar.OnInitDialog();
  Layout(true);

  if (m_pEngine) m_pEngine->Attach(&m_playWind, this);

  const uint32_t volume = m_services.getMasterVolume();
  {
    platform::Guard g(m_ctrlWind.m_progVolume.m_lock);
    const int range = m_ctrlWind.m_progVolume.m_nRange;
    if (range != 0 && volume <= static_cast<uint32_t>(range)) m_ctrlWind.m_progVolume.m_nPos = static_cast<int>(volume);
  }
  m_ctrlWind.m_progVolume.Invalidate();
  // The button shows the switch as it is: a desktop muted before the player
  // started is shown muted.
  m_nMuteAtStart = m_services.getMasterMute();
  if (m_nMuteAtStart == 1) m_ctrlWind.m_btnVolume.SetCurImage(1);
  m_playWind.m_nLangID = LangID();

  // Keys reach the window that has focus; the panel sees them first.
  qApp->installEventFilter(this);
  m_pollThread.Start([this] { return PollThread(); });
}

void CMainDlg::OnDestroy() {
  // A clip being written ends with the player (a recording's keeps what was written).
  m_pExport.reset();
  m_bPolling = false;
  m_hPollStop.Set();
  m_pollThread.Join();
  RestoreMute();
}

void CMainDlg::RestoreMute() {
  // The desktop is never left muted (or unmuted) by the player: the switch
  // goes back as found, unless another program has set it since the player did.
  if (m_nMuteSet < 0 || m_nMuteAtStart < 0 || m_nMuteSet == m_nMuteAtStart) return;
  if (m_services.getMasterMute() == m_nMuteSet) m_services.setMasterMute(m_nMuteAtStart == 1);
  m_nMuteSet = -1;
}

void CMainDlg::Layout(bool show) {
  const panel::Layout lay = panel::PanelLayout(rect(), m_nLayoutMode);
  m_rcCtrl = lay.ctrl;
  m_rcList = lay.list;
  m_rcVideo = lay.video;
  m_rcStatus = lay.status;
  m_ctrlWind.setGeometry(m_rcCtrl);
  m_listWind.setGeometry(m_rcList);
  // While full screen this is only the place the video window comes back to.
  m_playWind.PlaceInPanel(m_rcVideo);
  m_statusBar.setGeometry(m_rcStatus);
  if (show) {
    m_ctrlWind.show();
    m_listWind.show();
    m_playWind.show();
    m_statusBar.show();
  }
}

void CMainDlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_bInitialised) Layout(false);
}

void CMainDlg::paintEvent(QPaintEvent*) { FillClient(Qt::black); }

// ---- the engine ----------------------------------------------------------

void CMainDlg::DeleteEngine() {
  m_seekRetry.stop();
  m_llWantedSeek = -1;
  m_llLastKeySeek = -1;
  platform::Guard g(m_csEngine);
  if (!m_pEngine) return;
  const int64_t start = platform::NowMs();
  if (m_pEngine->IsOpen()) m_pEngine->Stop();
  m_pEngine.reset();
  // The UI waits for this; it must stay well under 200 ms.
  platform::Trace("engine stopped and deleted in %lld ms\n", static_cast<long long>(platform::NowMs() - start));
}

bool CMainDlg::ReplaceEngine() {
  DeleteEngine();
  std::unique_ptr<IPanelEngine> engine = m_services.makeEngine();
  if (!engine) return false;
  engine->Attach(&m_playWind, this);
  platform::Guard g(m_csEngine);
  m_pEngine = std::move(engine);
  return true;
}

bool CMainDlg::OpenAndPlay(const std::string& path) {
  if (!ReplaceEngine()) return false;
  const int64_t start = platform::NowMs();
  const bool opened = m_pEngine->Open(path);
  platform::Trace("open %s in %lld ms: %s\n", opened ? "succeeded" : "failed",
                  static_cast<long long>(platform::NowMs() - start), path.c_str());
  if (opened) {
    // Marks belong to the file they were set in.
    if (path != m_strCurFile) SetMarks(-1, -1);
    m_strCurFile = path;
    // A new file is shown whole.
    m_playWind.ResetZoom();
    m_pEngine->Play();
    // The new engine plays at normal speed, and so says the panel.
    m_nSpeed = panel::kNormal;
    m_statusBar.SetFileName(ShownPath(path));
    m_ctrlWind.SetPlayButton(false);
    SetHasMedia(true);
    return true;
  }
  // Never a silent failure: which file and why, and the controls show that nothing plays.
  const OpenFailure why = m_services.diagnose(path);
  m_statusBar.SetFileName(OpenFailureText(LangID(), skin::ReadablePath(ShownPath(path)), why));
  m_ctrlWind.SetPlayButton(true);
  SetHasMedia(false);
  return false;
}

void CMainDlg::SetHasMedia(bool has) {
  m_playWind.m_bHasMedia = has ? 1 : 0;
  if (!has) m_playWind.ClearPicture();
}

void CMainDlg::OpenFromCommandLine(const std::string& path) {
  m_strStartFolder = FolderOf(path);
  OpenAndPlay(path);
  m_nSourceKind = kFromCommandLine;
}

void CMainDlg::StopPlayback() { DeleteEngine(); }

// ---- commands ------------------------------------------------------------

void CMainDlg::PreTranslateMessage(skin::Message& msg) {
  if (msg.message != skin::WM_COMMAND) return;
  const int nCmd = msg.wParam;
  switch (nCmd) {
    case CCtrlWind::kCmdList:
      if (m_nLayoutMode == panel::kListShown) {
        m_nLayoutMode = panel::kListHidden;
        m_ctrlWind.m_btnList.SetCurImage(1);
      } else {
        m_nLayoutMode = panel::kListShown;
        m_ctrlWind.m_btnList.SetCurImage(0);
      }
      Layout(false);
      update();
      break;
    case CCtrlWind::kCmdOpen:
    case CListWind::kCmdChoose:
    case kCmdDropped:
      OnOpenCommand(nCmd);
      break;
    case CCtrlWind::kCmdStop:
      OnStop();
      break;
    case CCtrlWind::kCmdSlow:
      OnSpeed(panel::SlowerButton(m_nSpeed));
      break;
    case CCtrlWind::kCmdPlay:
      OnPlay();
      break;
    case CCtrlWind::kCmdFast:
      OnSpeed(panel::FasterButton(m_nSpeed));
      break;
    case CCtrlWind::kCmdFrame:
      if (m_pEngine && m_pEngine->IsOpen()) m_pEngine->StepFrame();
      break;
    case CCtrlWind::kCmdVolume:
      OnMute();
      break;
    case CCtrlWind::kCmdVolumeSlider:
      OnVolumeSlider();
      break;
    case CCtrlWind::kCmdSeek:
      OnSeekSlider();
      break;
    case CCtrlWind::kCmdConvert:
      OnConvert();
      break;
    case CListWind::kCmdAdd:
    case CListWind::kCmdClear:
      break;
    case kCmdFullScreen:
      m_playWind.ToggleFullScreen();
      break;
    case kCmdSnapshot:
      OnSnapshot();
      break;
    case static_cast<int>(engine::kCmdPlaybackEnded):
      OnPlaybackEnded(msg.lParam);
      break;
    default:
      return;
  }
  msg.wParam = 0;
}

void CMainDlg::OnOpenCommand(int nCmd) {
  QString path;
  int kind = kFromPlaylist;
  if (nCmd == CCtrlWind::kCmdOpen) {
    if (!m_listWind.OpenFileDialog(path)) return;
    kind = kFromOpenDialog;
  } else if (nCmd == CListWind::kCmdChoose) {
    if (!m_listWind.GetItemPath(path)) return;
    kind = kFromPlaylist;
  } else {
    if (m_playWind.m_strDropPath.isEmpty()) return;
    path = m_playWind.m_strDropPath;
    kind = kFromDrop;
  }
  OpenAndPlay(Bytes(path));
  m_nSourceKind = kind;
  if (nCmd != kCmdDropped) m_playWind.update();
}

void CMainDlg::OnStop() {
  if (!m_pEngine) return;
  // An engine that never opened stays: Play then still has nothing to play.
  if (m_pEngine->IsOpen()) DeleteEngine();
  m_playWind.update();
  m_statusBar.SetFileName(QString());
  m_ctrlWind.SetPlayButton(true);
  SetHasMedia(false);
}

void CMainDlg::OnPlay() {
  if (!m_pEngine) {
    if (!m_strCurFile.empty()) OpenAndPlay(m_strCurFile);
    return;
  }
  if (!m_pEngine->IsOpen()) return;
  if (m_pEngine->IsPlaying()) {
    m_pEngine->Pause();
    m_ctrlWind.SetPlayButton(true);
  } else {
    m_pEngine->Play();
    m_ctrlWind.SetPlayButton(false);
  }
}

void CMainDlg::OnSpeed(int speed) {
  m_nSpeed = speed;
  if (m_pEngine && m_pEngine->IsOpen()) {
    m_pEngine->SetSpeed(speed);
    m_statusBar.SetSpeedLabel(speed);
  }
}

void CMainDlg::OnMute() { SetMute(m_ctrlWind.m_btnVolume.m_nCurImage == 0); }

void CMainDlg::SetMute(bool muted) {
  // The sink's own switch: its level stays, for the slider and for the next start.
  if (m_services.setMasterMute(muted)) m_nMuteSet = muted ? 1 : 0;
  m_ctrlWind.m_btnVolume.SetCurImage(muted ? 1 : 0);
}

void CMainDlg::OnVolumeSlider() {
  // Turning the volume is meant to be heard.
  if (m_ctrlWind.m_btnVolume.m_nCurImage == 1) SetMute(false);
  m_services.setMasterVolume(static_cast<uint32_t>(m_ctrlWind.GetVolume()));
}

void CMainDlg::OnSeekSlider() {
  const int pos = m_ctrlWind.m_progSeek.TakeChosenPos();
  m_dragSeek.stop();
  // A release where the drag has already sought is not sought again.
  const bool sought = m_llDragSought == pos;
  m_llDragSought = -1;
  // Paused too: the engine shows the target's picture and holds there.
  if (!m_pEngine || !m_pEngine->IsOpen() || sought) return;
  // The engine refuses a seek while the one before it is still landing; a
  // second click soon after the first is kept and tried again, like a key.
  m_llWantedSeek = pos;
  m_nSeekRetries = 0;
  RetrySeek();
}

void CMainDlg::OnConvert() {
  QString program = m_services.strConverter;
  if (program.isEmpty()) program = skin::PathFromBytes(platform::ExecutableDir() + "/trelkin");
  m_services.startDetached(program, QStringList{QString::number(LangID())});
}

void CMainDlg::OnSnapshot() {
  if (!m_pEngine) return;
  std::string folder;
  QString listed;
  switch (m_nSourceKind) {
    case kFromPlaylist:
    case kFromOpenDialog:
      if (m_listWind.GetSnapshotFolder(listed)) folder = Bytes(listed);
      break;
    case kFromDrop:
      folder = Bytes(m_playWind.m_strDropFolder);
      break;
    case kFromCommandLine:
      folder = m_strStartFolder;
      break;
    default:
      break;
  }
  if (folder.empty()) return;
  if (!folder.ends_with('/')) folder += '/';
  const std::string name = engine::SnapshotFileName(m_services.localTime());
  // The engine leaves errno as the write left it; nothing set means no picture yet.
  errno = 0;
  if (m_pEngine->Snapshot(folder + name)) {
    ShowNotice(SnapshotSavedText(LangID(), ShownPath(name)));
  } else {
    const int err = errno;
    ShowNotice(SnapshotFailedText(LangID(), ShownPath(folder), err));
  }
}

void CMainDlg::ShowNotice(const QString& text) {
  m_statusBar.ShowMessage(text);
  m_noticeClock.start();
}

// ---- clips ---------------------------------------------------------------

void CMainDlg::SetMarks(int64_t in, int64_t out) {
  m_llMarkIn = in;
  m_llMarkOut = out;
  auto slider = [](int64_t v) { return v < 0 || v > panel::kMaxSliderDuration ? -1 : static_cast<int>(v); };
  m_ctrlWind.m_progSeek.SetMarks(slider(in), slider(out));
}

void CMainDlg::OnMark(bool in) {
  if (!m_pEngine || !m_pEngine->IsOpen()) return;
  // The picture on the screen, which the user chose it by; the clock before the first one.
  int64_t at = m_pEngine->ShownPictureMs();
  if (at < 0) at = m_pEngine->GetPosition();
  int64_t from = m_llMarkIn;
  int64_t to = m_llMarkOut;
  // A mark on the wrong side of the other one starts a new clip.
  if (in) {
    from = at;
    if (to >= 0 && to <= from) to = -1;
  } else {
    to = at;
    if (from >= 0 && from >= to) from = -1;
  }
  SetMarks(from, to);
  ShowNotice(ClipMarksText(LangID(), skin::ClockText(std::max<int64_t>(from, 0)),
                           skin::ClockText(to >= 0 ? to : m_pEngine->GetDuration())));
}

void CMainDlg::OnExport(bool chooseFolder) {
  if (!m_pEngine || !m_pEngine->IsOpen() || m_strCurFile.empty()) return;
  if (m_llMarkIn < 0 && m_llMarkOut < 0) {
    ShowNotice(ClipNoMarksText(LangID()));
    return;
  }
  if (IsExporting()) {
    ShowNotice(ClipBusyText(LangID()));
    return;
  }
  std::string folder = FolderOf(m_strCurFile);
  if (chooseFolder) {
    const QString chosen = Dialogs().ChooseFolder(window(), ClipFolderTitle(LangID()));
    if (chosen.isEmpty()) return;
    m_strLastClipFolder = chosen;
    folder = Bytes(chosen);
    if (!folder.ends_with('/')) folder += '/';
  }
  const int64_t from = std::max<int64_t>(m_llMarkIn, 0);
  const int64_t to = m_llMarkOut >= 0 ? m_llMarkOut : m_pEngine->GetDuration();
  std::optional<int64_t> camera;
  if (ICameraClock* clock = m_pEngine->CameraClock())
    if (const auto span = clock->GetSpan()) camera = span->firstMs + from;
  const QString name = panel::ClipFileName(ShownPath(m_strCurFile), from, camera);
  if (!m_pExport) {
    m_pClipListener = std::make_unique<ClipListener>(*this);
    m_pExport = std::make_unique<conv::CClipExport>(*m_pClipListener);
  }
  m_strClipName = name;
  m_strClipFolder = ShownPath(folder);
  if (!m_pExport->Start(m_strCurFile, folder + Bytes(name), from, to)) {
    ShowNotice(ClipBusyText(LangID()));
    return;
  }
  m_bExporting = true;
  m_noticeClock.invalidate();
  m_statusBar.ShowMessage(ClipProgressText(LangID(), name, 0), 0);
}

void CMainDlg::OnClipProgress(int64_t pos, int64_t max) {
  if (!IsExporting()) return;  // the result is on its way
  // A message the user has just been given (a snapshot's) stays a moment.
  if (m_noticeClock.isValid() && m_noticeClock.elapsed() < kNoticeMs) return;
  const int percent = max > 0 ? static_cast<int>(std::clamp<int64_t>(pos * 100 / max, 0, 100)) : 0;
  m_statusBar.ShowMessage(ClipProgressText(LangID(), m_strClipName, percent), 0);
}

void CMainDlg::OnClipFinished(const conv::ClipResult& result) {
  m_bExporting = false;
  const bool written = !result.path.empty() && (result.status == ConvertStatus::kConverted ||
                                                result.status == ConvertStatus::kCutShort);
  if (written) {
    m_strLastClip = ShownPath(result.path);
    // The name, whole: the folder is the recording's or the one just chosen,
    // and a path would be cut in the middle to fit.
    ShowNotice(ClipDoneText(LangID(), skin::ReadablePath(ShownPath(platform::BaseName(result.path))),
                            result.askedMs - result.startMs));
  } else {
    ShowNotice(ClipFailedText(LangID(), m_strClipFolder, result.status, result.detail));
  }
}

void CMainDlg::OnPlaybackEnded(intptr_t id) {
  // An end still queued from an engine that has been replaced since is not ours.
  if (!m_pEngine || m_pEngine->Id() != id) return;
  // The user sought back after the end was posted: the engine plays on.
  if (!m_pEngine->HasEnded()) return;
  int64_t endsAtMs = 0;
  const bool cut = m_pEngine->CutShort(endsAtMs);
  if (m_pEngine->IsOpen()) DeleteEngine();
  ResetToIdle();
  // Never a silent end: a recording cut while it played ends early, and the
  // user is told where it now ends.
  if (cut) m_statusBar.ShowMessage(CutShortText(LangID(), skin::ReadablePath(ShownPath(m_strCurFile)), endsAtMs), 0);
}

void CMainDlg::ResetToIdle() {
  m_statusBar.SetFileName(QString());
  m_ctrlWind.SetPlayButton(true);
  SetHasMedia(false);
  m_playWind.update();
}

// ---- keys ----------------------------------------------------------------

bool CMainDlg::eventFilter(QObject* watched, QEvent* event) {
  // The slider moves its thumb after this; the tick reads where it went.
  if (event->type() == QEvent::MouseMove && watched == &m_ctrlWind.m_progSeek) {
    if (!m_dragSeek.isActive()) m_dragSeek.start();
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr) return false;
  // Only keys of the main window or of the video while it fills the screen;
  // the about box, message boxes and file dialogs keep theirs.
  QWidget* top = widget->window();
  if (top != window() && !(m_playWind.m_bFullScreen && top == &m_playWind)) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  return OnKey(key->key(), key->modifiers());
}

bool CMainDlg::OnKey(int key, Qt::KeyboardModifiers modifiers) {
  const bool ctrl = modifiers & Qt::ControlModifier;
  if (ctrl) {
    if (key == Qt::Key_O) {
      skin::PostCommand(this, CCtrlWind::kCmdOpen);
      return true;
    }
    if (key == Qt::Key_Q) {
      emit QuitRequested();
      return true;
    }
    if (key == Qt::Key_G) {
      OnGoTo();
      return true;
    }
    if (key == Qt::Key_E) {
      OnExport(modifiers & Qt::ShiftModifier);
      return true;
    }
    return false;
  }
  switch (key) {
    case Qt::Key_Escape:
      // Never closes the player: Escape only leaves full screen.
      if (m_playWind.m_bFullScreen) m_playWind.SetFullScreen(false);
      return true;
    case Qt::Key_Space:
      skin::PostCommand(this, CCtrlWind::kCmdPlay);
      return true;
    case Qt::Key_Left:
      SeekBy(-panel::kKeySeekMs);
      return true;
    case Qt::Key_Right:
      SeekBy(panel::kKeySeekMs);
      return true;
    case Qt::Key_Up:
      StepVolume(panel::kKeyVolumeStep);
      return true;
    case Qt::Key_Down:
      StepVolume(-panel::kKeyVolumeStep);
      return true;
    case Qt::Key_M:
      skin::PostCommand(this, CCtrlWind::kCmdVolume);
      return true;
    case Qt::Key_F:
      skin::PostCommand(this, kCmdFullScreen);
      return true;
    case Qt::Key_S:
      skin::PostCommand(this, kCmdSnapshot);
      return true;
    case Qt::Key_Period:
      skin::PostCommand(this, CCtrlWind::kCmdFrame);
      return true;
    case Qt::Key_Comma:
      // Held down, the key repeats: each step waits for the picture before to land.
      if (m_pEngine && m_pEngine->IsOpen()) (void)m_pEngine->StepBack();
      return true;
    case Qt::Key_0:
      m_playWind.ResetZoom();
      return true;
    case Qt::Key_I:
      OnMark(true);
      return true;
    case Qt::Key_O:
      OnMark(false);
      return true;
    case Qt::Key_BracketLeft:
      OnSpeed(panel::SlowerKey(m_nSpeed));
      return true;
    case Qt::Key_BracketRight:
      OnSpeed(panel::FasterKey(m_nSpeed));
      return true;
    default:
      return false;
  }
}

void CMainDlg::OnDragTick() {
  skin::CMProgress& seek = m_ctrlWind.m_progSeek;
  int pos = 0;
  {
    platform::Guard g(seek.m_lock);
    if (!seek.m_bDragging) return;
    pos = seek.m_nPos;
  }
  if (!m_pEngine || !m_pEngine->IsOpen() || pos == m_llDragSought) return;
  // Only the latest place is wanted: one the engine has not taken yet is replaced.
  m_llDragSought = pos;
  m_llWantedSeek = pos;
  m_nSeekRetries = 0;
  RetrySeek();
}

void CMainDlg::SeekBy(int64_t delta) {
  if (!m_pEngine || !m_pEngine->IsOpen()) return;
  int64_t from = m_pEngine->GetPosition();
  if (m_llWantedSeek >= 0) {
    from = m_llWantedSeek;
  } else if (m_llLastKeySeek >= 0 && m_lastKeySeekClock.elapsed() < kKeySeekMemoryMs) {
    from = m_llLastKeySeek;
  }
  SeekTo(panel::KeySeekTarget(from, delta, m_pEngine->GetDuration()));
}

void CMainDlg::SeekTo(int64_t target) {
  m_ctrlWind.m_progSeek.SetPos(static_cast<int>(target));
  m_ctrlWind.m_progSeek.Invalidate();
  m_llWantedSeek = target;
  m_nSeekRetries = 0;
  RetrySeek();
}

void CMainDlg::OnGoTo() {
  if (!m_pEngine || !m_pEngine->IsOpen()) return;
  m_services.showGoTo(window(), LangID(), [this](const QString& text) { return GoToTime(text); });
}

QString CMainDlg::GoToTime(const QString& text) {
  const wintext::GoToTexts texts = wintext::GoTo(LangID());
  // The file may have ended while the dialog was open.
  if (!m_pEngine || !m_pEngine->IsOpen()) return texts.notHeld.arg(text.trimmed(), QString());
  const gototime::Target target = gototime::Resolve(text, m_pEngine->GetDuration(), m_pEngine->CameraClock());
  switch (target.result) {
    case gototime::Target::Result::kOk:
      SeekTo(target.positionMs);
      return QString();
    case gototime::Target::Result::kNotHeld:
      return texts.notHeld.arg(text.trimmed(), target.heldSpan);
    default:
      return texts.notATime.arg(text.trimmed());
  }
}

void CMainDlg::RetrySeek() {
  if (m_llWantedSeek < 0 || !m_pEngine || !m_pEngine->IsOpen()) {
    m_llWantedSeek = -1;
    return;
  }
  if (m_pEngine->Seek(m_llWantedSeek)) {
    m_llLastKeySeek = m_llWantedSeek;
    m_lastKeySeekClock.start();
    m_llWantedSeek = -1;
    return;
  }
  if (++m_nSeekRetries > kSeekRetries) {
    m_llWantedSeek = -1;
    return;
  }
  m_seekRetry.start();
}

void CMainDlg::StepVolume(int delta) {
  // A key that turns the volume also ends a mute.
  if (m_ctrlWind.m_btnVolume.m_nCurImage == 1) SetMute(false);
  const int volume = panel::StepVolume(m_ctrlWind.GetVolume(), delta);
  m_ctrlWind.SetVolume(volume);
  m_services.setMasterVolume(static_cast<uint32_t>(volume));
}

// ---- notifications from the engine ---------------------------------------

void CMainDlg::PostCommand(unsigned nCommand, intptr_t lParam) {
  skin::PostMessage(this, skin::WM_COMMAND, static_cast<int>(nCommand), lParam);
}

void CMainDlg::PostMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam) {
  skin::PostMessage(this, nMessage, static_cast<int>(wParam), lParam);
}

// ---- polling -------------------------------------------------------------

unsigned CMainDlg::PollThread() {
  while (m_bPolling) {
    Poll();
    m_hPollStop.Wait(kPollIntervalMs);
  }
  return 0;
}

void CMainDlg::Poll() {
  int64_t duration = 0;
  int64_t position = 0;
  bool open = false;
  bool estimated = false;
  int indexWait = -1;
  QString cameraTime;
  {
    platform::Guard g(m_csEngine);
    if (m_pEngine && m_pEngine->IsOpen()) {
      open = true;
      if (m_pEngine->IsRunning()) {
        duration = m_pEngine->GetDuration();
        estimated = m_pEngine->IsDurationEstimated();
        position = m_pEngine->GetPosition();
        if (int percent = 0; m_pEngine->IndexWaitPercent(percent)) indexWait = percent;
        if (int64_t cameraMs = 0; m_pEngine->ShownCameraTime(cameraMs)) cameraTime = panel::CameraTimeText(cameraMs);
      }
    }
  }
  // The slider belongs to the UI thread, which alone knows whether the user is dragging it.
  QMetaObject::invokeMethod(
      this,
      [this, open, duration, position, estimated, indexWait, cameraTime] {
        ShowPlayback(open, duration, position);
        m_ctrlWind.m_bTotalEstimated = open && estimated;
        ShowIndexWait(indexWait);
        m_statusBar.SetTimeText(cameraTime);
      },
      Qt::QueuedConnection);
}

void CMainDlg::ShowIndexWait(int percent) {
  if (percent >= 0) {
    m_statusBar.ShowMessage(IndexingText(LangID(), percent), 0);
    m_bIndexWaitShown = true;
  } else if (m_bIndexWaitShown) {
    // The file's line again, with the speed it was shown with.
    m_statusBar.SetSpeedLabel(m_statusBar.m_nSpeed);
    m_bIndexWaitShown = false;
  }
}

void CMainDlg::ShowPlayback(bool open, int64_t duration, int64_t position) {
  skin::CMProgress& seek = m_ctrlWind.m_progSeek;
  {
    platform::Guard g(seek.m_lock);
    if (open) {
      if (duration > 0 && duration <= panel::kMaxSliderDuration) seek.m_nRange = static_cast<int>(duration);
      // A drag in progress keeps the user's position: the release seeks to it.
      // So does a release whose command waits in the queue behind this report.
      if (seek.m_nRange != 0 && seek.m_nRange >= position && !seek.m_bDragging && !seek.m_bChosen &&
          m_llWantedSeek < 0)
        seek.m_nPos = static_cast<int>(position);
    } else if (seek.m_nRange != 0) {
      seek.m_nPos = 0;
    }
  }
  seek.update();
}
