// kova: the shell in the terminal it is started from. It takes no arguments: its settings
// file lies beside the executable.
#include <unistd.h>

#include <climits>
#include <string>

#include "host/instance_registry.h"
#include "host/terminal/terminal_window.h"
#include "shell/shell.h"
#include "shell/startup.h"

using namespace kova;

namespace {

std::string SelfPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "/proc/self/exe";
  buf[n] = 0;
  return buf;
}

}  // namespace

int main() {
  shell::ShellOptions options;
  options.exeHostPath = SelfPath();
  options.integrityPath = options.exeHostPath;
  char cwd[PATH_MAX];
  options.hostWorkingDir = getcwd(cwd, sizeof cwd) ? cwd : "/";
  host::TerminalWindowSystem windows;
  // Copies of this executable share their class words through the per-user registry.
  host::InstanceRegistry registry(options.registryDir, options.exeHostPath);
  options.firstCopy = registry.Join();
  windows.SetClassWordStore(&registry);
  shell::Shell sh(windows, options);
  shell::StartShell(sh);
}
