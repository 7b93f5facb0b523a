#pragma once
// Texts of the player's windows that its language files do not carry, built
// in for the three shipped languages (chosen by the primary language of the
// id); any other language gets English.
#include <QString>

namespace wintext {

enum class Lang { kEnglish, kChinese, kRussian };
Lang Pick(int nLangID);

// A dropped file that is not taken: why, and which file.
QString RefusedDrop(int nLangID, const QString& path);

// The go-to-time dialog.
struct GoToTexts {
  QString title;
  QString prompt;    // what may be typed
  QString ok;
  QString cancel;
  QString notHeld;   // %1: the time typed, %2 the span the file holds
  QString notATime;  // %1: what was typed
};
GoToTexts GoTo(int nLangID);

}  // namespace wintext
