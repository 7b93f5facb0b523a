#pragma once
// Texts of the player that its language files do not carry: why a file cannot
// be opened, and the keys as the about box lists them. Built in for the three
// shipped languages (by primary language id); any other language gets English.
#include <QString>
#include <QStringList>

#include <cstdint>

#include <string>

#include "converter/ConvertStatus.h"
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
// After S: "Saved NAME", or why no snapshot was written in folder (err: the
// system's errno value; 0 when there is no picture yet).
QString SnapshotSavedText(int nLangID, const QString& name);
QString SnapshotFailedText(int nLangID, const QString& folder, int err);

// The clip export: the marks set, marks missing, one already being written,
// its progress, the file written (earlierMs: how much before the in mark its
// key frame lies) or why none was (folder: where it was to go).
QString ClipMarksText(int nLangID, const QString& from, const QString& to);
QString ClipNoMarksText(int nLangID);
// The title of the folder chooser of Ctrl+Shift+E.
QString ClipFolderTitle(int nLangID);
QString ClipBusyText(int nLangID);
QString ClipProgressText(int nLangID, const QString& name, int percent);
QString ClipDoneText(int nLangID, const QString& name, int64_t earlierMs);
QString ClipFailedText(int nLangID, const QString& folder, ConvertStatus status, const std::string& detail);
