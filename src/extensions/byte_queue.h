// Bytes handed from one thread to another: what a stage of a pipeline wrote, kept for a
// reader that runs later or elsewhere (a built-in filter, the window), so no writer ever
// waits on a reader that cannot run yet.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kova::extensions {

class ByteQueue {
 public:
  enum class Got { Bytes, Nothing, End };
  void Append(std::string_view bytes);
  void Close();  // nothing more will come
  // Takes what waits, waiting up to timeoutMs for some (-1: as long as it takes). End once
  // the queue is closed and empty.
  Got Take(std::string& out, int timeoutMs = -1);
  bool Ended();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::string bytes_;
  bool closed_ = false;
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
  // Nobody reads any more: the descriptor is closed now (a writer then gets EPIPE), and
  // the thread ends.
  void Stop();

 private:
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace kova::extensions
