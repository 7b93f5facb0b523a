#pragma once
// POSIX file I/O with the few operations the readers and writers need.
// "No sharing" is an exclusive advisory lock taken on open: a second opener
// that also asks for it is refused while the first holds the file.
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
    kShareDeny = 0x10,   // exclusive advisory lock for the lifetime of the handle
  };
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
