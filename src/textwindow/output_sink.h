// Where a command's output goes: the window (console.h), a host file, or a string. The
// commands write the shell's character set with CR LF line ends; each sink takes the
// pieces as the console stream hands them over and keeps them in its own form.
#pragma once

#include <string>
#include <string_view>

namespace kova::textwindow {

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // One piece of output, as the stream hands it over (it may end inside a line).
  virtual void Put(std::string_view piece) = 0;
  // Whatever the sink still holds goes where it belongs.
  virtual void Flush() {}
  // Output no longer arrives (a write failed, or the reader of a pipe went): a command
  // that would write on and on can stop.
  virtual bool Failed() const { return false; }
};

// Keeps the output as written, for tests and for commands whose output is read back.
class StringSink : public OutputSink {
 public:
  void Put(std::string_view piece) override { text_.append(piece); }
  const std::string& Text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

// The shell's text as the host's: cp1252 to UTF-8 and each CR LF to LF. A CR that ends a
// piece waits for the next one, so a line end split between two pieces is still one LF.
class HostTextConverter {
 public:
  void Append(std::string_view piece, std::string& out);
  // A CR still waiting goes out as it is, since no LF came.
  void Finish(std::string& out);

 private:
  bool pendingCr_ = false;
};

// Writes host text to an open file: UTF-8, each CR LF as LF. The descriptor stays the
// caller's. A CR that ends a piece waits for the next one, so a line end split between
// two pieces is still one LF.
class HostFileSink : public OutputSink {
 public:
  explicit HostFileSink(int fd) : fd_(fd) {}
  ~HostFileSink() override { Flush(); }
  HostFileSink(const HostFileSink&) = delete;
  HostFileSink& operator=(const HostFileSink&) = delete;

  void Put(std::string_view piece) override;
  // Writes what is held; a CR still waiting is written as it is, since no LF came.
  void Flush() override;
  // A write failed (the disk is full, the file was closed): what followed was lost.
  bool Failed() const override { return failed_; }

 private:
  void WriteHeld();

  int fd_;
  std::string held_;  // converted, not yet written
  HostTextConverter converter_;
  bool failed_ = false;
};

}  // namespace kova::textwindow
