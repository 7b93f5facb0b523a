#pragma once
// How a conversion went, in words the batch job and its views share.
#include <string>

// Why a conversion did not start, or how it ended.
enum class ConvertStatus {
  kNone,          // not started, or still running
  kConverted,     // the whole recording is in the MP4
  kCutShort,      // reading stopped at an incomplete or undefined record; the MP4 holds what came before
  kStopped,       // stopped on request before the end; the MP4 holds what was read
  kBadPath,       // a path of 5 characters or fewer
  kNotMp4,        // the output name does not end in "mp4"
  kNotRecording,  // not a recording file
  kCannotRead,    // the recording cannot be opened (missing, no permission, held by another reader)
  kSameFile,      // the output names the recording itself (the batch job: or another of its recordings)
  kNoVideo,       // no key frame with its parameter sets: nothing a player could show
  kAudioSetup,    // the audio decoder or the AAC encoder cannot be set up
  kCreateOutput,  // the output file cannot be created (folder missing, not writable, ...)
  kOutputReadOnly,  // a read-only file holds the output name; it is left as it is
  kWriteFailed,   // writing failed on the way (disk full, ...); nothing is left under the output name
  kOutsideRecording,  // the span asked for is not in the recording (or ends before it begins)
  kAlreadyConverted,  // (the batch job, when asked) a finished MP4 of the recording is there already; left alone
};

// Short English description of a status, for logs and the command line.
const char* ConvertStatusText(ConvertStatus status);
// True for the statuses that leave an MP4 under the output name.
bool ConvertStatusHasOutput(ConvertStatus status);
