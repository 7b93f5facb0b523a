#pragma once
// Texts of the player that its language files do not carry: why a file cannot
// be opened, and the keys as the about box lists them. Built in for the three
// shipped languages (by primary language id); any other language gets English.
#include <QString>
#include <QStringList>

#include <cstdint>

#include "player/app/program/OpenFailure.h"

// "Cannot open PATH: REASON", for the status bar.
QString OpenFailureText(int nLangID, const QString& path, OpenFailure why);

// One line per key, "Space\tplay / pause".
QStringList KeyListText(int nLangID);

// Said once at start when the user's settings cannot be written (a read-only
// home): a language chosen now will not be kept. folder: the settings folder.
QString ChoiceNotKeptText(int nLangID, const QString& folder);

// While a seek waits for a recording's index to reach it: how far it is.
QString IndexingText(int nLangID, int percent);

// Said at the end of a recording that was cut short while it played (a
// recorder rotating its disk): where it now ends, as h:mm:ss on the time line.
QString CutShortText(int nLangID, const QString& path, int64_t endsAtMs);
