// Message texts that the shell's own parts and the commands above them both write, kept once.
#pragma once

namespace kova::shell {

// A drive letter that names no drive (the loader's code 3, and every command's).
constexpr const char* InvalidDriveMessage = "Invalid drive specification";

}  // namespace kova::shell
