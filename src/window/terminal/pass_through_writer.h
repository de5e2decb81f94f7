// A started program's bytes on their way to the terminal, written by a thread of their own
// that sleeps in the kernel until the terminal has room, as a program writing to it would;
// the thread reading the program only copies bytes in and never waits for the terminal.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace kova::host {

class PassThroughWriter {
 public:
  PassThroughWriter() = default;
  ~PassThroughWriter();  // Finish, if Start succeeded and Finish was not called
  PassThroughWriter(const PassThroughWriter&) = delete;
  PassThroughWriter& operator=(const PassThroughWriter&) = delete;

  // Opens a description of the terminal on fd of its own (its blocking mode is its own, never
  // the one the user's shell shares), makes the buffer and the thread; false, with nothing
  // left open, when fd is no terminal or there is no memory or thread for it.
  // mayWrite says whether the terminal is still ours to write to (a stop or a crash may have
  // given it back meanwhile); while it says no, nothing is written.
  bool Start(int fd, bool (*mayWrite)());
  bool Started() const { return started_; }

  // Adds bytes in the order they come. The thread wakes for a helping's worth; Flush wakes
  // it for less. With the buffer full this waits for room. False once the terminal is gone
  // (the bytes are dropped then, as they are by a terminal that has gone).
  bool Append(const char* bytes, size_t size);
  void Flush();
  size_t Pending();
  // Asks for a byte on RoomFd once fewer than bytes wait; RoomFd is -1 when it cannot be
  // made (then the caller looks again on its own).
  void WantRoomBelow(size_t bytes);
  int RoomFd() const { return room_[0]; }
  void TakeRoomSignal();

  // Writes everything that waits (drops it while the terminal is not ours), then ends the
  // thread.
  void Finish();

 private:
  void Run();  // the thread's loop

  std::unique_ptr<char[]> ring_;
  size_t capacity_ = 0;
  int fd_ = -1;
  bool (*mayWrite_)() = nullptr;
  int room_[2] = {-1, -1};
  pthread_t thread_{};
  bool started_ = false;

  std::mutex mutex_;               // guards what follows
  std::condition_variable wake_;   // the thread: bytes to write, or the end
  std::condition_variable freed_;  // Append: room in the ring
  size_t first_ = 0;               // where the oldest unwritten byte is in the ring
  size_t count_ = 0;               // unwritten bytes
  bool idle_ = false;              // the thread waits for bytes
  bool flush_ = false;             // write what there is, however little
  bool finishing_ = false;
  bool gone_ = false;     // a write failed: the terminal is no more
  size_t roomBelow_ = 0;  // a room signal is wanted once count_ falls below this (0: none)
};

}  // namespace kova::host
