// Starting a program or a document named by the command word, with the associations of
// WIN.INI, and reporting what the loader says.
#pragma once

namespace kova::shell {

class Shell;

// Leaves the status in shell.lastStatus: 1 when the loader failed, else the started
// program's exit status (128 + N when signal N ended it).
void LaunchProgram(Shell& shell);

}  // namespace kova::shell
