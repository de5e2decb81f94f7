// Writing into a pipe without ever just waiting on it.
#include "extensions/pipe_sink.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kova::extensions {
namespace {

constexpr size_t WriteBlock = 16 * 1024;
constexpr int WaitStepMs = 10;

}  // namespace

void MakeWritesWait(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void WaitWritable(int fd, const WhileFull& whileFull) {
  // Mostly the reader takes what waits within a moment; only a pipe that stays full
  // costs a look at the window and the keys.
  pollfd p{fd, POLLOUT, 0};
  if (poll(&p, 1, WaitStepMs) == 0 && whileFull) whileFull();
}

bool WriteWaiting(int fd, std::string_view bytes, const WhileFull& whileFull) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      WaitWritable(fd, whileFull);
      continue;
    }
    return false;
  }
  return true;
}

void PipeSink::Put(std::string_view piece) {
  converter_.Append(piece, held_);
  if (held_.size() >= WriteBlock) WriteHeld();
}

void PipeSink::Flush() {
  converter_.Finish(held_);
  WriteHeld();
}

void PipeSink::WriteHeld() {
  if (!gone_ && !WriteWaiting(fd_, held_, whileFull_)) gone_ = true;
  held_.clear();
}

}  // namespace kova::extensions
