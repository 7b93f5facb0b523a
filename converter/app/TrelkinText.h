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
  kTextInvalidRecords = 6,   // why a file failed: not a recording
  kTextConvertError = 7,     // why a file failed: writing it went wrong
  kTextCaption = 8,          // the window's caption
  // What became of a batch, for the texts above cannot say it.
  kTextStopping = 9,         // after the current file's name once Stop is pressed
  kTextNotAllConverted = 10, // first line of the list of files that failed
  kTextCutShort = 11,        // why a file failed, one text a reason
  kTextStoppedEarly = 12,
  kTextCannotRead = 13,
  kTextNoPicture = 14,
  kTextSoundSetup = 15,
  kTextCannotCreate = 16,
  kTextReadOnlyOutput = 17,
  kTextOwnInput = 18,
  kTextNotMp4Name = 19,
  kTextTooManyFiles = 20,    // %1: the number chosen
  kTextMoreFiles = 21,       // %1: files left out of the list
  kTextCount = 22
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
