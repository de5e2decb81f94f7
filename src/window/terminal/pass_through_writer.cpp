// The writer's ring and thread. The ring is made once at the start: one that grew with a
// flood would ask for memory just when a tight limit has none left. The thread blocks every
// signal, so the shell's handlers run on the thread that owns the shell's state.
#include "window/terminal/pass_through_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace kova::host {
namespace {

// What may wait: past MostPendingOutput (the caller's bound) a round of output more, and a
// switch of screens drawn again, with room to spare.
constexpr size_t RingBytes = 3 << 20;
// Less than this waits for more, or for a Flush: a terminal fed a few hundred bytes at a
// time spends its time waking up.
constexpr size_t Helping = 16 * 1024;
// The most one write takes, so that what is written is counted off now and then.
constexpr size_t MostAtOnce = 256 * 1024;
constexpr size_t WriterStack = 64 * 1024;

// The terminal on fd opened again: its flags are the new description's own, so the shared
// one (which the user's shell also has) is never changed. -1 when fd is no terminal or
// cannot be opened again. Opened without waiting, then made to wait for room.
int OpenOwnDescription(int fd) {
  char name[256];
  struct stat was {
  }, now{};
  if (isatty(fd) != 1 || ttyname_r(fd, name, sizeof name) != 0 || fstat(fd, &was) != 0) {
    return -1;
  }
  int own = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return -1;
  int flags = fcntl(own, F_GETFL);
  if (fstat(own, &now) != 0 || now.st_rdev != was.st_rdev || flags < 0 ||
      fcntl(own, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(own);
    return -1;
  }
  return own;
}

}  // namespace

PassThroughWriter::~PassThroughWriter() {
  Finish();
}

bool PassThroughWriter::Start(int fd, bool (*mayWrite)()) {
  if (started_) return true;
  mayWrite_ = mayWrite;
  ring_.reset(new (std::nothrow) char[RingBytes]);
  if (!ring_) return false;
  capacity_ = RingBytes;
  fd_ = OpenOwnDescription(fd);
  if (fd_ < 0) {
    ring_.reset();
    return false;
  }
  if (pipe2(room_, O_CLOEXEC | O_NONBLOCK) != 0) room_[0] = room_[1] = -1;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    pthread_attr_setstacksize(&attr, WriterStack);
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &was);
    auto run = [](void* self) -> void* {
      static_cast<PassThroughWriter*>(self)->Run();
      return nullptr;
    };
    started_ = pthread_create(&thread_, &attr, run, this) == 0;
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    pthread_attr_destroy(&attr);
  }
  if (!started_) {
    for (int& end : room_) {
      if (end >= 0) close(end);
      end = -1;
    }
    close(fd_);
    fd_ = -1;
    ring_.reset();
  }
  return started_;
}

void PassThroughWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    idle_ = true;
    wake_.wait(lock,
               [this] { return finishing_ || (count_ > 0 && (flush_ || count_ >= Helping)); });
    idle_ = false;
    flush_ = false;
    // What came while a write waited for the terminal goes with the next, however little.
    while (count_ > 0 && !gone_) {
      if (mayWrite_ != nullptr && !mayWrite_()) {
        // Given back to the user (a stop, or a crash on its way): nothing of the program's
        // goes on the user's screen. Continuing takes it again; at the end of the run the
        // rest is dropped instead, as the shell's screen comes back over it anyway.
        if (finishing_) {
          first_ = (first_ + count_) % capacity_;
          count_ = 0;
          freed_.notify_all();
          break;
        }
        lock.unlock();
        struct timespec pause {
          0, 10 * 1000 * 1000
        };
        nanosleep(&pause, nullptr);
        lock.lock();
        continue;
      }
      size_t at = first_;
      size_t take = std::min({count_, capacity_ - at, MostAtOnce});
      lock.unlock();
      ssize_t n = write(fd_, ring_.get() + at, take);
      int error = errno;
      lock.lock();
      if (n > 0) {
        first_ = (first_ + static_cast<size_t>(n)) % capacity_;
        count_ -= static_cast<size_t>(n);
        freed_.notify_all();
        if (roomBelow_ > 0 && count_ < roomBelow_) {
          roomBelow_ = 0;
          char wake = 1;
          ssize_t ignored = ::write(room_[1], &wake, 1);
          (void)ignored;
        }
      } else if (n < 0 && error == EINTR) {
        continue;
      } else if (n < 0 && error == EAGAIN) {
        // Someone made the terminal's mode non-blocking under us: wait for room instead.
        lock.unlock();
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, 100);
        lock.lock();
      } else {
        // The terminal is gone (hung up): nothing written from now on reaches anyone.
        gone_ = true;
        count_ = 0;
        freed_.notify_all();
        if (room_[1] >= 0) {
          char wake = 1;
          ssize_t ignored = ::write(room_[1], &wake, 1);
          (void)ignored;
        }
      }
    }
    // Once the terminal is gone nothing more is written, whatever came meanwhile.
    if (finishing_ && (count_ == 0 || gone_)) return;
  }
}

bool PassThroughWriter::Append(const char* bytes, size_t size) {
  if (!started_) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  while (size > 0) {
    if (gone_) return false;
    if (count_ == capacity_) {
      flush_ = true;
      if (idle_) wake_.notify_one();
      freed_.wait(lock, [this] { return gone_ || count_ < capacity_; });
      continue;
    }
    size_t at = (first_ + count_) % capacity_;
    size_t take = std::min({size, capacity_ - count_, capacity_ - at});
    // Into free room, which the thread never reads: the copy needs no lock.
    lock.unlock();
    std::memcpy(ring_.get() + at, bytes, take);
    lock.lock();
    // The terminal went while the bytes were copied: the ring was emptied under them.
    if (gone_) return false;
    count_ += take;
    bytes += take;
    size -= take;
  }
  if (idle_ && count_ >= Helping) wake_.notify_one();
  return !gone_;
}

void PassThroughWriter::Flush() {
  if (!started_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == 0) return;
  flush_ = true;
  if (idle_) wake_.notify_one();
}

size_t PassThroughWriter::Pending() {
  if (!started_) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

void PassThroughWriter::WantRoomBelow(size_t bytes) {
  if (!started_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ < bytes || gone_) {
    char wake = 1;
    ssize_t ignored = ::write(room_[1], &wake, 1);
    (void)ignored;
    return;
  }
  roomBelow_ = bytes;
}

void PassThroughWriter::TakeRoomSignal() {
  char drain[64];
  while (room_[0] >= 0 && read(room_[0], drain, sizeof drain) > 0) {
  }
}

void PassThroughWriter::Finish() {
  if (!started_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
    flush_ = true;
  }
  wake_.notify_one();
  pthread_join(thread_, nullptr);
  started_ = false;
  close(fd_);
  fd_ = -1;
  for (int& end : room_) {
    if (end >= 0) close(end);
    end = -1;
  }
  ring_.reset();
}

}  // namespace kova::host
