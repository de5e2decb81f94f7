// The shell's variables: the DOS environment (the one started programs get) with names
// compared ignoring case, PATH kept in host form underneath, and the names the shell
// makes up as they are read (%CD%, %DATE%, %TIME%, %ERRORLEVEL%).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "extensions/parser.h"

namespace kova::shell {
class Shell;
}

namespace kova::extensions {

// The value %NAME% stands for (the shell's character set), or nothing when undefined.
std::optional<std::string> VariableValue(shell::Shell& shell, std::string_view name);
// Sets (an empty value removes) a variable; PATH's DOS directories become host ones, so
// the program search changes at once. False when the name cannot be a variable.
bool SetVariable(shell::Shell& shell, std::string_view name, std::string_view value);
// Section [Environment] of the settings file, applied once.
void LoadEnvironmentSection(shell::Shell& shell);
// Parse options whose variables are the shell's.
ParseOptions ShellParseOptions(shell::Shell& shell);

}  // namespace kova::extensions
