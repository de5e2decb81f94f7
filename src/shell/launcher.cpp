// The program launcher.
#include "shell/launcher.h"

#include "shell/shell.h"

namespace kova::shell {

void LaunchProgram(Shell& shell) {
  shell.Out().Write("Bad command or file name").EndLine();
}

}  // namespace kova::shell
