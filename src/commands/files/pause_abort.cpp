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

bool CheckPauseAbort(shell::Shell& sh) {
  bool abort = false;
  const char key = static_cast<char>(sh.console.TakeKey());
  if (key == CtrlS) {
    const int column = sh.window.CurrentColumn();
    const int row = sh.window.CurrentRow();
    sh.Out().Write(PauseMessage).Flush();
    abort = static_cast<char>(sh.console.TakeKey()) == Esc;
    sh.window.PlaceCursor(column, row);
    sh.Out().Write(std::string(PauseMessage.size(), ' ')).Flush();
    sh.window.PlaceCursor(column, row);
  } else if (key == Esc) {
    abort = true;
  }
  if (abort) sh.Out().Write(AbortedMessage).EndLine();
  return abort;
}

bool StopRequested(shell::Shell& sh) {
  return sh.console.KeyWaiting() && CheckPauseAbort(sh);
}

}  // namespace kova::commands
