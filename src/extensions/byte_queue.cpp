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
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return abandoned_ || limit_ == 0 || bytes_.size() < limit_; });
    if (abandoned_) return;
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
  if (out.empty()) {
    out.swap(bytes_);
  } else {
    out.append(bytes_);
    bytes_.clear();
  }
  lock.unlock();
  room_.notify_all();
  return Got::Bytes;
}

bool ByteQueue::Ended() {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_ && bytes_.empty();
}

void ByteQueue::SetLimit(size_t most) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    limit_ = most;
  }
  room_.notify_all();
}

void ByteQueue::Abandon() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    bytes_.clear();
    bytes_.shrink_to_fit();
  }
  room_.notify_all();
  ready_.notify_all();
}

PipeDrain::PipeDrain(int fd, ByteQueue& queue) : queue_(queue) {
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
  queue_.Abandon();
  if (wake_[1] >= 0) {
    const char c = 0;
    while (write(wake_[1], &c, 1) < 0 && errno == EINTR) {
    }
  }
  Join();
}

PipeFeeder::PipeFeeder(ByteQueue& queue, int fd)
    : thread_([&queue, fd] {
        std::string bytes;
        while (queue.Take(bytes) == ByteQueue::Got::Bytes) {
          std::string_view rest = bytes;
          while (!rest.empty()) {
            ssize_t n = write(fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            rest.remove_prefix(static_cast<size_t>(n));
          }
          bytes.clear();
          if (!rest.empty()) {
            queue.Abandon();  // the reader is gone: the rest goes nowhere
            break;
          }
        }
        close(fd);
      }) {}

void PipeFeeder::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace kova::extensions
