/*
 * Builds the player's messages in English, Chinese or Russian. The public functions reduce the
 * language id to a Lang, directly through Pick or by way of Tr, take the UTF-8 text for it and
 * fill its numbered places with names, times or percentages. The reasons and the key list sit in
 * kTexts, while the other messages carry their three versions where they are used. Nothing is
 * remembered between calls, so they need no order. Failed snapshots and clips are sorted by errno
 * value into read-only, disk full and the rest; a clip's failure comes as words, which ErrorNamed
 * first turns back into such a value.
 */
#include "player/app/program/PlayerText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>


namespace {

// The values are indexes into kTexts and into the kText arrays further down, so the order English,
// Chinese, Russian has to be the same in all of them.
enum Lang { kEnglish, kChinese, kRussian };

// Looks at the low byte only, so regional variants share one language: 0x0804 and 0x0404 both give
// 0x04, Chinese; 0x0419 gives 0x19, Russian; 0x0409 gives 0x09 and falls to English.
Lang Pick(int nLangID) {
  switch (nLangID & 0xFF) {
    case 0x04: return kChinese;
    case 0x19: return kRussian;
    default: return kEnglish;
  }
}

// One language's row of kTexts. A new reason or key has to be added to each row at the same
// position.
struct Texts {
  const char* cannotOpen;  // %1 the file's name, %2 the reason
  const char* reasons[10]; // in the order of OpenFailure
  // A tab parts the key from its action. Slots without a text are null: 18 lines are filled in,
  // the rest of the 20 stays empty and KeyListText passes over it.
  const char* keys[20];
};

// Key names stay as printed on the keys; only the actions are translated.
const Texts kTexts[] = {
    {"Cannot open %1: %2",
     {"the file does not exist", "it is a folder", "the file cannot be read (no permission or a read error)",
      "the file is in use by another program", "it is neither a camera recording nor a video file",
      "it holds no video", "its pictures or sound cannot be decoded",
      "the recording is damaged",
      "it is a playlist or a list that names other files or addresses, which are not opened", "it cannot be played"},
     {"Space\tplay / pause", "Left / Right\tback / forward 5 s", "Up / Down\tvolume up / down 5 %", "M\tmute",
      "F\tfull screen", "Esc\tleave full screen", "S\tsnapshot", ". / ,\tnext / previous frame", "[ / ]\tslower / faster",
      "Ctrl+O\topen a file", "Ctrl+G\tgo to a time (14:32:05, +41:17)", "Wheel\tzoom in / out at the pointer",
      "Drag\tmove the zoomed picture", "0 / middle button\twhole picture", "I / O\tmark the clip's start / end",
      "Ctrl+E\texport the clip beside the file", "Ctrl+Shift+E\texport the clip to a folder", "Ctrl+Q\tquit", nullptr}},
    {"无法打开 %1：%2",
     {"文件不存在", "这是一个文件夹", "无法读取文件（没有权限或读取错误）", "文件正被其他程序使用",
      "既不是摄像机录像也不是视频文件", "没有视频", "无法解码其画面或声音", "录像已损坏",
      "这是引用其他文件或网址的播放列表或文件列表，不会打开它们", "无法播放"},
     {"Space\t播放 / 暂停", "Left / Right\t后退 / 前进 5 秒", "Up / Down\t音量增大 / 减小 5%", "M\t静音",
      "F\t全屏", "Esc\t退出全屏", "S\t截图", ". / ,\t下一帧 / 上一帧", "[ / ]\t减速 / 加速", "Ctrl+O\t打开文件",
      "Ctrl+G\t转到时间（14:32:05、+41:17）", "滚轮\t在指针处放大 / 缩小", "拖动\t移动放大的画面",
      "0 / 鼠标中键\t完整画面", "I / O\t标记片段的开始 / 结束", "Ctrl+E\t将片段导出到文件旁",
      "Ctrl+Shift+E\t将片段导出到文件夹", "Ctrl+Q\t退出", nullptr}},
    {"Не удаётся открыть %1: %2",
     {"файл не существует", "это папка", "файл не читается (нет прав или ошибка чтения)",
      "файл занят другой программой", "это не запись камеры и не видеофайл", "в нём нет видео",
      "его изображение или звук не декодируются", "запись повреждена",
      "это список воспроизведения или файлов со ссылками на другие файлы или адреса, они не открываются",
      "его нельзя воспроизвести"},
     {"Пробел\tвоспроизведение / пауза", "Влево / Вправо\tназад / вперёд на 5 с",
      "Вверх / Вниз\tгромкость ± 5 %", "M\tбез звука", "F\tполный экран", "Esc\tвыход из полного экрана",
      "S\tснимок", ". / ,\tследующий / предыдущий кадр", "[ / ]\tмедленнее / быстрее", "Ctrl+O\tоткрыть файл",
      "Ctrl+G\tперейти ко времени (14:32:05, +41:17)", "Колесо\tувеличить / уменьшить у указателя",
      "Перетаскивание\tсдвинуть увеличенное изображение", "0 / средняя кнопка\tвсё изображение",
      "I / O\tначало / конец фрагмента", "Ctrl+E\tсохранить фрагмент рядом с файлом",
      "Ctrl+Shift+E\tсохранить фрагмент в папку", "Ctrl+Q\tвыход", nullptr}},
};

}  // namespace

