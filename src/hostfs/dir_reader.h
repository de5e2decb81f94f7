// A directory's entries read straight from the kernel (getdents64) into one buffer: the
// C library's directory streams would add two calls to every read of a directory.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <memory>

namespace kova::hostfs {

class DirReader {
 public:
  // fd: the directory opened for reading; the reader closes it.
  explicit DirReader(int fd);
  ~DirReader();
  DirReader(const DirReader&) = delete;
  DirReader& operator=(const DirReader&) = delete;

  // The next entry ("." and ".." among them), null at the end or on failure (Error then
  // tells the errno, else 0).
  const struct dirent64* Next();
  int Error() const { return error_; }
  int Fd() const { return fd_; }

 private:
  static constexpr size_t BufferBytes = 32768;
  int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t at_ = 0, end_ = 0;
  int error_ = 0;
  bool done_ = false;
};

}  // namespace kova::hostfs
