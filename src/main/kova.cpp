// kova: the shell in the terminal it is started from. It takes no arguments: its settings
// file lies beside the executable.
#include <unistd.h>

#include <climits>
#include <string>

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
  shell::Shell sh(windows, options);
  shell::StartShell(sh);
}
