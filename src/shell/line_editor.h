// The line editor: characters are added and removed at the end of the line only; Esc
// erases it, Enter ends it, and three keys from the settings recall lines from the
// history.
#pragma once

#include <cstdint>

namespace kova::shell {

class Shell;

// Reads one line into CommandLine (terminated) and gives its length.
uint16_t ReadCommandLine(Shell& shell);

}  // namespace kova::shell
