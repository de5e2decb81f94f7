// Bytes handed from one thread to another: what a stage of a pipeline wrote, kept for a
// reader that runs later or elsewhere (a built-in filter, the window), so no writer ever
// waits on a reader that cannot run yet. A queue may be given a limit once its reader
// reads on its own; a writer then waits while it is full.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kova::extensions {

class ByteQueue {
 public:
  enum class Got { Bytes, Nothing, End };
  // Waits while the queue holds its limit; dropped once the queue is abandoned.
  void Append(std::string_view bytes);
  void Close();  // nothing more will come
  // Takes what waits, waiting up to timeoutMs for some (-1: as long as it takes). End once
  // the queue is closed and empty.
  Got Take(std::string& out, int timeoutMs = -1);
  bool Ended();
  // 0: no limit.
  void SetLimit(size_t most);
  // Nobody will read: what waits and whatever comes is dropped, and no writer waits.
  void Abandon();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;  // bytes came, or the end
  std::condition_variable room_;   // bytes were taken, or the limit changed
  std::string bytes_;
  size_t limit_ = 0;
  bool closed_ = false;
  bool abandoned_ = false;
};

// Reads a descriptor to its end into a queue, on a thread of its own; then closes the
// descriptor and the queue.
class PipeDrain {
 public:
  PipeDrain(int fd, ByteQueue& queue);
  ~PipeDrain();
  PipeDrain(const PipeDrain&) = delete;
  PipeDrain& operator=(const PipeDrain&) = delete;
  // Waits for the end of what comes.
  void Join();
  // Nobody reads any more: the queue is abandoned, the descriptor closed now (a writer
  // then gets EPIPE), and the thread ends.
  void Stop();

 private:
  ByteQueue& queue_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

// Writes what a queue receives onto a descriptor, on a thread of its own, until the
// queue ends or the descriptor's reader goes (the queue is abandoned then); then closes
// the descriptor. A built-in that writes into a pipe writes into such a queue, so it
// never waits on the program that reads the pipe.
class PipeFeeder {
 public:
  PipeFeeder(ByteQueue& queue, int fd);
  ~PipeFeeder() { Join(); }
  PipeFeeder(const PipeFeeder&) = delete;
  PipeFeeder& operator=(const PipeFeeder&) = delete;
  void Join();

 private:
  std::thread thread_;
};

}  // namespace kova::extensions
