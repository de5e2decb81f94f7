// DEL with Extensions on: /P asks before each file, /Q never asks; without /Q, deleting
// every file of a directory (*.*, or the directory's own name) asks first.
#pragma once

namespace kova::shell {
class Shell;
}

namespace kova::commands {

int DelWithSwitches(shell::Shell& sh);

}  // namespace kova::commands
