// CD, CDD, MD, RD and the drive switch.
#include "commands/system/drive_switch.h"
#include "shell/shell.h"

namespace kova::commands {

void CdCommand(Shell&) {}
void CdRootCommand(Shell&) {}
void CdParentCommand(Shell&) {}
void CdSameCommand(Shell&) {}
void CddCommand(Shell&) {}
void MdCommand(Shell&) {}
void RdCommand(Shell&) {}
void DriveSwitch(Shell&) {}

}  // namespace kova::commands
