#pragma once
// Why a file the engine refused cannot be played, found by looking at the file
// the way the engine does, so the status bar can say more than "no".
#include <string>

enum class OpenFailure {
  kMissing,      // no such file
  kFolder,       // a folder, not a file
  kUnreadable,   // no permission, or a read error
  kInUse,        // another program holds it exclusively (a converter working on it)
  kNotMedia,     // neither a camera recording nor a container FFmpeg reads
  kNoVideo,      // no video stream
  kNoDecoder,    // its pictures or its sound cannot be decoded here
  kDamaged,      // a camera recording whose records cannot be read
  kNamesOthers,  // a playlist or list of other files or addresses: never followed
  kUnknown,
};

// path is UTF-8 (any bytes of a Linux name).
OpenFailure DiagnoseOpenFailure(const std::string& path);
