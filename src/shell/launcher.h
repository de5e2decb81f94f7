// Starting a program or a document named by the command word, with the associations of
// WIN.INI, and reporting what the loader says.
#pragma once

#include <string>

#include "programs/loader.h"

namespace kova::shell {

class Shell;

// Leaves the status in shell.lastStatus: 1 when the loader failed, else the started
// program's exit status (128 + N when signal N ended it).
void LaunchProgram(Shell& shell);

// What LaunchProgram is made of, for the other ways of starting a program. The loader's
// context for the shell as it stands (drive map, current directory, PATH):
host::LaunchContext LaunchContextOf(Shell& shell);
// The command line the loader gets for the split line (.exe added, or the association's
// template filled); announced is false when the line goes as typed, unannounced.
std::string LoaderCommandLine(Shell& shell, bool& announced);
// The one line with the loader's outcome for its result code.
void WriteLaunchOutcome(Shell& shell, unsigned result);

}  // namespace kova::shell
