// TYPE and ATTRIB.
#include "commands/commands.h"
#include "shell/shell.h"

namespace kova::commands {

void TypeCommand(Shell&) {}
void AttribCommand(Shell&) {}

}  // namespace kova::commands
