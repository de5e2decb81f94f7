// The copy of one file as COPY and MOVE make it, shared by their plain form and their
// form with switches (copy_switches.cpp).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dos/dos.h"

namespace kova::shell {
class Shell;
}

namespace kova::commands {

// One file: its echo line (source => destination), then the copy with the source's date
// and time; a failure writes its one line and removes a partial copy. True when the copy
// was made. destEntry: the destination as resolved, handed on (or null).
bool CopyOneFile(shell::Shell& sh, const std::string& source, const std::string& dest,
                 dos::KeptName kept, const dos::PathEntry* destEntry = nullptr);

// A path that names a file (not a directory) that is there now.
bool IsPlainFile(dos::Dos& dos, const std::string& path);

// Asked before an existing file is replaced (COPY /-Y): true to replace it.
using ReplaceQuestion = std::function<bool(const std::string& dest)>;

// COPY or MOVE (the command word says which) of every file the source word matches onto
// the target word (none, or ".": the same names in the current directory), with its
// closing count; the status of the whole.
int CopyMatches(shell::Shell& sh, std::string_view sourceWord,
                std::optional<std::string_view> targetWord, const ReplaceQuestion& mayReplace);

}  // namespace kova::commands
