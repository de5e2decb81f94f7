// The copy of one file as COPY and MOVE make it, shared by their plain form and their
// form with switches (copy_switches.cpp).
#pragma once

#include <string>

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

}  // namespace kova::commands
