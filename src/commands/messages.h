// Message texts that commands of more than one family write, kept once.
#pragma once

#include "shell/messages.h"

namespace kova::commands {

constexpr char Bell = 7;  // beeps and takes no cell
constexpr const char* InvalidParameterCount = "Invalid number of parameters";
using shell::InvalidDriveMessage;
constexpr const char* InvalidSwitchMessage = "Invalid switch - ";  // and the switch

}  // namespace kova::commands
