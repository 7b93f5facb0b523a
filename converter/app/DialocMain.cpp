#include "converter/app/DialocMain.h"

#include <QFontMetrics>
#include <QMetaObject>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "converter/app/TrelkinText.h"
#include "skin/DialogUnits.h"
#include "skin/Fonts.h"
#include "skin/PathText.h"

namespace {

// Every button of the panel: picture only, white face, dark slate under the pointer.
constexpr QRgb kButtonColors[9] = {0xFFFFFFFF, 0xFFA9A9A9, 0xFF000000, 0xFF3B4B5D, 0xFFC0C0C0,
                                   0xFF000000, 0xFFFFE4E1, 0xFFF08080, 0xFF000000};
constexpr int kTipDelayMs = 800;
const QColor kPanelColor(240, 240, 240);

// The look of the system's standard progress bar: a sunken light trough with a
// solid green fill and no text.
const char* const kProgressStyle =
    "QProgressBar { border: 1px solid #bcbcbc; border-radius: 0px; background: #e6e6e6; }"
    "QProgressBar::chunk { background: #06b025; margin: 0px; }";

int ClampToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, INT_MAX)); }

// A standard progress bar clamps a position outside its range where Qt's
// ignores it, and shows an empty range as empty where Qt's shows a busy bar.
void SetBarRange(QProgressBar& bar, int max) {
  bar.setRange(0, std::max(max, 1));
  bar.setValue(0);
}

void SetBarPos(QProgressBar& bar, int pos) { bar.setValue(std::clamp(pos, bar.minimum(), bar.maximum())); }

// The file chooser's filter. Cameras name their recordings ".avi"; the
// desktop's chooser matches it in any case.
const char* const kRecordingFilter = "Video files (*.avi);;All Files (*)";

// A batch's list of failures stays readable: the rest are counted.
constexpr size_t kFailuresListed = 20;

// The height of one line of text in font, whichever of its families draws it:
// a Chinese file name in a Latin window is drawn by the Chinese face, whose
// lines are taller than the Latin face's.
int LineHeight(const QFont& font) {
  int height = QFontMetrics(font).height();
  QStringList families = font.families();
  families << QStringLiteral("Noto Sans CJK SC");
  for (const QString& family : families) {
    QFont face = font;
    face.setFamilies({family});
    height = std::max(height, QFontMetrics(face).height());
  }
  return height;
}

// The file name of a path in the file system's bytes, for showing.
QString ShownName(const std::string& path) {
  return skin::ReadablePath(skin::PathFromBytes(CConvertBatch::GetFileName(path)));
}

// Why a file is in the list of failures, in the window's language. The
// system's own words follow where they say more than the text can.
QString Reason(const BatchFileReport& r) {
  int text = kTextConvertError;
  bool withDetail = false;
  switch (r.status) {
    case ConvertStatus::kNotRecording: text = kTextInvalidRecords; break;
    case ConvertStatus::kCutShort: text = kTextCutShort; break;
    case ConvertStatus::kStopped: text = kTextStoppedEarly; break;
    case ConvertStatus::kBadPath:
    case ConvertStatus::kCannotRead: text = kTextCannotRead; withDetail = true; break;
    case ConvertStatus::kNoVideo: text = kTextNoPicture; break;
    case ConvertStatus::kAudioSetup: text = kTextSoundSetup; break;
    case ConvertStatus::kCreateOutput: text = kTextCannotCreate; withDetail = true; break;
    case ConvertStatus::kOutputReadOnly: text = kTextReadOnlyOutput; break;
    case ConvertStatus::kSameFile: text = kTextOwnInput; break;
    case ConvertStatus::kNotMp4: text = kTextNotMp4Name; break;
    case ConvertStatus::kWriteFailed:
    case ConvertStatus::kOutsideRecording: text = kTextConvertError; withDetail = true; break;
    case ConvertStatus::kNone:
    case ConvertStatus::kAlreadyConverted:
    case ConvertStatus::kConverted: break;
  }
  QString reason = TrelkinText(text);
  if (withDetail && !r.strDetail.empty()) reason += QStringLiteral(" (%1)").arg(QString::fromStdString(r.strDetail));
  return reason;
}

