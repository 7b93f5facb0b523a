#include "player/app/program/PlayerText.h"

#include <algorithm>


namespace {

enum Lang { kEnglish, kChinese, kRussian };

Lang Pick(int nLangID) {
  switch (nLangID & 0xFF) {
    case 0x04: return kChinese;
    case 0x19: return kRussian;
    default: return kEnglish;
  }
}

struct Texts {
  const char* cannotOpen;  // %1 the file's name, %2 the reason
  const char* reasons[10]; // in the order of OpenFailure
  const char* keys[16];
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
      "Drag\tmove the zoomed picture", "0 / middle button\twhole picture", "Ctrl+Q\tquit", nullptr}},
    {"无法打开 %1：%2",
     {"文件不存在", "这是一个文件夹", "无法读取文件（没有权限或读取错误）", "文件正被其他程序使用",
      "既不是摄像机录像也不是视频文件", "没有视频", "无法解码其画面或声音", "录像已损坏",
      "这是引用其他文件或网址的播放列表或文件列表，不会打开它们", "无法播放"},
     {"Space\t播放 / 暂停", "Left / Right\t后退 / 前进 5 秒", "Up / Down\t音量增大 / 减小 5%", "M\t静音",
      "F\t全屏", "Esc\t退出全屏", "S\t截图", ". / ,\t下一帧 / 上一帧", "[ / ]\t减速 / 加速", "Ctrl+O\t打开文件",
      "Ctrl+G\t转到时间（14:32:05、+41:17）", "滚轮\t在指针处放大 / 缩小", "拖动\t移动放大的画面",
      "0 / 鼠标中键\t完整画面", "Ctrl+Q\t退出", nullptr}},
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
      "Ctrl+Q\tвыход", nullptr}},
};

}  // namespace

QString OpenFailureText(int nLangID, const QString& path, OpenFailure why) {
  const Texts& t = kTexts[Pick(nLangID)];
  const int reason = static_cast<int>(why);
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
  const int64_t s = std::max<int64_t>(endsAtMs, 0) / 1000;
  const QString at = QStringLiteral("%1:%2:%3")
                         .arg(s / 3600)
                         .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                         .arg(s % 60, 2, 10, QLatin1Char('0'));
  return QString::fromUtf8(kText[Pick(nLangID)]).arg(path, at);
}
