// kova: the shell in the terminal it is started from. It takes no arguments: its settings
// file lies beside the executable.
#include <unistd.h>

#include <climits>
#include <string>

#include "host/environment.h"
#include "host/instance_registry.h"
#include "host/terminal/terminal_back_end.h"
#include "shell/shell.h"
#include "shell/startup.h"

using namespace kova;

int main() {
  shell::ShellOptions options;
  options.exeHostPath = host::RunningExecutablePath();
  options.integrityPath = options.exeHostPath;
  options.hostWorkingDir = host::WorkingDirectory();
  host::WindowSystem windows;
  host::TerminalBackEnd terminal(windows);
  // Copies of this executable share their class words through the per-user registry.
  host::InstanceRegistry registry(options.registryDir, options.exeHostPath);
  options.firstCopy = registry.Join();
  windows.SetClassWordStore(&registry);
  shell::Shell sh(windows, options);
  shell::StartShell(sh);
}
