// The files of one command's redirections: DOS paths resolved and checked by the DOS layer
// (drive map, links rule, read-only attribute), then opened on the host. An existing file
// that > replaces is written beside and renamed into place once the command is done, so
// it is never emptied first; NUL is the null device and CON the window.
#pragma once

#include <string>
#include <vector>

#include "extensions/parser.h"

namespace kova::shell {
class Shell;
}

namespace kova::extensions {

constexpr const char* FileCreationError = "File creation error - ";
constexpr const char* FileNotFound = "File not found - ";
constexpr const char* OntoItself = "File cannot be copied onto itself";

// Where one of a command's outputs goes.
struct OutputTarget {
  enum class Kind { Window, Null, File };
  Kind kind = Kind::Window;
  int fd = -1;              // Kind::File: ours until Finish
  std::string tempHost;     // written here, renamed onto finalHost by Finish (empty: in place)
  std::string finalHost;    // the file itself
  std::string createdHost;  // a new file this made, removed again when the run is abandoned
};

class CommandFiles {
 public:
  CommandFiles() = default;
  ~CommandFiles() { Abandon(); }
  CommandFiles(const CommandFiles&) = delete;
  CommandFiles& operator=(const CommandFiles&) = delete;
  CommandFiles(CommandFiles&& other) noexcept { *this = std::move(other); }
  CommandFiles& operator=(CommandFiles&& other) noexcept;

  // Opens every redirection of the command, in order; on failure, the one line that
  // says why (nothing of what was opened stays behind: Abandon has run).
  std::string Open(shell::Shell& shell, const SimpleCommand& command);

  int inFd = -1;      // from <; -1: none (or CON)
  int OutFd() const;  // -1 unless the output goes to a file
  int ErrFd() const;  // likewise for errors
  OutputTarget::Kind OutKind() const;
  bool OutRedirected() const { return out_ >= 0; }  // > or >> was given (CON included)
  OutputTarget::Kind ErrKind() const;
  // The existing files the outputs replace or extend (host paths), for the same-file test.
  std::vector<std::string> ExistingTargets() const;

  // The command is done: replaced files are renamed into place, all closed.
  void Finish();
  // Nothing ran: what was made is removed, all closed.
  void Abandon();

 private:
  std::vector<OutputTarget> outputs_;
  int out_ = -1;  // index into outputs_ of the output, -1: the window
  int err_ = -1;  // of errors
  std::vector<std::string> existing_;
};

}  // namespace kova::extensions
