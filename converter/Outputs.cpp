#include "converter/Outputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/Paths.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace conv {
namespace {

constexpr char kTagStart[] = "trelkin source ";

std::string TagName(const std::string& tag) {
  if (tag.rfind(kTagStart, 0) != 0) return {};
  const size_t end = tag.rfind("; ");
  const size_t sizeAt = end == std::string::npos ? std::string::npos : tag.rfind("; ", end - 1);
  if (sizeAt == std::string::npos || sizeAt < sizeof kTagStart - 1) return {};
  return tag.substr(sizeof kTagStart - 1, sizeAt - (sizeof kTagStart - 1));
}

// A source tag without what it says about a partial MP4.
std::string Identity(const std::string& tag) { return tag.substr(0, tag.find(kPartialMark)); }

bool Newer(const struct stat& a, const struct stat& b) {
  return a.st_mtim.tv_sec > b.st_mtim.tv_sec ||
         (a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec >= b.st_mtim.tv_nsec);
}

struct InputClose {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

}  // namespace

std::string NumberedName(const std::string& path, int n) {
  if (n <= 1) return path;
  const size_t nameStart = path.size() - platform::BaseName(path).size();
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  return path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot);
}

std::string SourceTag(const std::string& recording) {
  const int fd = ::open(recording.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return {};
  }
  // FNV-1a over the first and the last 64 KiB: two cameras' recordings of one
  // name and size still differ in their pictures, and reading the ends of a
  // file costs nothing next to converting it.
  constexpr size_t kEnd = 64 * 1024;
  std::vector<uint8_t> buf(kEnd);
  uint64_t hash = 0xcbf29ce484222325ULL;
  auto take = [&](off_t at) {
    const ssize_t got = ::pread(fd, buf.data(), buf.size(), at);
    for (ssize_t i = 0; i < got; ++i) hash = (hash ^ buf[static_cast<size_t>(i)]) * 0x100000001b3ULL;
  };
  take(0);
  if (st.st_size > static_cast<off_t>(kEnd)) take(std::max<off_t>(st.st_size - static_cast<off_t>(kEnd), kEnd));
  ::close(fd);
  char text[64];
  std::snprintf(text, sizeof text, "; %" PRId64 " bytes; ends %016" PRIx64, static_cast<int64_t>(st.st_size), hash);
  return kTagStart + platform::BaseName(recording) + text;
}

std::string OutputSourceTag(const std::string& mp4) {
  // Only the MP4 demuxer, only the local file: whatever the file turns out to be.
  const AVInputFormat* mov = av_find_input_format("mov");
  AVFormatContext* raw = nullptr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const int opened = avformat_open_input(&raw, ("file:" + mp4).c_str(), mov, &options);
  av_dict_free(&options);
  if (opened < 0) return {};
  std::unique_ptr<AVFormatContext, InputClose> fmt(raw);
  bool picture = false;
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    const AVCodecParameters* par = raw->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->width > 0 && par->height > 0) picture = true;
  }
  const AVDictionaryEntry* comment = av_dict_get(raw->metadata, "comment", nullptr, 0);
  if (!picture || comment == nullptr) return {};
  return comment->value;
}

bool IsFinishedOutputOf(const std::string& path, const std::string& recording, const std::string& sourceTag) {
  if (sourceTag.empty()) return false;
  struct stat out {}, in {};
  if (::stat(path.c_str(), &out) != 0 || !S_ISREG(out.st_mode) || ::stat(recording.c_str(), &in) != 0) return false;
  return Newer(out, in) && OutputSourceTag(path) == sourceTag;
}

bool IsOtherRecordingsOutput(const std::string& path, const std::string& sourceTag) {
  if (sourceTag.empty()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::string tag = OutputSourceTag(path);
  return !tag.empty() && Identity(tag) != sourceTag && TagName(Identity(tag)) == TagName(sourceTag);
}

bool IsPartName(const std::string& name) {
  constexpr size_t kTag = 6;
  constexpr char kSuffix[] = ".part";
  const size_t suffix = sizeof kSuffix - 1;
  if (name.size() < 2 + 1 + kTag + suffix || name[0] != '.' || name.compare(name.size() - suffix, suffix, kSuffix) != 0)
    return false;
  const size_t tagAt = name.size() - suffix - kTag;
  if (name[tagAt - 1] != '.') return false;
  for (size_t i = tagAt; i < tagAt + kTag; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::vector<std::string> RemoveLeftoverParts(const std::string& folder) {
  std::vector<std::string> removed;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return removed;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    if (IsPartName(e->d_name)) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  const std::string prefix = folder.empty() ? "" : (folder.back() == '/' ? folder : folder + "/");
  for (const std::string& name : names) {
    const std::string path = prefix + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat held {}, now {};
    // A writer holds its lock from the moment it has made the file until the
    // file is renamed or removed: a lock that can be taken has no writer.
    // (A writer that has just made its file and not yet locked it finds it
    // gone once it has, and takes another name.)
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        ::lstat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino &&
        ::unlink(path.c_str()) == 0)
      removed.push_back(name);
    ::close(fd);
  }
  return removed;
}

}  // namespace conv
