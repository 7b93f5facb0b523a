/*
 * Holds the window's texts and picks the language they appear in. The command line is read as a
 * decimal number, the number is mapped to a table column, and the caller stores that column in
 * g_nLanguage, which lookups without an explicit language then use. Rows of the table must stay in
 * the order of TrelkinTextId and columns in that of TrelkinLanguage, because both enums index it
 * directly.
 */
#include "converter/app/TrelkinText.h"

#include <cctype>
#include <string>

// English until a caller assigns another column, so lookups made before that still get a valid
// language.
int g_nLanguage = kLangEnglish;

namespace {

// Columns: Chinese, English, Russian. The blanks at the ends of the two
// labels and of the English file tooltip belong to the texts.
const char* const kTexts[kTextCount][kLangCount] = {
    {"当前进度: ", "Current Progress: ", "Текущий прогресс: "},
    {"总进度: ", "Total Progress: ", "Общий прогресс: "},
    {"选择文件", "Select the file ", "Выберите файл"},
    {"选择输出目录", "Select the output folder", "Выберите выходную папку"},
    {"开始转换", "Starting the convert.", "Начиная с конвертировать"},
    {"停止转换", "Stop the convert", "Остановить преобразование"},
    {"不是标准的IPC录像文件!!", "It's invalid records!!", "Это недопустимые записи!!"},
    {"转换过程错误!!", "Error on converting!!", "Ошибка преобразования"},
    {"格式转换", "Convert", "Конвертировать"},
    {"（完成此文件后停止）", " (stopping after this file)", " (остановка после этого файла)"},
    {"以下文件未转换或未完全转换：", "These files were not converted, or not completely:",
     "Эти файлы не преобразованы или преобразованы не полностью:"},
    {"录像文件已损坏，只转换了损坏之前的部分", "the recording is damaged; only the part before the damage was converted",
     "запись повреждена; преобразована только часть до повреждения"},
    {"已停止，只转换了前面的部分", "stopped; only the first part was converted",
     "остановлено; преобразовано только начало"},
    {"无法读取", "it cannot be read", "не удаётся прочитать"},
    {"没有视频关键帧，无法播放", "no video key frame: nothing a player could show",
     "нет ключевого кадра видео: показывать нечего"},
    {"无法转换音频", "the sound cannot be converted", "не удаётся преобразовать звук"},
    {"无法创建输出文件", "the output file cannot be created", "не удаётся создать выходной файл"},
    {"输出目录中已有同名的只读文件，未做改动",
     "a read-only file of the same name is in the output folder; it was left as it is",
     "в выходной папке уже есть файл с тем же именем только для чтения; он оставлен как есть"},
    {"输出文件会覆盖本批中的录像文件", "the output would replace a recording of this batch",
     "выходной файл заменил бы запись из этого списка"},
    {"输出文件名不以 .mp4 结尾", "the output name does not end in .mp4",
     "имя выходного файла не оканчивается на .mp4"},
    {"一次最多转换 2000 个文件，已选择 %1 个。", "At most 2000 files can be converted at once; %1 were chosen.",
     "За один раз можно преобразовать не более 2000 файлов; выбрано: %1."},
    {"……另有 %1 个文件", "... and %1 more", "... и ещё %1"},
};

// Leading blanks, an optional sign, then digits up to the first other
// character; 0 when there are none.
long long ReadDecimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // A plus sign is skipped like a minus but leaves negative false, because the index moves on
  // before the comparison is made.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Checked after each digit, so value is at most 4294967295 before the next multiplication and
    // cannot overflow. "99999999999" gives 0 and so English.
    if (value > 0xFFFFFFFFLL) return 0;  // far beyond any language number
  }
  return negative ? -value : value;
}

}  // namespace

// Only these exact numbers match: "1049abc" is read as 1049 and gives Russian, while "-1049" stays
// negative and gives English.
int LanguageFromId(long long id) {
  switch (id) {
    case 1028: return kLangChinese;
    case 1049: return kLangRussian;
    default: return kLangEnglish;
  }
}

int LanguageFromArguments(const QStringList& arguments) {
  // Two entries are the program name and one argument.
  if (arguments.size() != 2) return kLangEnglish;
  return LanguageFromId(ReadDecimal(arguments[1].toStdString()));
}

QString TrelkinText(int n, int lang) {
  // An unknown text number yields an empty string, whereas an unknown language still yields a
  // text, the English one. Both checks must come before the table is indexed.
  if (n < 0 || n >= kTextCount) return {};
  if (lang < 0 || lang >= kLangCount) lang = kLangEnglish;
  return QString::fromUtf8(kTexts[n][lang]);
}
