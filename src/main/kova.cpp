// kova: the shell in the terminal it is started from. Its settings file lies beside the
// executable; the only arguments it answers are --help and --version, and it ignores any
// other.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/dispatch.h"
#include "host/environment.h"
#include "host/instance_registry.h"
#include "host/terminal/terminal_back_end.h"
#include "shell/shell.h"
#include "shell/startup.h"

using namespace kova;

namespace {

constexpr const char* Usage =
    "Usage: kova [--help | --version]\n"
    "A DOS-style command shell in a text window of its own, run in this terminal.\n"
    "Its settings are the file beside the executable named after it up to its first\n"
    "full stop, with the extension .ini (see kova(1)). Type HELP in the shell for help,\n"
    "EXIT to leave.\n";

// --help and --version answer on stdout and end the program before the terminal is
// touched; -1 means the shell is to run.
int AnswerArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(Usage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s\n", shell::VersionLine);
      return 0;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = AnswerArguments(argc, argv); status >= 0) return status;
  if (std::string why = host::TerminalBackEnd::CannotRunHere(); !why.empty()) {
    std::fprintf(stderr, "kova: %s\n", why.c_str());
    return 1;
  }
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
  shell::StartShell(sh, commands::DispatchCommand);
}