QString OpenFailureText(int nLangID, const QString& path, OpenFailure why) {
  const Texts& t = kTexts[Pick(nLangID)];
  // The value is used as an index without a check, so OpenFailure has to stay within the ten
  // reasons and keep their order.
  const int reason = static_cast<int>(why);
  // Both values go in with one arg call: a path that itself contains "%2" is then not taken for
  // the place of the reason.
  return QString::fromUtf8(t.cannotOpen).arg(path, QString::fromUtf8(t.reasons[reason]));
}

QStringList KeyListText(int nLangID) {
  QStringList out;
  for (const char* line : kTexts[Pick(nLangID)].keys)
    if (line != nullptr) out << QString::fromUtf8(line);
  return out;
}

QString IndexingText(int nLangID, int percent) {
  static const char* const kText[] = {
      "Finding the time in the recording: %1 % of it read",
      "正在查找录像中的时间：已读取 %1 %",
      "Поиск времени в записи: прочитано %1 %",
  };
  // Only a % followed by a digit is a place for arg, so the second one in the text stays as the
  // percent sign.
  return QString::fromUtf8(kText[Pick(nLangID)]).arg(percent);
}

QString ChoiceNotKeptText(int nLangID, const QString& folder) {
  static const char* const kText[] = {
      "The language choice will not be kept: the settings folder %1 cannot be written.",
      "语言选择无法保存：设置文件夹 %1 不可写入。",
      "Выбор языка не сохранится: папку настроек %1 нельзя записать.",
  };
  return QString::fromUtf8(kText[Pick(nLangID)]).arg(folder);
}

QString CutShortText(int nLangID, const QString& path, int64_t endsAtMs) {
  static const char* const kText[] = {
      "%1 was cut short while it played (by the recorder or another program): it now ends at %2.",
      "%1 在播放时被截短（录像机或其他程序所为）：现在结束于 %2。",
      "%1 был обрезан во время воспроизведения (записывающим устройством или другой программой): теперь он "
      "заканчивается на %2.",
  };
  // A negative end counts as 0 and gives "0:00:00". Parts of a second are dropped: 3725999 ms is
  // 3725 s, shown as "1:02:05".
  const int64_t s = std::max<int64_t>(endsAtMs, 0) / 1000;
  // Hours are not padded and may grow past two digits; minutes and seconds are filled up to two
  // with zeros.
  const QString at = QStringLiteral("%1:%2:%3")
                         .arg(s / 3600)
                         .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                         .arg(s % 60, 2, 10, QLatin1Char('0'));
  return QString::fromUtf8(kText[Pick(nLangID)]).arg(path, at);
}

namespace {

// The errno values that tell the user something they can act on.
bool ReadOnlyError(int err) { return err == EACCES || err == EPERM || err == EROFS; }
// EDQUOT means that the user's quota is used up; it gets the same message even if the disk itself
// still has room.
bool DiskFullError(int err) { return err == ENOSPC || err == EDQUOT; }

// The errno value a reason in words names, for reasons that come as text.
int ErrorNamed(const std::string& detail) {
  // Searches detail for the system's own wording of each value, so "write: No space left on
  // device" gives ENOSPC in an English locale. This works only if the words were made with
  // strerror under the locale in force now.
  for (const int err : {EACCES, EPERM, EROFS, ENOSPC, EDQUOT})
    if (detail.find(std::strerror(err)) != std::string::npos) return err;
  // 0 belongs to neither ReadOnlyError nor DiskFullError, so the caller goes on to judge by the
  // status.
  return 0;
}

const char* Pick3(int nLangID, const char* en, const char* zh, const char* ru) {
  switch (Pick(nLangID)) {
    case kChinese: return zh;
    case kRussian: return ru;
    default: return en;
  }
}

// The result still holds its numbered places; the caller fills them with arg.
QString Tr(int nLangID, const char* en, const char* zh, const char* ru) {
  return QString::fromUtf8(Pick3(nLangID, en, zh, ru));
}

}  // namespace

QString SnapshotSavedText(int nLangID, const QString& name) {
  return Tr(nLangID, "Saved %1", "已保存 %1", "Сохранено: %1").arg(name);
}

