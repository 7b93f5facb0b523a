#include "platform/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace platform {

namespace {
std::atomic<File::LockFunction> g_lock{nullptr};

int TakeLock(int fd, int operation) {
  const File::LockFunction fn = g_lock.load();
  int ret;
  do {
    ret = fn != nullptr ? fn(fd, operation) : ::flock(fd, operation);
  } while (ret != 0 && errno == EINTR);
  return ret;
}
}  // namespace

void File::SetLockFunctionForTesting(LockFunction fn) { g_lock = fn; }

// Only EWOULDBLOCK means another opener holds the file. Every other failure
// says the file system cannot lock (NFS answers ENOLCK without a lock daemon,
// or EBADF/EINVAL/EOPNOTSUPP for a lock it does not support on the
// descriptor); refusing then would make every recording on such a share
// "in use" forever.
File::LockAnswer File::JudgeLock(int flockResult, int err) {
  if (flockResult == 0) return LockAnswer::kLocked;
  if (err == EWOULDBLOCK || err == EAGAIN) return LockAnswer::kHeldElsewhere;
  return LockAnswer::kCannotLock;
}

File::File(File&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

File::~File() { Close(); }

bool File::Open(const std::string& utf8Path, unsigned flags) {
  Close();
  if (utf8Path.empty()) return false;
  // Not blocking: opening a FIFO for reading waits for a writer, and only a
  // plain file is taken anyway (below).
  int oflags = O_CLOEXEC | O_NONBLOCK;
  oflags |= (flags & kWrite) ? O_RDWR : O_RDONLY;
  if (flags & kCreate) oflags |= O_CREAT | O_TRUNC | ((flags & kWrite) ? 0 : O_RDWR);
  int fd;
  do {
    fd = ::open(utf8Path.c_str(), oflags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st {};
  // A folder, FIFO or device is no file: it reads nothing, or never ends.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  if (flags & kShareDeny) {
    const int kind = (flags & kWrite) ? LOCK_EX : LOCK_SH;
    const int ret = TakeLock(fd, kind | LOCK_NB);
    if (JudgeLock(ret, ret == 0 ? 0 : errno) == LockAnswer::kHeldElsewhere) {
      ::close(fd);
      return false;
    }
  }
  m_fd = fd;
  return true;
}

void File::Close() {
  if (m_fd >= 0) {
    ::close(m_fd);  // also drops the advisory lock
    m_fd = -1;
  }
}

size_t File::Read(void* buffer, size_t count) {
  if (m_fd < 0) return 0;
  size_t done = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(m_fd, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t File::ReadAt(int64_t offset, void* buffer, size_t count) const {
  if (m_fd < 0 || offset < 0) return 0;
  size_t done = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (done < count) {
    const ssize_t n = ::pread(m_fd, out + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

int64_t File::ReadHeldAt(int64_t offset, void* buffer, size_t count) const {
  if (m_fd < 0 || offset < 0) return -1;
#ifdef RWF_NOWAIT
  iovec io{buffer, count};
  for (;;) {
    const ssize_t n = ::preadv2(m_fd, &io, 1, static_cast<off_t>(offset), RWF_NOWAIT);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return errno == EAGAIN ? 0 : -1;
  }
#else
  (void)buffer;
  (void)count;
  return -1;
#endif
}

size_t File::Write(const void* buffer, size_t count) {
  if (m_fd < 0) return 0;
  size_t done = 0;
  const auto* in = static_cast<const unsigned char*>(buffer);
  while (done < count) {
    const ssize_t n = ::write(m_fd, in + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

int64_t File::Seek(int64_t offset, From from) {
  if (m_fd < 0) return -1;
  const int whence = from == From::Begin ? SEEK_SET : from == From::Current ? SEEK_CUR : SEEK_END;
  const off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), whence);
  return pos < 0 ? -1 : static_cast<int64_t>(pos);
}

int64_t File::GetPosition() const {
  if (m_fd < 0) return -1;
  return static_cast<int64_t>(::lseek(m_fd, 0, SEEK_CUR));
}

int64_t File::GetLength() const {
  if (m_fd < 0) return -1;
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace platform
