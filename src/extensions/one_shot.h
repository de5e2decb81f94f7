// One shot, for scripts and cron: a shell with no window runs a job (one command line,
// later a batch file) with its output on standard output as UTF-8 text, the shell's own
// failure lines on standard error, and ends with the last status. No terminal is needed.
#pragma once

#include <functional>
#include <string_view>

#include "shell/shell.h"

namespace kova::extensions {

// Builds the shell, runs job on it and gives the exit status (the last status, at most
// 255). EXIT inside the job ends the program at once, with what was written flushed.
int RunOneShot(shell::ShellOptions options, const std::function<void(shell::Shell&)>& job);

// One command line, given in UTF-8: with Extensions on as their language, with them off
// split and dispatched as the command loop would.
int RunOneShotLine(shell::ShellOptions options, std::string_view utf8Line);

}  // namespace kova::extensions