QString SnapshotFailedText(int nLangID, const QString& folder, int err) {
  // This has to come before the errno cases: 0 is no error of the system, and strerror would
  // describe it as a success.
  if (err == 0) {
    return Tr(nLangID, "No snapshot: there is no picture yet", "未截图：还没有画面", "Снимок не сделан: изображения ещё нет");
  }
  if (ReadOnlyError(err)) {
    return Tr(nLangID, "No snapshot: the folder %1 is read-only", "未截图：文件夹 %1 是只读的",
              "Снимок не сделан: папка %1 только для чтения")
        .arg(folder);
  }
  if (DiskFullError(err)) {
    return Tr(nLangID, "No snapshot: the disk is full (%1)", "未截图：磁盘已满（%1）", "Снимок не сделан: диск заполнен (%1)")
        .arg(folder);
  }
  // strerror answers in the encoding and language of the system's locale, hence fromLocal8Bit here
  // and not UTF-8. The reason may therefore be in another language than the rest of the line.
  return Tr(nLangID, "No snapshot in %1: %2", "未能截图到 %1：%2", "Снимок в %1 не сделан: %2")
      .arg(folder, QString::fromLocal8Bit(std::strerror(err)));
}

QString ClipMarksText(int nLangID, const QString& from, const QString& to) {
  return Tr(nLangID, "Clip from %1 to %2 (Ctrl+E exports it)", "片段从 %1 到 %2（Ctrl+E 导出）",
            "Фрагмент с %1 до %2 (Ctrl+E сохраняет его)")
      .arg(from, to);
}

QString ClipNoMarksText(int nLangID) {
  return Tr(nLangID, "Mark the clip's start with I and its end with O, then press Ctrl+E",
            "先用 I 标记片段的开始、用 O 标记结束，再按 Ctrl+E",
            "Отметьте начало фрагмента клавишей I и конец клавишей O, затем нажмите Ctrl+E");
}

QString ClipFolderTitle(int nLangID) {
  return Tr(nLangID, "Export the clip to this folder", "将片段导出到此文件夹", "Сохранить фрагмент в эту папку");
}

QString ClipBusyText(int nLangID) {
  return Tr(nLangID, "A clip is being exported: wait until it is written", "正在导出片段：请等待写入完成",
            "Фрагмент ещё сохраняется: дождитесь окончания");
}

QString ClipProgressText(int nLangID, const QString& name, int percent) {
  return Tr(nLangID, "Exporting %1: %2 %", "正在导出 %1：%2%", "Сохранение %1: %2 %").arg(name).arg(percent);
}

QString ClipDoneText(int nLangID, const QString& name, int64_t earlierMs) {
  // The clip begins at the key frame before the mark: said when it is
  // noticeable. The name goes last, where a line too long for the bar keeps it.
  if (earlierMs < 100) return Tr(nLangID, "Clip saved: %1", "片段已保存：%1", "Фрагмент сохранён: %1").arg(name);
  // The numbers of the places decide, not their order in the text: %1 is the name although it
  // stands last. 1234 ms is shown as "1.2", and the smallest value to get here, 100 ms, as "0.1".
  // QString::number writes a decimal point in every language.
  return Tr(nLangID, "Clip saved, from the key frame %2 s before the mark: %1", "片段已保存（从标记前 %2 秒的关键帧开始）：%1",
            "Фрагмент сохранён с ключевого кадра за %2 с до отметки: %1")
      .arg(name, QString::number(static_cast<double>(earlierMs) / 1000.0, 'f', 1));
}

// Goes from the plainest cause to the rarest. An errno value found in detail counts before
// kOutsideRecording and before the converter's general wording, since it tells the user what to
// change.
QString ClipFailedText(int nLangID, const QString& folder, ConvertStatus status, const std::string& detail) {
  const QString head = Tr(nLangID, "Clip not saved: ", "片段未保存：", "Фрагмент не сохранён: ");
  const int err = ErrorNamed(detail);
  // Tested before anything found in detail, so an export that was stopped is reported as stopped
  // whatever words came with it.
  if (status == ConvertStatus::kStopped) return head + Tr(nLangID, "stopped", "已停止", "остановлено");
  if (ReadOnlyError(err) || status == ConvertStatus::kOutputReadOnly) {
    return head + Tr(nLangID, "the folder %1 is read-only", "文件夹 %1 是只读的", "папка %1 только для чтения").arg(folder);
  }
  if (DiskFullError(err)) return head + Tr(nLangID, "the disk is full", "磁盘已满", "диск заполнен");
  if (status == ConvertStatus::kOutsideRecording) {
    return head + Tr(nLangID, "the marks lie outside the file", "标记不在文件范围内", "отметки вне файла");
  }
  // Anything rarer in the converter's own words.
  QString why = QString::fromUtf8(ConvertStatusText(status));
  // Joined with + and not filled in with arg, so percent signs in the detail stay as they are.
  if (!detail.empty()) why += QStringLiteral(" (") + QString::fromUtf8(detail.c_str()) + QStringLiteral(")");
  return head + why;
}
