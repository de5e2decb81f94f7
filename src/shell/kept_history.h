// The kept history of the extended line editor: which lines are kept (no repeat of the
// line before, none with a leading space, at most 1,000) and the ways of finding one
// again. It decides; the history file stores (history_file.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shell/history_file.h"

namespace kova::shell {

class KeptHistory {
 public:
  explicit KeptHistory(std::string filePath) : file_(std::move(filePath)) {}

  // Reads the file once (its lines in the Windows character set; lines that are not UTF-8,
  // are too long for a command line or hold control characters are skipped).
  void Load();
  // Keeps an entered line (cp1252) here and in the file, unless it is empty, begins with
  // a space or repeats the line before.
  void Keep(std::string_view line);

  size_t Count() const { return lines_.size(); }
  const std::string& Line(size_t i) const { return lines_[i]; }  // 0 is the oldest
  // The newest line before `before` that begins with prefix (a-z taken as A-Z), or -1.
  long FindPrefix(std::string_view prefix, size_t before) const;
  // The newest line before `before` that holds text anywhere (a-z taken as A-Z), or -1.
  long FindText(std::string_view text, size_t before) const;

 private:
  HistoryFile file_;
  std::vector<std::string> lines_;
  bool loaded_ = false;
};

}  // namespace kova::shell
