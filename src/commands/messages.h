// Message texts that commands of more than one family write, kept once.
#pragma once

namespace kova::commands {

constexpr char Bell = 7;  // beeps and takes no cell
constexpr const char* InvalidParameterCount = "Invalid number of parameters";
constexpr const char* InvalidDriveMessage = "Invalid drive specification";
constexpr const char* NotDeleted = " not deleted";  // after a file DEL or MOVE could not remove

}  // namespace kova::commands
