// The executor: runs a parsed line. Pipelines run in order as their chains allow; each
// simple command runs through the dispatcher (built-ins and the extension's own words,
// with the output sink and input its redirections give) or, when a program has
// redirections or stands in a pipe, is started straight onto pipes and files, all stages
// at once. A plain program on its own keeps the launcher's pty path.
#pragma once

#include <string_view>

#include "extensions/parser.h"

namespace kova::shell {
class Shell;
}

namespace kova::extensions {

// Leaves the status in shell.lastStatus and gives it (an empty list leaves it as it was).
int RunCommandList(shell::Shell& shell, const CommandList& list);
// Runs one pipeline whatever its chain says.
int RunPipeline(shell::Shell& shell, const Pipeline& pipeline);

// Fills the shell's command line, raw line and words from a command's text as the command
// loop fills them from a typed line (at most 255 characters are kept).
void FillLine(shell::Shell& shell, std::string_view text);
// The dispatcher of a split line with Extensions on: the extension's own words first,
// then the commands' dispatcher.
void DispatchExtended(shell::Shell& shell);
// One failure line of the shell's own, where such lines go (the window, or stderr).
void WriteError(shell::Shell& shell, std::string_view line);

}  // namespace kova::extensions
