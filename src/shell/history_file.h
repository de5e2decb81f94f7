// The kept history's file: where it lives, reading its last lines, and appending one line
// under a lock so that copies running at once lose nothing. It stores; what is kept is
// the kept history's choice (kept_history.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kova::shell {

constexpr size_t KeptHistoryLines = 1000;  // the newest this many lines are read
// The file may grow this far past KeptHistoryLines before it is cut back to them, so that a
// full history costs an append per line, not a rewrite.
constexpr size_t HistorySlackLines = 100;
constexpr size_t HistoryReadBytes = size_t{1} << 20;  // of a larger file, only the end is read

// $XDG_STATE_HOME/kova/history, or ~/.local/state/kova/history; empty when neither an
// absolute XDG_STATE_HOME nor HOME is set.
std::string HistoryFilePath();

class HistoryFile {
 public:
  explicit HistoryFile(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

  // The file's last lines (UTF-8, oldest first, at most KeptHistoryLines; a CR before a
  // line's LF belongs to its end). A missing, unreadable or non-regular file (a FIFO, a
  // device) gives none, without waiting.
  std::vector<std::string> ReadLines() const;
  // Appends one line (UTF-8, no line end) under an exclusive lock, then, when the file has
  // grown past KeptHistoryLines by more than the slack, writes its last KeptHistoryLines
  // lines beside it and renames them over it.
  // Makes the file (mode 0600) and its directory (0700) when missing. False when the line
  // could not be written; nothing is changed then. A lock still held when the wait runs
  // out is not waited for again: later lines try it once, until it is had.
  bool Append(const std::string& line);

 private:
  std::string path_;
  bool lockStuck_ = false;
};

}  // namespace kova::shell
