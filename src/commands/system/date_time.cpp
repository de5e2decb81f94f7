// DATE and TIME.
#include "commands/commands.h"
#include "shell/shell.h"

namespace kova::commands {

void DateCommand(Shell&) {}
void TimeCommand(Shell&) {}

}  // namespace kova::commands