// A disabled button takes no pointer input at all, as on the system the looks
// come from: it never shows the hover look or its tooltip, and one disabled
// under the pointer (start, once clicked) drops its hover look at once.
void EnableButton(skin::CButtonUI& button, bool enable) {
  button.setEnabled(enable);
  button.setAttribute(Qt::WA_TransparentForMouseEvents, !enable);
  if (!enable && button.m_bHover) {
    button.m_bHover = 0;
    button.m_bArmTrack = 1;
    button.update();
  }
}

}  // namespace

CDialocMain::CDialocMain(QWidget* parent)
    : QWidget(parent),
      m_progFile(this),
      m_progTotal(this),
      m_btnFiles(this, skin::CButtonUI::Variant::Converter),
      m_btnFolder(this, skin::CButtonUI::Variant::Converter),
      m_btnStart(this, skin::CButtonUI::Variant::Converter),
      m_btnStop(this, skin::CButtonUI::Variant::Converter),
      m_lblCurrent(this),
      m_lblTotal(this) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedSize(skin::DuToPxX(kTemplateWidthDu), skin::DuToPxY(kTemplateHeightDu));
  // The template's font: the 8-point dialog font. Chinese glyphs come from the
  // simplified-Chinese face: the traditional and Japanese forms differ.
  QFont font = skin::SkinFont(QStringLiteral("MS Shell Dlg"), 8);
  font.setFamilies({QStringLiteral("MS Shell Dlg"), QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("sans-serif")});
  setFont(font);

  struct Place {
    QWidget* w;
    int x, y, cx, cy;
  };
  const Place places[] = {
      {&m_progFile, 24, 43, 329, 14},  {&m_progTotal, 24, 94, 329, 14}, {&m_btnFiles, 63, 132, 59, 25},
      {&m_btnFolder, 121, 132, 59, 25}, {&m_btnStart, 179, 132, 59, 25}, {&m_btnStop, 237, 132, 59, 25},
      {&m_lblCurrent, 24, 26, 328, 8},  {&m_lblTotal, 24, 80, 327, 8},
  };
  for (const Place& p : places) p.w->setGeometry(skin::DuRect(p.x, p.y, p.cx, p.cy));

  for (QProgressBar* bar : {&m_progFile, &m_progTotal}) {
    bar->setTextVisible(false);
    bar->setStyleSheet(QString::fromLatin1(kProgressStyle));
    SetBarRange(*bar, 100);
  }
  for (QLabel* label : {&m_lblCurrent, &m_lblTotal}) {
    // Drawn straight onto the panel's grey, clipped at the label's width like static text.
    label->setAutoFillBackground(false);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(pal);
  }
  // Template texts, until the language's are set.
  m_lblCurrent.setText(QStringLiteral("当前进度"));
  m_lblTotal.setText(QStringLiteral("总进度"));

  for (skin::CButtonUI* b : {&m_btnFiles, &m_btnFolder, &m_btnStart, &m_btnStop}) {
    // No default button: Enter must not start or stop a batch by surprise.
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setFocusPolicy(Qt::TabFocus);
  }
  connect(&m_btnFiles, &QPushButton::clicked, this, &CDialocMain::OnSelectFiles);
  connect(&m_btnFolder, &QPushButton::clicked, this, &CDialocMain::OnSelectFolder);
  connect(&m_btnStart, &QPushButton::clicked, this, &CDialocMain::OnStart);
  connect(&m_btnStop, &QPushButton::clicked, this, &CDialocMain::OnStop);
}

CDialocMain::~CDialocMain() { m_batch.OnDestroy(); }

