// A started program on the headless front end: typed text, pastes and keys go to it while it
// runs, a resize reaches its pty, and a request that reads the picture waits for its end,
// first telling it that no more input comes (its terminal's end-of-file character), as a
// user who stops typing and waits would. So every reply shows a finished command, as
// without a program.
#include <poll.h>

#include <sstream>

#include "programs/program_run.h"
#include "window/headless/headless_back_end.h"

namespace kova::host {
namespace {

// "ctrl", "shift+alt" and so on: the modifiers a key is pressed with.
uint8_t ModifiersOf(const std::string& words) {
  uint8_t mods = 0;
  if (words.find("shift") != std::string::npos) mods |= KeyShift;
  if (words.find("alt") != std::string::npos) mods |= KeyAlt;
  if (words.find("ctrl") != std::string::npos) mods |= KeyCtrl;
  return mods;
}

}  // namespace

bool HeadlessBackEnd::HandleForProgram(const std::string& line, ProgramRun& run) {
  std::string verb = line.substr(0, line.find(' '));
  std::string rest = line.size() > verb.size() ? line.substr(verb.size() + 1) : std::string();
  if (verb == "type") {
    std::string bytes = DecodeTyped(rest);
    run.SendKeys(bytes.data(), bytes.size());
    return true;
  }
  if (verb == "paste") {  // as the program's terminal sends a paste
    if (!run.SendPaste(DecodeTyped(rest))) MessageBeep(0);
    return true;
  }
  if (verb == "key") {
    std::istringstream args(rest);
    std::string name, mods;
    args >> name >> mods;
    ProgramKey key{ProgramKeyByName(name), 0, ModifiersOf(mods)};
    if (name == "CANCEL") {  // Ctrl+Break: the terminal's quit key, Ctrl+backslash
      key = ProgramKey{ProgramKeyName::Character, U'\\', KeyCtrl};
    }
    if (key.name != ProgramKeyName::Character || key.ch != 0) run.SendKey(key);
    return true;
  }
  if (verb == "resize") {
    std::istringstream args(rest);
    int w = 0, h = 0;
    args >> w >> h;
    Windows().ResizeClient(w, h);
    CellSize size = ProgramDisplaySize();
    run.Resize(size.columns, size.rows);
    return true;
  }
  if (verb == "close") run.HangUp();  // a window that closes hangs its program up
  if (verb == "scroll" || verb == "focus" || verb == "close") return Handle(line), true;
  return false;
}

void HeadlessBackEnd::RunForeground(ProgramRun& run) {
  run.AnswerQueries();  // no terminal behind us: the screen answers the program
  bool waiting = false;
  while (!run.Ended()) {
    std::string line;
    if (!waiting && inFd_ >= 0 && ReadLine(line, false)) {
      if (!HandleForProgram(line, run)) {
        pending_.insert(0, line + "\n");  // answered once the program has ended
        waiting = true;
        run.SendEof();
      }
      continue;
    }
    if (!waiting && (inFd_ < 0 || (eof_ && pending_.empty()))) {
      // Nobody will type or ask any more: the program is hung up, as at a closed window
      // (with no requests at all, in-process, its input just ends).
      waiting = true;
      if (inFd_ >= 0) {
        run.HangUp();
      } else {
        run.SendEof();
      }
    }
    pollfd in{inFd_, POLLIN, 0};
    run.Wait(&in, waiting ? 0 : 1, -1);
  }
}

}  // namespace kova::host
