// Message texts that more than one of the directory, drive and system commands write.
#pragma once

namespace kova::commands {

constexpr const char* InvalidDriveMessage = "Invalid drive specification";
constexpr const char* ParameterCountMessage = "Invalid number of parameters";

}  // namespace kova::commands
