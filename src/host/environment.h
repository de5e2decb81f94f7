// The host process environment, as the DOS environment block is made from it. How PATH is
// shown in DOS form is left to the DOS layer.
#pragma once

#include <string>
#include <vector>

namespace kova::host {

// The process environment in its own order, each entry NAME=value.
std::vector<std::string> HostEnvironment();

}  // namespace kova::host
