// The host process environment, as the DOS environment block is made from it. How PATH is
// shown in DOS form is left to the DOS layer.
#pragma once

#include <string>
#include <vector>

namespace kova::host {

// The process environment in its own order, each entry NAME=value.
std::vector<std::string> HostEnvironment();

// The host path of the running program's executable, as the kernel names it.
std::string RunningExecutablePath();

// The process's working directory, or "/" when it cannot be had.
std::string WorkingDirectory();

}  // namespace kova::host
