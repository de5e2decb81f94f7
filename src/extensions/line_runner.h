// Where the command loop hands a typed line. With Extensions off the split line goes to
// the commands' dispatcher exactly as before; with them on the raw line is parsed as the
// extension language and run.
#pragma once

#include <string_view>

#include "extensions/parser.h"

namespace kova::shell {
class Shell;
}

namespace kova::extensions {

// The dispatcher the front ends give the command loop.
void DispatchLine(shell::Shell& shell);
// Parses and runs one line of the extension language (the shell's character set); a line
// that does not parse gets its one line of message and status 1. Gives the status.
int RunLine(shell::Shell& shell, std::string_view line);
// The same with parse options of the caller's (a batch file's %1 forms); options without
// a variable lookup get the shell's.
int RunLine(shell::Shell& shell, std::string_view line, ParseOptions options);

}  // namespace kova::extensions
