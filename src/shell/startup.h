// The shell's spine: start-up and the command loop. What a line's command word names is
// the dispatcher's (commands/dispatch.h); the front end hands it in.
#pragma once

#include <string>

namespace kova::shell {

class Shell;

using CommandDispatcher = void (*)(Shell&);

// Start-up, then the command loop; never returns (the program ends inside the loop).
[[noreturn]] void StartShell(Shell& shell, CommandDispatcher dispatch);
// Start-up without the window and the command loop: the executable checked, the settings
// read, the drives mapped, the version texts made (the one-shot runner's start).
void PrepareShell(Shell& shell);
[[noreturn]] void CommandLoop(Shell& shell, CommandDispatcher dispatch);

// The characters of path before its first full stop, followed by ext.
std::string DerivedFileName(const std::string& path, const char* ext);

}  // namespace kova::shell
