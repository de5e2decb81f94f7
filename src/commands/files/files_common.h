// Texts and small helpers shared by the file commands (DIR, COPY, MOVE, DEL, REN, TYPE,
// ATTRIB); each command's own messages stay in its own file.
#pragma once

#include <string_view>

#include "base/ascii.h"
#include "commands/messages.h"

namespace kova::commands {

constexpr const char* PathNotFoundMessage = "Invalid path or file not found";

// Equal texts with the letters a to z taken as A to Z; no other character folds.
inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return SameIgnoringAsciiCase(a, b);
}

}  // namespace kova::commands
