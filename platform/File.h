#pragma once
// POSIX file I/O with the few operations the readers and writers need.
// "No sharing" is an advisory lock taken on open: shared for a reader,
// exclusive for a writer, so readers never refuse each other but a reader and
// a writer do. Only a lock that another process really holds refuses the
// open; a file system that cannot lock at all (NFS without a lock daemon,
// some FUSE mounts) opens the file without the lock.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class File {
 public:
  enum OpenFlags : unsigned {
    kRead = 0x0,
    kWrite = 0x1,        // read and write
    kCreate = 0x2,       // create or truncate
    kShareDeny = 0x10,   // advisory lock for the lifetime of the handle (see above)
  };
  // What an open does with the answer of its lock request.
  enum class LockAnswer { kLocked, kHeldElsewhere, kCannotLock };
  static LockAnswer JudgeLock(int flockResult, int err);
  // Stands in for flock(2), so tests can give the answers of other file systems;
  // nullptr restores the real call.
  using LockFunction = int (*)(int fd, int operation);
  static void SetLockFunctionForTesting(LockFunction fn);
  enum class From { Begin, Current, End };

  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  virtual ~File();

  bool Open(const std::string& utf8Path, unsigned flags);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }

  // Bytes read (short at the end of the file), 0 on error.
  size_t Read(void* buffer, size_t count);
  // Bytes read at offset without moving the position, so another thread may
  // read the same file at the same time (short at the end of the file, 0 on error).
  size_t ReadAt(int64_t offset, void* buffer, size_t count) const;
  // As ReadAt, but only as far as the system already holds the file's bytes
  // in memory: it never waits for a disk or a share, and reads fewer bytes
  // (none too) where the next one is not held or the file ends. -1 when the
  // file system cannot read that way; ReadAt then.
  int64_t ReadHeldAt(int64_t offset, void* buffer, size_t count) const;
  // Bytes written; fewer than count on error.
  size_t Write(const void* buffer, size_t count);
  // New position from the beginning, or -1 on error (the position is then unchanged).
  int64_t Seek(int64_t offset, From from);
  int64_t GetPosition() const;
  int64_t GetLength() const;
  int Handle() const { return m_fd; }

 private:
  int m_fd = -1;
};

}  // namespace platform
