#pragma once
// The rules by which MP4 outputs are named, recognised and cleaned up, for
// converters that may run as several processes (on several machines) over
// one archive and one output folder:
//
// - An output is written as a hidden ".NAME.TAG.part" beside its name,
//   locked (flock) while its writer lives, and renamed when complete; the
//   rename never replaces a file that appeared after the conversion began:
//   the MP4 takes the next free "NAME-2.mp4", "NAME-3.mp4", ...
// - Each MP4 names the recording it was made from (file name, size and a
//   checksum of its ends) in its "comment" tag, so a later run can tell its
//   own finished output from another recording's of the same name.
// - A ".part" whose lock can be taken has lost its writer: it is removed.
#include <string>
#include <vector>

#include "converter/ConvertStatus.h"

namespace conv {

// "cam.mp4" with n = 2 gives "cam-2.mp4"; n = 1 gives the name itself. Only
// the file name's last extension is looked at, never a folder's dot.
std::string NumberedName(const std::string& path, int n);

// What an MP4 says about the recording it was made from: "trelkin source
// NAME; SIZE bytes; ends HASH". Empty when the recording cannot be read.
// An MP4 that holds only part of it (stopped early) has kPartialMark and
// the reason after that.
std::string SourceTag(const std::string& recording);
inline constexpr char kPartialMark[] = "; partial: ";

// The source tag of an MP4 (its "comment"), empty when it has none or is no
// MP4 FFmpeg can open.
std::string OutputSourceTag(const std::string& mp4);

// True when path is a finished MP4 of this recording: a regular file, no
// older than the recording, that opens as an MP4 with a picture size and
// whose source tag is the recording's (sourceTag, from SourceTag).
bool IsFinishedOutputOf(const std::string& path, const std::string& recording, const std::string& sourceTag);

// True when path holds an MP4 made from another recording of the same file
// name (its source tag names that file name with other contents): the output
// of a recording from another folder, which no other recording replaces. (A
// part of this recording's, stopped early, is not another recording's.)
bool IsOtherRecordingsOutput(const std::string& path, const std::string& sourceTag);

// Whether a name is one of the hidden temporary files an output is written as.
bool IsPartName(const std::string& fileName);

// Removes the ".part" files in folder whose writer is gone (their lock can
// be taken); the names removed.
std::vector<std::string> RemoveLeftoverParts(const std::string& folder);

// The first of "cam.mp4", "cam-2.mp4", "cam-3.mp4", ... under which nothing
// stands (no file, folder or link): where a clip goes, as it never replaces
// anything. (Checked now; the writer's rename checks again at the end.)
std::string FreeName(const std::string& path);

// A fresh hidden ".NAME.TAG.part" beside dst, shortened to keep within the
// limit on a name's length.
std::string PartName(const std::string& dst);
// Creates a fresh part file beside dst and locks it for as long as the
// returned descriptor stays open; its name in *partPath. -1 with errno's
// value in *err when none can be made (the folder cannot be written, ...).
int ClaimPart(const std::string& dst, std::string* partPath, int* err);
// What stands under an output name now: kNone for nothing or a file that may
// be replaced; kOutputReadOnly for a read-only file (renaming over it needs
// only the folder's permission, so it would otherwise go without a word);
// kCreateOutput for a folder, with the reason.
ConvertStatus OutputInTheWay(const std::string& dst, std::string* detail);
// Gives the file from the name to unless some file has that name by now:
// false with EEXIST in *err then (or another errno value).
bool RenameNoReplace(const std::string& from, const std::string& to, int* err);

}  // namespace conv
