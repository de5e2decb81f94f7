// Texts and small helpers shared by the file commands (DIR, COPY, MOVE, DEL, REN, TYPE,
// ATTRIB); each command's own messages stay in its own file.
#pragma once

#include <string_view>

#include "commands/messages.h"

namespace kova::commands {

constexpr const char* PathNotFoundMessage = "Invalid path or file not found";

// Equal texts with the letters a to z taken as A to Z; no other character folds.
inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace kova::commands
