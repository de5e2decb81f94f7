// DEL and REN.
#include "commands/commands.h"
#include "shell/shell.h"

namespace kova::commands {

void DelCommand(Shell&) {}
void RenCommand(Shell&) {}

}  // namespace kova::commands
