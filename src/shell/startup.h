// The shell's spine: start-up, the command loop, and EXIT.
#pragma once

#include <string>

namespace kova::shell {

class Shell;

// Start-up, then the command loop; never returns (the program ends inside the loop).
[[noreturn]] void StartShell(Shell& shell);
[[noreturn]] void CommandLoop(Shell& shell);
void ExitCommand(Shell& shell);

// The characters of path before its first full stop, followed by ext.
std::string DerivedFileName(const std::string& path, const char* ext);

}  // namespace kova::shell
