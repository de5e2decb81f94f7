// A built-in's output into a pipe that a program of the same pipeline reads. The shell's
// own thread runs the built-in, so while the pipe is full it does not just wait: it gives
// the window what the other stages wrote for it, and reads the keys (Ctrl+C reaches the
// stages), so that the reader of the pipe can go on and nothing waits in a circle.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "textwindow/output_sink.h"

namespace kova::extensions {

// Called while a pipe is full; it must not write into that pipe.
using WhileFull = std::function<void()>;

// Makes fd (our write end of a pipe) non-blocking, so that a full pipe can be waited for
// with WhileFull called meanwhile.
void MakeWritesWait(int fd);
// Writes all of bytes onto fd (non-blocking), calling whileFull while it is full; false
// when the reader is gone.
bool WriteWaiting(int fd, std::string_view bytes, const WhileFull& whileFull);
// Waits until fd takes more, calling whileFull every few milliseconds.
void WaitWritable(int fd, const WhileFull& whileFull);

// The shell's text made host text (UTF-8, LF line ends) as HostFileSink makes it.
class PipeSink : public textwindow::OutputSink {
 public:
  PipeSink(int fd, WhileFull whileFull) : fd_(fd), whileFull_(std::move(whileFull)) {}
  ~PipeSink() override { Flush(); }
  PipeSink(const PipeSink&) = delete;
  PipeSink& operator=(const PipeSink&) = delete;

  void Put(std::string_view piece) override;
  void Flush() override;
  bool Failed() const override { return gone_; }

 private:
  void WriteHeld();

  int fd_;
  WhileFull whileFull_;
  std::string held_;
  textwindow::HostTextConverter converter_;
  bool gone_ = false;  // the reader went: what follows is dropped
};

}  // namespace kova::extensions
