// PUSHD and POPD (a stack of directories over CDD, which changes drive and directory at
// once), TITLE (the window's title) and START (a program or document started without
// waiting for it).
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "commands/dispatch.h"
#include "commands/messages.h"
#include "dos/dos.h"
#include "extensions/executor.h"
#include "extensions/extension_state.h"
#include "extensions/extension_words.h"
#include "programs/direct_process.h"
#include "shell/launcher.h"
#include "shell/shell.h"

namespace kova::extensions {
namespace {

constexpr size_t MaxTitle = 79;  // as the WindowTitle setting holds

// CDD to a directory, with CDD's own messages; its status.
int ChangeTo(shell::Shell& shell, const std::string& dir) {
  FillLine(shell, "CDD " + dir);
  commands::DispatchCommand(shell);
  return shell.lastStatus;
}

}  // namespace

int PushdCommand(shell::Shell& shell) {
  ExtensionState& st = StateOf(shell);
  std::string dir = ArgumentText(shell);
  if (shell.line.ArgCount == 1) {
    for (auto it = st.directoryStack.rbegin(); it != st.directoryStack.rend(); ++it) {
      shell.Out().Write(*it).EndLine();
    }
    return 0;
  }
  std::string here = shell.dos->DosGetCurDir(0);
  if (ChangeTo(shell, dir) != 0) return 1;
  st.directoryStack.push_back(here);
  return 0;
}

int PopdCommand(shell::Shell& shell) {
  ExtensionState& st = StateOf(shell);
  if (st.directoryStack.empty()) return 0;  // as in cmd: nothing to go back to
  std::string dir = st.directoryStack.back();
  st.directoryStack.pop_back();
  return ChangeTo(shell, dir);
}

int TitleCommand(shell::Shell& shell) {
  std::string title = ArgumentText(shell);
  if (title.size() > MaxTitle) title.resize(MaxTitle);
  shell.windows.SetWindowText(title);
  return 0;
}

int StartCommand(shell::Shell& shell) {
  std::string what = ArgumentText(shell);
  if (shell.line.ArgCount < 2) {
    shell.Out().Write(commands::InvalidParameterCount).EndLine();
    return 1;
  }
  FillLine(shell, what);
  bool announced = false;
  std::string command = shell::LoaderCommandLine(shell, announced);
  if (announced) shell.Out().Write(command).EndLine();
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  host::DirectStart started =
      host::StartDirect(command, shell::LaunchContextOf(shell), null, null, null, 0);
  if (null >= 0) close(null);
  shell::WriteLaunchOutcome(shell, started.code);
  if (started.pid < 0) return 1;
  StateOf(shell).started.push_back(started.pid);
  return 0;
}

}  // namespace kova::extensions
