// CLS and COLOR.
#include "commands/commands.h"
#include "shell/shell.h"

namespace kova::commands {

void ClsCommand(Shell&) {}
void ColorCommand(Shell&) {}

}  // namespace kova::commands
