// What the kept history keeps and how a line is found in it. The file is read once, on
// first use; after that the lines this copy enters are added here and appended there, so a
// file that cannot be written still leaves a history for the run.
#include "shell/kept_history.h"

#include <algorithm>
#include <optional>

#include "base/ascii.h"
#include "base/charset.h"

namespace kova::shell {
namespace {

constexpr size_t MostLineLength = 255;

bool Usable(std::string_view line) {
  if (line.empty() || line.size() > MostLineLength || line[0] == ' ') return false;
  for (char c : line) {
    if (static_cast<unsigned char>(c) < 32) return false;
  }
  return true;
}

bool SameAt(std::string_view line, size_t at, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (UpperAscii(line[at + i]) != UpperAscii(text[i])) return false;
  }
  return true;
}

}  // namespace

void KeptHistory::Load() {
  if (loaded_) return;
  loaded_ = true;
  for (const std::string& utf8 : file_.ReadLines()) {
    std::optional<std::string> line = Utf8ToCp1252(utf8);
    if (!line || !Usable(*line)) continue;
    if (!lines_.empty() && lines_.back() == *line) continue;
    lines_.push_back(std::move(*line));
  }
}

void KeptHistory::Keep(std::string_view line) {
  Load();
  if (!Usable(line)) return;
  if (!lines_.empty() && lines_.back() == line) return;
  lines_.emplace_back(line);
  if (lines_.size() > KeptHistoryLines) lines_.erase(lines_.begin());
  // A byte the character set leaves undefined would not read back as itself, so such a
  // line is kept for this run only.
  if (!HasUndefinedCp1252(line)) file_.Append(Cp1252ToUtf8(line));
}

long KeptHistory::FindPrefix(std::string_view prefix, size_t before) const {
  for (size_t i = std::min(before, lines_.size()); i-- > 0;) {
    const std::string& l = lines_[i];
    if (l.size() >= prefix.size() && SameAt(l, 0, prefix)) return static_cast<long>(i);
  }
  return -1;
}

long KeptHistory::FindText(std::string_view text, size_t before) const {
  for (size_t i = std::min(before, lines_.size()); i-- > 0;) {
    const std::string& l = lines_[i];
    for (size_t at = 0; at + text.size() <= l.size(); ++at) {
      if (SameAt(l, at, text)) return static_cast<long>(i);
    }
  }
  return -1;
}

}  // namespace kova::shell
