#include "player/app/program/OpenFailure.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "player/engine/SafeInput.h"
#include "recording/PrivateFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

OpenFailure DiagnoseContainer(const std::string& path) {
  AVFormatContext* raw = nullptr;
  // Looked at as the engine opens it: a playlist is not followed here either.
  switch (media::OpenLocalInput(&raw, path).verdict) {
    case media::InputVerdict::kOpened: break;
    case media::InputVerdict::kNamesOthers: return OpenFailure::kNamesOthers;
    default: return OpenFailure::kNotMedia;
  }
  struct Closer {
    AVFormatContext* p;
    ~Closer() { avformat_close_input(&p); }
  } closer{raw};
  if (avformat_find_stream_info(raw, nullptr) < 0) return OpenFailure::kNotMedia;
  const int video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video < 0) return OpenFailure::kNoVideo;
  // Sound is optional: a file without it plays silently.
  const int audio = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  for (int index : {video, audio}) {
    if (index >= 0 && avcodec_find_decoder(raw->streams[index]->codecpar->codec_id) == nullptr)
      return OpenFailure::kNoDecoder;
  }
  return OpenFailure::kUnknown;
}

}  // namespace

OpenFailure DiagnoseOpenFailure(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == EACCES ? OpenFailure::kUnreadable : OpenFailure::kMissing;
  if (S_ISDIR(st.st_mode)) return OpenFailure::kFolder;
  // A FIFO or a device is not looked into: opening a FIFO waits for a writer.
  if (!S_ISREG(st.st_mode)) return OpenFailure::kNotMedia;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return OpenFailure::kUnreadable;
  // Recordings are held with an exclusive lock while a program reads them.
  const bool inUse = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (!inUse) ::flock(fd, LOCK_UN);
  char probe = 0;
  const bool readable = ::read(fd, &probe, 1) >= 0;
  ::close(fd);
  if (inUse) return OpenFailure::kInUse;
  if (!readable) return OpenFailure::kUnreadable;
  if (CPrivateFile::IsRecordFile(path)) {
    CPrivateFile reader;
    if (!reader.OpenRecord(path.c_str())) return OpenFailure::kDamaged;
    return OpenFailure::kNoDecoder;
  }
  return DiagnoseContainer(path);
}
