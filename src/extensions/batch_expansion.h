// The %-forms of the place running now: in a batch file %0 to %9, %*, %~1 (and %~dp0 and
// the other modifiers), %% and FOR's %%V, with a name not defined standing for nothing;
// at the prompt FOR's %V beside the shell's own variables.
#pragma once

#include <string>
#include <string_view>

#include "extensions/parser.h"

namespace kova::shell {
class Shell;
}

namespace kova::extensions {

// The parse options of the place running now.
ParseOptions CurrentParseOptions(shell::Shell& shell);
// A word of a statement (an IF operand, a FOR set) expanded as CurrentParseOptions would.
std::string ExpandWord(shell::Shell& shell, std::string_view raw);

}  // namespace kova::extensions
