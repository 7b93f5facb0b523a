#pragma once
// The converter's texts are built into the program in three languages; the
// player passes its language number on the command line, and a converter
// started alone speaks English.
#include <QString>
#include <QStringList>

enum TrelkinTextId {
  kTextCurrentProgress = 0,  // label above the upper bar, then the file name
  kTextTotalProgress = 1,    // label above the lower bar, then "k / n"
  kTextSelectFiles = 2,      // tooltips of the four buttons
  kTextSelectFolder = 3,
  kTextStart = 4,
  kTextStop = 5,
  kTextInvalidRecords = 6,   // kept with the table; no window shows these two
  kTextConvertError = 7,
  kTextCaption = 8,          // the window's caption
  kTextCount = 9
};

enum TrelkinLanguage { kLangChinese = 0, kLangEnglish = 1, kLangRussian = 2, kLangCount = 3 };

// The language every window reads; set once, before the panel is made.
extern int g_nLanguage;

// The language for a command line (program name first): exactly one argument,
// read as a decimal number the way _wtoi reads it; 1028 Chinese, 1049 Russian,
// anything else (no argument, more than one, not a number) English.
int LanguageFromArguments(const QStringList& arguments);
// The language for one Windows language number.
int LanguageFromId(long long id);

// Text n of the table in language lang (g_nLanguage when omitted).
QString TrelkinText(int n, int lang);
inline QString TrelkinText(int n) { return TrelkinText(n, g_nLanguage); }