void CDialocMain::OnInitDialog() {
  const struct {
    skin::CButtonUI* button;
    int picture;
  } buttons[] = {{&m_btnFolder, 132}, {&m_btnFiles, 131}, {&m_btnStart, 133}, {&m_btnStop, 134}};
  for (const auto& b : buttons) {
    b.button->m_nStyle = skin::CButtonUI::kImageOnly;
    if (b.button->m_pImage.isNull()) b.button->LoadImageFromResource(b.picture);
    b.button->SetColors(kButtonColors);
  }
  EnableButton(m_btnStart, false);
  EnableButton(m_btnStop, false);

  m_strSelectFiles = TrelkinText(kTextSelectFiles);
  m_strSelectFolder = TrelkinText(kTextSelectFolder);
  m_strStart = TrelkinText(kTextStart);
  m_strStop = TrelkinText(kTextStop);
  m_strCurLabel = TrelkinText(kTextCurrentProgress);
  m_strTotalLabel = TrelkinText(kTextTotalProgress);
  m_strCaption = TrelkinText(kTextCaption);
  m_strStopping = TrelkinText(kTextStopping);
  m_batch.SetLabelTexts(m_strCurLabel.toStdString(), m_strTotalLabel.toStdString());

  const struct {
    skin::CToolTip* tip;
    QWidget* tool;
    const QString* text;
  } tips[] = {{&m_tipFiles, &m_btnFiles, &m_strSelectFiles},
              {&m_tipFolder, &m_btnFolder, &m_strSelectFolder},
              {&m_tipStart, &m_btnStart, &m_strStart},
              {&m_tipStop, &m_btnStop, &m_strStop}};
  for (const auto& t : tips) {
    t.tip->Create(t.tool);
    t.tip->SetText(*t.text);
    t.tip->SetDelayTime(kTipDelayMs);
  }

  m_lblCurrent.setText(m_strCurLabel);
  m_lblTotal.setText(m_strTotalLabel);
  if (g_nLanguage == kLangChinese) {
    // Chinese strokes merge below 12 pixels (9 points), the size Chinese systems draw dialogs in.
    QFont font = this->font();
    font.setPixelSize(12);
    m_lblCurrent.setFont(font);
    m_lblTotal.setFont(font);
  }
  // A line of a fallback face can be taller than the template's 8 units; the
  // labels grow downwards into the free space above their bars rather than
  // cut the file name's lower half off.
  for (QLabel* label : {&m_lblCurrent, &m_lblTotal}) {
    const int line = LineHeight(label->font());
    if (label->height() < line) label->resize(label->width(), line);
  }
}

QWidget* CDialocMain::GetDlgItem(int id) const {
  switch (id) {
    case IDC_PROGRESS_FILE: return const_cast<QProgressBar*>(&m_progFile);
    case IDC_PROGRESS_TOTAL: return const_cast<QProgressBar*>(&m_progTotal);
    case IDC_SELECT_FILES: return const_cast<skin::CButtonUI*>(&m_btnFiles);
    case IDC_START: return const_cast<skin::CButtonUI*>(&m_btnStart);
    case IDC_STOP: return const_cast<skin::CButtonUI*>(&m_btnStop);
    case IDC_LABEL_CURRENT: return const_cast<QLabel*>(&m_lblCurrent);
    case IDC_LABEL_TOTAL: return const_cast<QLabel*>(&m_lblTotal);
    case IDC_SELECT_FOLDER: return const_cast<skin::CButtonUI*>(&m_btnFolder);
    default: return nullptr;
  }
}

void CDialocMain::OnSelectFiles() {
  const std::optional<QStringList> files =
      m_pDialogs->ChooseFiles(this, m_strSelectFiles.trimmed(), QString::fromLatin1(kRecordingFilter));
  if (!files) return;
  std::vector<std::string> paths;
  paths.reserve(static_cast<size_t>(files->size()));
  // The file system's own bytes for each name, not its UTF-8 spelling: a
  // name that is not UTF-8 must reach open() as it is.
  for (const QString& f : *files) paths.push_back(skin::PathToBytes(f));
  if (!m_batch.SetFiles(std::move(paths))) return;
  // A new choice starts afresh: nothing of the last batch is left showing.
  m_failures.clear();
  m_strCurrentName.clear();
  ShowCurrent();
  SetBarRange(m_progFile, 100);
  SetBarRange(m_progTotal, 100);
}

void CDialocMain::OnSelectFolder() {
  const QString folder = m_pDialogs->ChooseFolder(this, m_strSelectFolder.trimmed());
  // Cancel keeps the folder chosen before: outputs never land in whatever
  // the current directory happens to be.
  if (folder.isEmpty()) return;
  m_batch.SetOutDir(skin::PathToBytes(folder));
}

void CDialocMain::OnStart() {
  m_failures.clear();
  m_bStopping = false;
  m_batch.OnStart();
}

void CDialocMain::OnStop() {
  if (!m_batch.IsBusy()) return;
  m_batch.OnStop();
  m_bStopping = true;
  ShowCurrent();
}

void CDialocMain::ShowCurrent() {
  const QString& tail = m_bStopping ? m_strStopping : QString();
  QString name = m_strCurrentName;
  if (!name.isEmpty()) {
    const QFontMetrics fm(m_lblCurrent.font());
    const int room = m_lblCurrent.width() - fm.horizontalAdvance(m_strCurLabel) - fm.horizontalAdvance(tail);
    name = fm.elidedText(name, Qt::ElideMiddle, std::max(room, 8 * fm.averageCharWidth()));
  }
  m_lblCurrent.setText(m_strCurLabel + name + tail);
}

