// Texts and small helpers shared by the file commands (DIR, COPY, MOVE, DEL, REN, TYPE,
// ATTRIB); each command's own messages stay in its own file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "base/ascii.h"
#include "commands/messages.h"
#include "textwindow/console.h"

namespace kova::commands {

constexpr const char* PathNotFoundMessage = "Invalid path or file not found";
// A directory a search could not read (no file handle left, an I/O error): it may hold
// anything, so it is never taken for an empty one.
constexpr const char* AccessDeniedMessage = "Access denied";
// Of one file among many (after the bell, or after the file's name).
constexpr const char* CreationErrorMessage = "File creation error on ";
constexpr const char* ReadErrorMessage = "File read error on ";
constexpr const char* DeletedMessage = " deleted";
constexpr const char* NotDeletedMessage = " not deleted";
constexpr const char* SecondOntoOneMessage = "File not moved: another file was moved onto ";

// A number in a field that follows text on its line: one wider than the field keeps one
// blank before it, so that it never runs into the text.
inline textwindow::ConsoleOutput& NumberAfterText(textwindow::ConsoleOutput& out, int64_t value,
                                                  int field) {
  char digits[32];
  const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
  if (n > field) out.Write(' ');
  return out.Number(value, field);
}

}  // namespace kova::commands
