// VOL and DISK.
#include "commands/commands.h"
#include "shell/shell.h"

namespace kova::commands {

void VolCommand(Shell&) {}
void DiskCommand(Shell&) {}

}  // namespace kova::commands
