// Host paths joined the one way every layer needs: a directory and a name with one slash
// between them, whether or not the directory ends in one.
#pragma once

#include <string>

namespace kova {

std::string JoinHost(const std::string& dir, const std::string& name);

}  // namespace kova
