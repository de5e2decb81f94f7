// Starting a program or a document named by the command word, with the associations of
// WIN.INI, and reporting what the loader says.
#pragma once

namespace kova::shell {

class Shell;

void LaunchProgram(Shell& shell);

}  // namespace kova::shell
