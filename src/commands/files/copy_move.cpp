// COPY and MOVE.
#include "commands/commands.h"
#include "shell/shell.h"

namespace kova::commands {

void CopyCommand(Shell&) {}

}  // namespace kova::commands
