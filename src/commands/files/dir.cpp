// DIR: lists a directory.
#include "commands/commands.h"
#include "shell/shell.h"

namespace kova::commands {

void DirCommand(Shell&) {}

}  // namespace kova::commands
