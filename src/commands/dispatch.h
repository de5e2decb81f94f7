// The dispatcher: what the command word of a split line names, tried in a fixed order:
// a built-in command (the table made from the command list), a drive switch, nothing,
// or a program. The front ends hand it to the shell's command loop.
#pragma once

namespace kova::shell {
class Shell;
}

namespace kova::commands {

using CommandHandler = int (*)(shell::Shell&);

struct CommandEntry {
  const char* word;  // as the user types it, any case of a-z
  CommandHandler handler;
};

// Runs the split line and keeps its status in the shell's lastStatus; an empty line
// leaves the status as it was.
void DispatchCommand(shell::Shell& shell);

// Whether the dispatcher runs a word as a built-in command (EXIT and ? included), rather
// than a drive switch, nothing or a program.
bool IsBuiltinWord(const char* word);

}  // namespace kova::commands
