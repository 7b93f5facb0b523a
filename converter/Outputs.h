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

}  // namespace conv
