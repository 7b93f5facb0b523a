#include "player/app/windows/ListWind.h"

#include <QFont>
#include <QPainter>
#include <QResizeEvent>

#include <dirent.h>
#include <sys/stat.h>

#include <limits>
#include <string>

#include "player/lang/LangConfig.h"
#include "skin/PathText.h"
#include "skin/Fonts.h"
#include "skin/Geometry.h"

namespace {

const QColor kCaption(0, 22, 30);
const QColor kBody(38, 48, 53);
// Russian titles are longer: a smaller font keeps them in the band.
constexpr int kRussian = 0x0419;

// A row's text: the name as a person reads it, its middle left out when the
// list view would refuse it, so the start (camera, date) and the extension show.
QString RowText(const QString& name) {
  const QString readable = skin::ReadablePath(name);
  constexpr int kKeep = skin::CMListView::kMaxTextLength - 1;
  if (readable.size() <= kKeep) return readable;
  constexpr int kTail = 40;
  return readable.left(kKeep - kTail - 1) + QChar(u'\u2026') + readable.right(kTail);
}

}  // namespace

CListWind::CListWind(QWidget* parent)
    : CDialogEx(parent), m_btnAdd(this), m_btnClear(this), m_listView(this) {
  for (QWidget* w : std::initializer_list<QWidget*>{&m_btnAdd, &m_btnClear, &m_listView}) {
    w->setGeometry(QRect());
    w->hide();
  }
  // A camera's folder holds a file an hour for weeks: every one is listed.
  m_listView.m_nMaxItems = std::numeric_limits<int>::max();
}

void CListWind::OnInitDialog() {
  if (Text(LangText::kAddTip).isEmpty() || Text(LangText::kClearTip).isEmpty())
    Dialogs().MessageBox(this, QString::fromLatin1(kLanguageFailed));

  m_btnAdd.SetButtonImage(QStringLiteral("images/add.png"));
  m_btnAdd.m_nCmdId = kCmdAdd;
  m_btnAdd.setGeometry(m_rcAdd);
  m_btnAdd.show();
  m_btnAdd.SetTipText(Text(LangText::kAddTip));

  m_btnClear.SetButtonImage(QStringLiteral("images/delete.png"));
  m_btnClear.m_nCmdId = kCmdClear;
  m_btnClear.setGeometry(m_rcClear);
  m_btnClear.show();
  m_btnClear.SetTipText(Text(LangText::kClearTip));

  m_listView.m_nCmdId = kCmdChoose;
  m_listView.setGeometry(m_rcList);
  m_listView.show();
}

void CListWind::PreTranslateMessage(skin::Message& msg) {
  if (msg.message != skin::WM_COMMAND) return;
  switch (msg.wParam) {
    case kCmdAdd:
      msg.wParam = 0;
      BrowseFolder();
      break;
    case kCmdClear:
      msg.wParam = 0;
      ClearList();
      break;
    case kCmdChoose: {
      msg.wParam = 0;
      // Without a valid selection there is nothing to play: the panel is not told.
      QString shown;
      const int row = m_listView.m_nSel;
      if (!m_listView.m_bSelValid || !m_listView.GetSelectedText(shown) || row >= m_names.size()) break;
      m_strItemName = m_names.at(row);
      skin::PostMessage(parentWidget(), skin::WM_COMMAND, kCmdChoose, 0);
      break;
    }
    default:
      break;
  }
}

void CListWind::ClearList() {
  m_listView.RemoveAllItems();
  m_names.clear();
}

bool CListWind::IsListedName(const QString& name) {
  // Everything after the last dot, compared exactly: a.Avi is not taken, but
  // "front door 08.00.avi" is, as cameras and people name their files.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString ext = dot < 0 ? name : name.mid(dot + 1);
  return ext == QLatin1String("AVI") || ext == QLatin1String("avi") || ext == QLatin1String("MP4") ||
         ext == QLatin1String("mp4");
}

bool CListWind::IsOpenablePath(const QString& path) {
  const QString tail = path.right(3);
  return path.size() >= 3 &&
         (tail == QLatin1String("avi") || tail == QLatin1String("AVI") || tail == QLatin1String("mp4") ||
          tail == QLatin1String("MP4") || tail == QLatin1String("mkv") || tail == QLatin1String("MKV"));
}

void CListWind::BrowseFolder() {
  // Emptied before the question, so a cancelled browse leaves an empty list.
  ClearList();
  m_strFolder.clear();
  QString folder = Dialogs().ChooseFolder(this, Text(LangText::kBrowseFolderTitle));
  if (folder.isEmpty()) return;
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  m_strFolder = folder;
  m_nLastSource = 0;

  // Read with the system's own calls, in the order the file system gives:
  // Qt's listing leaves out names that are not UTF-8.
  const std::string bytes = skin::PathToBytes(folder);
  if (DIR* dir = ::opendir(bytes.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      if (::stat((bytes + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      const QString path = skin::PathFromBytes(name);
      if (IsListedName(path) && m_listView.AddItem(RowText(path))) m_names.append(path);
    }
    ::closedir(dir);
  }
  m_listView.update();
}

bool CListWind::OpenFileDialog(QString& path) {
  // Filters here match case-sensitively, unlike the ones the dialog was made
  // for: the upper-case names cameras write are listed too.
  const QString chosen = Dialogs().ChooseOpenFile(this, QString::fromLatin1(kOpenFilter));
  if (chosen.isEmpty() || !IsOpenablePath(chosen)) return false;
  const qsizetype slash = chosen.lastIndexOf(QLatin1Char('/'));
  m_strFileFolder = chosen.left(slash + 1);
  m_strItemName = chosen.mid(slash + 1);
  m_nLastSource = 1;
  path = chosen;
  return true;
}

bool CListWind::GetItemPath(QString& path) {
  if (m_strFolder.isEmpty() || m_strItemName.isEmpty()) return false;
  path = m_strFolder + m_strItemName;
  return true;
}

bool CListWind::GetSnapshotFolder(QString& folder) {
  if (m_nLastSource == 0 && !m_strFolder.isEmpty()) {
    folder = m_strFolder;
    return true;
  }
  if (m_nLastSource == 1 && !m_strFileFolder.isEmpty()) {
    folder = m_strFileFolder;
    return true;
  }
  return false;
}

void CListWind::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int L = 0, T = 0, R = width(), B = height();
  m_rcClear = skin::Rc(R - 30, T + 9, R - 8, T + 31);
  m_rcAdd = skin::Rc(R - 60, T + 9, R - 38, T + 31);
  m_rcList = skin::Rc(L + 1, T + 40, R - 1, B - 2);
  m_btnClear.setGeometry(m_rcClear);
  m_btnAdd.setGeometry(m_rcAdd);
  m_listView.setGeometry(m_rcList);
}

void CListWind::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect band(0, 0, width(), kCaptionHeight);
  p.fillRect(band, kCaption);
  p.fillRect(QRect(0, kCaptionHeight, width(), std::max(0, height() - kCaptionHeight)), kBody);

  const QString title = Text(LangText::kPlaylistCaption);
  if (title.isEmpty()) return;
  // A character cell 17 pixels high (13 for Russian): the em is about 7/8 of it.
  QFont font = skin::SkinFont(QStringLiteral("Arial"), 10);
  font.setPixelSize(LangID() == kRussian ? 11 : 15);
  font.setWeight(QFont::Normal);
  p.setFont(font);
  p.setPen(Qt::white);
  // Moved in by 4 and down by 9, unclipped.
  p.drawText(band.adjusted(4, 9, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine,
             title);
}
