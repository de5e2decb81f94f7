// VER, VERIFY and MEMORY.
#include "commands/commands.h"
#include "shell/shell.h"

namespace kova::commands {

void VerCommand(Shell&) {}
void VerifyCommand(Shell&) {}
void MemoryCommand(Shell&) {}

}  // namespace kova::commands
