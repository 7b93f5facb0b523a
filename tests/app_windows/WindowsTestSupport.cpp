#include "WindowsTestSupport.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <memory>

#include "player/lang/LangConfig.h"
#include "skin/Assets.h"

namespace wintest {
namespace {

// Chosen before the application object is made (the shared test support makes
// it when the tests start): the offscreen platform with two screens and
// windows without frame margins, so a window's geometry is what it covers.
[[maybe_unused]] const bool g_twoScreens = [] {
  const QString path = QDir::temp().filePath(QStringLiteral("app_windows_screens_%1.json").arg(getpid()));
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    file.write(R"({"windowFrameMargins": false, "screens": [
      {"name": "left", "x": 0, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96, "dpr": 1},
      {"name": "right", "x": 1600, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(path));
  }
  return true;
}();

}  // namespace

const CLangConfig& English() {
  static const std::unique_ptr<CLangConfig> lang = [] {
    auto l = std::make_unique<CLangConfig>(MV_BIN_DIR "/langconfig", CLangConfig::kEnglish);
    l->LoadLanguage(CLangConfig::kEnglish);
    return l;
  }();
  return *lang;
}

void UseShippedPictures() { skin::SetAssetRoot(QStringLiteral(MV_BIN_DIR)); }

namespace {
QString Take(std::deque<QString>& answers) {
  if (answers.empty()) return QString();
  QString answer = answers.front();
  answers.pop_front();
  return answer;
}
}  // namespace

QString ScriptedDialogs::ChooseFolder(QWidget*, const QString& title) {
  folderTitles.append(title);
  return Take(folders);
}

QString ScriptedDialogs::ChooseOpenFile(QWidget*, const QString& filter) {
  filters.append(filter);
  return Take(openFiles);
}

std::optional<QStringList> ScriptedDialogs::ChooseFiles(QWidget*, const QString&, const QString&) {
  return std::nullopt;
}

void ScriptedDialogs::MessageBox(QWidget*, const QString& text) { messages.append(text); }

}  // namespace wintest
