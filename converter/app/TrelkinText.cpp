#include "converter/app/TrelkinText.h"

#include <cctype>
#include <string>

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
};

// Leading blanks, an optional sign, then digits up to the first other
// character; 0 when there are none.
long long ReadDecimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 0xFFFFFFFFLL) return 0;  // far beyond any language number
  }
  return negative ? -value : value;
}

}  // namespace

int LanguageFromId(long long id) {
  switch (id) {
    case 1028: return kLangChinese;
    case 1049: return kLangRussian;
    default: return kLangEnglish;
  }
}

int LanguageFromArguments(const QStringList& arguments) {
  if (arguments.size() != 2) return kLangEnglish;
  return LanguageFromId(ReadDecimal(arguments[1].toStdString()));
}

QString TrelkinText(int n, int lang) {
  if (n < 0 || n >= kTextCount) return {};
  if (lang < 0 || lang >= kLangCount) lang = kLangEnglish;
  return QString::fromUtf8(kTexts[n][lang]);
}
