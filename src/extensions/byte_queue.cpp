// The queue and the thread that fills it from a pipe.
#include "extensions/byte_queue.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace kova::extensions {

void ByteQueue::Append(std::string_view bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_.append(bytes);
  }
  ready_.notify_all();
}

void ByteQueue::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

ByteQueue::Got ByteQueue::Take(std::string& out, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [this] { return !bytes_.empty() || closed_; };
  if (timeoutMs < 0) {
    ready_.wait(lock, ready);
  } else if (!ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
    return Got::Nothing;
  }
  if (bytes_.empty()) return Got::End;
  out.append(bytes_);
  bytes_.clear();
  return Got::Bytes;
}

bool ByteQueue::Ended() {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_ && bytes_.empty();
}

PipeDrain::PipeDrain(int fd, ByteQueue& queue) {
  if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  const int wake = wake_[0];
  thread_ = std::thread([fd, wake, &queue] {
    char buf[64 * 1024];
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
      int ready = poll(fds, wake >= 0 ? 2 : 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (wake >= 0 && fds[1].revents != 0)) break;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      queue.Append(std::string_view(buf, static_cast<size_t>(n)));
    }
    close(fd);
    queue.Close();
  });
}

PipeDrain::~PipeDrain() {
  Join();
  for (int fd : wake_) {
    if (fd >= 0) close(fd);
  }
}

void PipeDrain::Join() {
  if (thread_.joinable()) thread_.join();
}

void PipeDrain::Stop() {
  if (wake_[1] >= 0) {
    const char c = 0;
    while (write(wake_[1], &c, 1) < 0 && errno == EINTR) {
    }
  }
  Join();
}

}  // namespace kova::extensions
