// Every change to the line is echoed and flushed at once, so the window shows it as it
// happens.
#include "shell/line_editor.h"

#include <cstring>

#include "shell/shell.h"

namespace kova::shell {
namespace {

// The line being edited. It has no terminator until Enter, so length alone says where the text
// ends, and it must change together with what is echoed.
struct Editor {
  Shell& shell;
  char* line;
  uint16_t length = 0;

  void Erase() {
    while (length > 0) {
      shell.Out().Write('\b');
      --length;
    }
  }

  void Show(int slot) {
    History& h = shell.history;
    h.HistoryPos = slot;
    const std::string& text = h.HistoryRing[slot];
    // Must come before length is set below, as it sends one backspace for each character of the
    // old line.
    Erase();
    std::memcpy(line, text.data(), text.size());
    shell.Out().Write(text);
    shell.Out().Flush();
    length = static_cast<uint16_t>(text.size());
  }

  void StepHistory(int step) {
    int k = shell.history.StepSlot(step);
    if (k >= 0) Show(k);
  }

  // When no other slot matches, SearchSlot gives HistoryPos back, and that slot replaces the typed
  // text.
  void SearchHistory() { Show(shell.history.SearchSlot(line, length)); }
};

void Beep(Shell& shell) {
  shell.windows.MessageBeep(0);
}

}  // namespace

uint16_t ReadCommandLine(Shell& shell) {
  Editor ed{shell, shell.line.CommandLine};
  const ShellSettings& s = shell.settings;
  // Recall starts from the slot to be filled next, so the first step up lands on the newest line:
  // with HistoryNext at 3, slot 2.
  shell.history.HistoryPos = shell.history.HistoryNext;
  for (;;) {
    uint8_t ch = shell.console.TakeKey();
    if (ch == 8) {
      if (ed.length > 0) {
        shell.Out().Write('\b');
        --ed.length;
      } else {
        Beep(shell);
      }
    } else if (ch == 13) {
      shell.Out().Write('\r');
      ed.line[ed.length] = 0;
      return ed.length;
    } else if (ch == 27) {
      ed.Erase();
    } else if (ch < 32) {
      // Backspace, Enter and Esc were taken above, so a history key set to 8, 13 or 27 has no
      // effect here, nor has one of 32 or more.
      if (ch == s.HistoryDownKey) {
        ed.StepHistory(1);
      } else if (ch == s.HistoryUpKey) {
        ed.StepHistory(9);
      } else if (ch == s.HistorySearchKey) {
        // An empty text would match the first slot looked at, so the search needs something typed.
        if (ed.length > 0) ed.SearchHistory();
      } else {
        Beep(shell);
      }
    } else if (ed.length < 255) {
      shell.Out().Write(static_cast<char>(ch));
      ed.line[ed.length++] = static_cast<char>(ch);
    } else {
      Beep(shell);
    }
  }
}

}  // namespace kova::shell
