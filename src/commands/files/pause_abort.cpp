// Ctrl+S and Esc during a long file command. The pause message is written at the cursor,
// then blanked again, so the listing goes on exactly where it was.
#include "commands/files/pause_abort.h"

#include <string>
#include <string_view>

#include "shell/shell.h"

namespace kova::commands {
namespace {

constexpr char CtrlS = 19;
constexpr char Esc = 27;
constexpr std::string_view PauseMessage = "PRESS ANY KEY TO CONTINUE (<Esc> TO ABORT) . . .";
constexpr const char* AbortedMessage = "***** ABORTED *****";

}  // namespace

// The pause and abort messages answer the user at the keyboard, so they go to the window
// even while the command's output goes to a file.
bool CheckPauseAbort(shell::Shell& sh) {
  textwindow::ConsoleOutput& screen = sh.console.WindowOut();
  bool abort = false;
  const char key = static_cast<char>(sh.console.TakeKey());
  if (key == CtrlS) {
    const int column = sh.window.CurrentColumn();
    const int row = sh.window.CurrentRow();
    screen.Write(PauseMessage).Flush();
    abort = static_cast<char>(sh.console.TakeKey()) == Esc;
    sh.window.PlaceCursor(column, row);
    screen.Write(std::string(PauseMessage.size(), ' ')).Flush();
    sh.window.PlaceCursor(column, row);
  } else if (key == Esc) {
    abort = true;
  }
  if (abort) {
    screen.Write(AbortedMessage).EndLine();
    sh.stopped = true;
  }
  return abort;
}

int FileStatus(shell::Shell& sh) {
  return sh.stopped || sh.console.Out().BellsRung() > 0 ? 1 : 0;
}

bool StopRequested(shell::Shell& sh) {
  return sh.console.KeyWaiting() && CheckPauseAbort(sh);
}

}  // namespace kova::commands
