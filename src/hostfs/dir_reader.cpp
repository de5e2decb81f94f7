// Directory entries by getdents64, one buffer's worth a call.
#include "hostfs/dir_reader.h"

#include <unistd.h>

#include <cerrno>

namespace kova::hostfs {

// Next hands out entries in place from one buffer and refills it once at_ reaches end_, so a
// returned entry is valid only until a later call refills the buffer.
DirReader::DirReader(int fd) : fd_(fd), buffer_(new char[BufferBytes]) {}

DirReader::~DirReader() {
  if (fd_ >= 0) close(fd_);
}

const struct dirent64* DirReader::Next() {
  while (at_ >= end_) {
    if (done_) return nullptr;
    const ssize_t got = getdents64(fd_, buffer_.get(), BufferBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error_ = got < 0 ? errno : 0;
      done_ = true;
      return nullptr;
    }
    at_ = 0;
    end_ = static_cast<size_t>(got);
  }
  const auto* d = reinterpret_cast<const struct dirent64*>(buffer_.get() + at_);
  // Records vary in length, so each one supplies the step to the next.
  at_ += d->d_reclen;
  return d;
}

}  // namespace kova::hostfs
