#include "converter/Outputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <random>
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

std::string FreeName(const std::string& path) {
  for (int n = 1;; ++n) {
    const std::string name = NumberedName(path, n);
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
    if (n >= 100'000) return name;  // the rename at the end refuses it then
  }
}

// The tag makes the name unique; the output's name in it is only for whoever
// finds the file, so it is shortened (the output's own name may use all of
// the length a name may have).
std::string PartName(const std::string& dst) {
  static thread_local std::mt19937 rng{std::random_device{}()};
  const std::string base = platform::BaseName(dst);
  const std::string dir = dst.substr(0, dst.size() - base.size());
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string tag(6, 'x');
  for (auto& c : tag) c = kChars[rng() % (sizeof kChars - 1)];
  constexpr size_t kNameMax = 255;
  const std::string suffix = "." + tag + ".part";
  const size_t room = kNameMax - 1 - suffix.size();
  return dir + "." + base.substr(0, std::min(base.size(), room)) + suffix;
}

int ClaimPart(const std::string& dst, std::string* partPath, int* err) {
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    *partPath = PartName(dst);
    fd = ::open(partPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
    if (fd < 0) continue;
    struct stat st {};
    // Taken for a leftover and removed before it was locked: another name.
    // (A file system without locks still converts, unprotected.)
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno == ENOLCK || errno == EINVAL;
    if (!locked || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
      ::close(fd);
      fd = -1;
      errno = EEXIST;
    }
  }
  if (fd < 0) {
    *err = errno;
    partPath->clear();
  }
  return fd;
}

ConvertStatus OutputInTheWay(const std::string& dst, std::string* detail) {
  struct stat st {};
  if (::stat(dst.c_str(), &st) != 0) return ConvertStatus::kNone;
  if (S_ISDIR(st.st_mode)) {
    *detail = std::strerror(EISDIR);
    return ConvertStatus::kCreateOutput;
  }
  // No write bit at all is read-only even for root, who passes access().
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(dst.c_str(), W_OK) != 0)
    return ConvertStatus::kOutputReadOnly;
  return ConvertStatus::kNone;
}

// Where the file system cannot refuse an existing name in one step, a hard
// link does (it fails on an existing name too).
bool RenameNoReplace(const std::string& from, const std::string& to, int* err) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  *err = errno;
  if (*err != EINVAL && *err != ENOSYS && *err != ENOTSUP) return false;
  if (::link(from.c_str(), to.c_str()) != 0) {
    *err = errno;
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

}  // namespace conv
