/*
 * Turns a language id into ready-made window texts. Pick reduces the id to a Lang, and RefusedDrop
 * and GoTo use its number as the row of their tables, so the rows must stay in the enum's order:
 * English, Chinese, Russian.
 */
#include "player/app/windows/WindowText.h"

namespace wintext {

// Only the low byte counts: 0x0409 gives 0x09 and falls to English, while 0x0804 and 0x0404 both
// give Chinese.
Lang Pick(int nLangID) {
  switch (nLangID & 0xFF) {
    case 0x04: return Lang::kChinese;
    case 0x19: return Lang::kRussian;
    default: return Lang::kEnglish;
  }
}

QString RefusedDrop(int nLangID, const QString& path) {
  static const char* const kText[] = {
      "Only AVI and MP4 files can be dropped here.\n%1",
      "此处只能拖入 AVI 和 MP4 文件。\n%1",
      "Сюда можно перетащить только файлы AVI и MP4.\n%1",
  };
  return QString::fromUtf8(kText[static_cast<int>(Pick(nLangID))]).arg(path);
}

GoToTexts GoTo(int nLangID) {
  struct Raw {
    const char* title;
    const char* prompt;
    const char* ok;
    const char* cancel;
    const char* notHeld;
    const char* notATime;
  };
  static const Raw kTexts[] = {
      {"Go to time",
       "Camera time of day (14:32:05), or time from the start (+41:17 or 41:17):",
       "Go", "Cancel",
       "%1 is not in this file (it holds %2).",
       "\"%1\" is not a time. Type 14:32:05, 41:17 or +41:17."},
      {"转到时间",
       "摄像机时间（14:32:05），或从开头算起的时间（+41:17 或 41:17）：",
       "转到", "取消",
       "此文件中没有 %1（它包含 %2）。",
       "“%1”不是时间。请输入 14:32:05、41:17 或 +41:17。"},
      {"Перейти ко времени",
       "Время камеры (14:32:05) или время от начала (+41:17 или 41:17):",
       "Перейти", "Отмена",
       "Времени %1 в этом файле нет (в нём %2).",
       "«%1» — не время. Введите 14:32:05, 41:17 или +41:17."},
  };
  const Raw& r = kTexts[static_cast<int>(Pick(nLangID))];
  // The values follow the member order of GoToTexts; notHeld and notATime keep their %1 and %2 for
  // the caller to fill in.
  return {QString::fromUtf8(r.title),   QString::fromUtf8(r.prompt),   QString::fromUtf8(r.ok),
          QString::fromUtf8(r.cancel),  QString::fromUtf8(r.notHeld),  QString::fromUtf8(r.notATime)};
}

}  // namespace wintext
