// The drive switch: a command word of a letter and a colon makes that drive current.
#pragma once

#include "commands/commands.h"

namespace kova::commands {

int DriveSwitch(Shell& shell);

}  // namespace kova::commands
