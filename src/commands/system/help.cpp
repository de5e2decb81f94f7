// HELP.
#include "commands/commands.h"
#include "shell/shell.h"

namespace kova::commands {

void HelpCommand(Shell&) {}

}  // namespace kova::commands