QString CDialocMain::FailureText(const BatchSummary& summary) const {
  if (summary.bRefused && summary.nCount > CConvertBatch::kMaxFiles)
    return TrelkinText(kTextTooManyFiles).arg(summary.nCount);
  if (m_failures.empty()) return {};
  QStringList lines{TrelkinText(kTextNotAllConverted), QString()};
  for (size_t i = 0; i < std::min(m_failures.size(), kFailuresListed); ++i)
    lines << ShownName(m_failures[i].strSource) + QStringLiteral(": ") + Reason(m_failures[i]);
  if (m_failures.size() > kFailuresListed)
    lines << TrelkinText(kTextMoreFiles).arg(m_failures.size() - kFailuresListed);
  return lines.join(QLatin1Char('\n'));
}

bool CDialocMain::RequestClose() {
  if (!m_batch.IsBusy() && !m_bClosePending) {
    m_batch.OnDestroy();
    return true;
  }
  if (m_bClosePending) {
    // Asked again while the current file is being finished: stop it now too;
    // its MP4 is closed properly with what was converted.
    m_batch.Abort();
    return false;
  }
  m_bClosePending = true;
  OnStop();
  return false;
}

void CDialocMain::OnBatchEnded(const BatchSummary& summary) {
  m_bStopping = false;
  ShowCurrent();
  if (m_bClosePending) {
    // The worker is past its last report; joining it takes no time.
    m_batch.OnDestroy();
    m_bClosePending = false;
    emit CloseReady();
    return;
  }
  // A batch that leaves files unconverted says which and why: the bars alone
  // would show it as done.
  const QString failures = FailureText(summary);
  if (!failures.isEmpty()) m_pDialogs->MessageBox(this, failures);
}

void CDialocMain::paintEvent(QPaintEvent* event) {
  (void)event;
  QPainter painter(this);
  painter.fillRect(rect(), kPanelColor);
}

template <class F>
void CDialocMain::Queue(F f) {
  // Queued with the panel as context: Qt drops the call if the panel is gone,
  // and the worker never waits for the UI thread (which may be waiting for it).
  QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

void CDialocMain::SetFileRange(int64_t llMax) {
  const int max = ClampToInt(llMax);
  Queue([this, max] { SetBarRange(m_progFile, max); });
}

void CDialocMain::SetFilePos(int64_t llPos) {
  const int pos = ClampToInt(llPos);
  Queue([this, pos] { SetBarPos(m_progFile, pos); });
}

void CDialocMain::SetTotalRange(int nMax) {
  Queue([this, nMax] { SetBarRange(m_progTotal, nMax); });
}

void CDialocMain::SetTotalPos(int nPos) {
  Queue([this, nPos] { SetBarPos(m_progTotal, nPos); });
}

void CDialocMain::SetCurrentLabel(const std::string& text) {
  // The file name's bytes as a person reads them (a byte that is not UTF-8 shows as U+FFFD).
  Queue([this, t = skin::ReadablePath(skin::PathFromBytes(text))] {
    m_strCurrentName = t.startsWith(m_strCurLabel) ? t.mid(m_strCurLabel.size()) : t;
    ShowCurrent();
  });
}

void CDialocMain::SetTotalLabel(const std::string& text) {
  Queue([this, t = QString::fromStdString(text)] { m_lblTotal.setText(t); });
}

void CDialocMain::SetButtons(const BatchButtons& b) {
  Queue([this, b] {
    EnableButton(m_btnFiles, b.bSelectFiles);
    EnableButton(m_btnFolder, b.bSelectFolder);
    EnableButton(m_btnStart, b.bStart);
    EnableButton(m_btnStop, b.bStop);
  });
}

void CDialocMain::FileStarted(int nIndex, int nCount, const std::string& src, const std::string& dst) {
  (void)nIndex, (void)nCount, (void)src, (void)dst;
  // Empty until this file's own progress comes: a file that fails at once
  // must not show the last one's full bar.
  Queue([this] { SetBarPos(m_progFile, 0); });
}

void CDialocMain::FileFinished(const BatchFileReport& report) {
  if (report.status == ConvertStatus::kConverted) return;
  Queue([this, report] { m_failures.push_back(report); });
}

void CDialocMain::BatchFinished(const BatchSummary& summary) {
  Queue([this, summary] { OnBatchEnded(summary); });
}
