// HELP: opens the shell's help file at its index in the help viewer, or with Extensions on
// at the topic of the command word given (HELP DIR). What the viewer does with it (paging
// in the terminal, a flag on the headless front end) is the host's.
#include "commands/commands.h"
#include "shell/shell.h"

namespace kova::commands {

// The viewer's answer is not looked at: there is nothing the shell could tell the user.
int HelpCommand(Shell& sh) {
  if (sh.settings.Extensions && sh.line.ArgCount >= 2) {
    sh.windows.WinHelp(sh.helpHostPath, host::HELP_KEY, std::string(sh.Arg(2)));
    return 0;
  }
  sh.windows.WinHelp(sh.helpHostPath, host::HELP_INDEX);
  return 0;
}

}  // namespace kova::commands
