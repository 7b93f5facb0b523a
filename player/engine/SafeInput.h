#pragma once
// Opening a container that came from outside. A file called ".avi" or ".mp4"
// may be a playlist or a list of other files that FFmpeg would follow to other
// files and addresses; the player opens the one local file it was given, and
// only when it is a container that holds its media itself.
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace media {

enum class InputVerdict {
  kOpened,
  kNamesOthers,  // a playlist, a list of files, a picture pattern, a stream description
  kNotPlayed,    // a kind of file FFmpeg reads that is no video container (sound, pictures, subtitles)
  kFailed,       // not a regular file, cannot be read, or no format FFmpeg knows
};

struct InputResult {
  InputVerdict verdict = InputVerdict::kFailed;
  std::string reason;  // why it was not opened, in English, for the trace and the tests
  bool Opened() const { return verdict == InputVerdict::kOpened; }
};

// Opens the file at path (a local name; a colon in it is no protocol) as
// avformat_open_input does: *ctx may be a context from avformat_alloc_context
// or null; it is open on kOpened, freed and null otherwise.
InputResult OpenLocalInput(AVFormatContext** ctx, const std::string& path);

}  // namespace media
