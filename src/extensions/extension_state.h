// What the extension language keeps for a shell between commands (the directory stack,
// the echo switch, programs START left running) and what the executor hands the command
// running now (its piped or redirected input, whether its output is the window).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kova::shell {
class Shell;
}
namespace kova::textwindow {
class OutputSink;
}

namespace kova::extensions {

// Bytes that reach a built-in on its standard input.
class InputSource {
 public:
  virtual ~InputSource() = default;
  // Appends what comes next, waiting for it; false at the end.
  virtual bool Read(std::string& chunk) = 0;
};

// Input read from a host descriptor (a redirected file, a pipe, standard input), closed at
// the end when it is the source's own.
class FdInput : public InputSource {
 public:
  enum class Owned : bool { No, Yes };
  explicit FdInput(int fd, Owned owned = Owned::No) : fd_(fd), owned_(owned) {}
  ~FdInput() override;
  FdInput(const FdInput&) = delete;
  FdInput& operator=(const FdInput&) = delete;
  bool Read(std::string& chunk) override;

 private:
  int fd_;
  Owned owned_;
};

struct ExtensionState {
  bool environmentLoaded = false;  // [Environment] of the settings file applied
  bool echoOn = true;
  std::vector<std::string> directoryStack;  // PUSHD's, the latest last
  std::vector<pid_t> started;               // by START, reaped as they end
  // The running built-in's input; nullptr: the keyboard.
  InputSource* input = nullptr;
  bool outputIsWindow = true;  // the running built-in writes to the window
  // The shell's own failure lines (syntax, redirection, programs that could not start);
  // nullptr: the commands' output stream. The one-shot runner points it at stderr.
  textwindow::OutputSink* errors = nullptr;
  // One shot: programs run straight on the standard streams, never on a pty.
  bool oneShot = false;
};

// The state of this shell, made on first use.
ExtensionState& StateOf(shell::Shell& shell);

}  // namespace kova::extensions
