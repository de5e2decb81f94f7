// Terminfo through ncurses. <term.h> defines many short macros, so it is included in this
// file alone, and nothing else is done here.
#include "window/terminal/terminal_caps.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace kova::host {
namespace {

// A string capability: "" when absent or cancelled.
std::string Str(const char* cap) {
  char* value = tigetstr(cap);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
  return WithoutPadding(value);
}

bool Flag(const char* cap) {
  return tigetflag(cap) > 0;
}

int Num(const char* cap) {
  return tigetnum(cap);
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

void ReadCaps(const std::string& term, bool trueColourHint, TerminalCaps& caps) {
  caps = TerminalCaps{};
  caps.name = term;
  std::string cup = Str("cup");
  caps.cursorAddress = cup;
  caps.ansiCursor = cup == "\x1b[%i%p1%d;%p2%dH";
  caps.enterScreen = Str("smcup");
  caps.leaveScreen = Str("rmcup");
  caps.hideCursor = Str("civis");
  caps.showCursor = caps.hideCursor.empty() ? "" : Str("cnorm");
  caps.clearScreen = Str("clear");
  caps.resetAttributes = Str("sgr0");
  caps.reverse = Str("rev");
  caps.wrapOff = Str("rmam");
  caps.wrapOn = caps.wrapOff.empty() ? "" : Str("smam");
  caps.lastCellScrolls = Flag("am") && !Flag("xenl") && caps.wrapOff.empty();
  caps.beep = Str("bel");

  // The xterm family (terminfo's XT flag, or the name) takes the xterm extras.
  bool xterm = Flag("XT") || StartsWith(term, "xterm") || StartsWith(term, "tmux") ||
               StartsWith(term, "rxvt") || StartsWith(term, "alacritty") ||
               StartsWith(term, "foot") || StartsWith(term, "kitty");
  int colours = Num("colors");
  // COLORTERM is trusted only from the xterm family, since it passes unchanged through
  // screen and the like; terminfo's own RGB and Tc flags always are.
  bool direct = Flag("RGB") || Flag("Tc") || (xterm && trueColourHint);
  if (colours >= 256) {
    caps.colours = direct ? ColourDepth::Direct : ColourDepth::Palette;
  } else if (colours >= 16) {
    caps.colours = ColourDepth::Sixteen;
  } else if (colours >= 8) {
    caps.colours = ColourDepth::Eight;
  } else {
    caps.colours = ColourDepth::None;
  }
  // Plain "xterm" counts 8 colours, though the terminal behind it may take 24-bit colour.
  if (direct && colours >= 8) caps.colours = ColourDepth::Direct;
  if (!Str("tsl").empty() && !Str("fsl").empty()) {
    caps.titleStart = Str("tsl");
    caps.titleEnd = Str("fsl");
  } else if (!Str("TS").empty()) {
    caps.titleStart = Str("TS");
    caps.titleEnd = "\a";
  } else if (xterm) {
    caps.titleStart = "\x1b]0;";
    caps.titleEnd = "\x1b\\";
  }
  caps.titleStack = xterm;
  std::string mouse = Str("kmous");
  if (mouse == "\x1b[<") {
    caps.mouse = MouseForm::Sgr;
  } else if (mouse == "\x1b[M") {
    caps.mouse = xterm ? MouseForm::Sgr : MouseForm::X10;
  }
  caps.pasteOn = Str("BE");
  caps.pasteOff = Str("BD");
  // Asked for whatever terminfo says, as readline does: few entries name it (screen's
  // and tmux's do not, though tmux marks pastes), and a terminal that lacks it ignores a
  // private mode it does not know.
  if (caps.pasteOn.empty() || caps.pasteOff.empty()) {
    caps.pasteOn = "\x1b[?2004h";
    caps.pasteOff = "\x1b[?2004l";
  }
  caps.focusReports = xterm;
}

}  // namespace

std::string WithoutPadding(const char* text) {
  std::string out;
  for (const char* p = text; *p != 0; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = p + 2;
      while (*close != 0 && *close != '>') ++close;
      if (*close == '>') {
        p = close;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

bool LoadTerminalCaps(const std::string& term, bool trueColourHint, TerminalCaps& caps,
                      std::string& reason) {
  if (term.empty()) {
    reason = "TERM is not set, so the terminal's type is unknown";
    return false;
  }
  TERMINAL* before = cur_term;
  int error = 0;
  if (setupterm(term.c_str(), STDOUT_FILENO, &error) != OK) {
    if (cur_term != before) del_curterm(set_curterm(before));
    reason = "the terminal type \"" + term + "\" is not in the terminfo database";
    return false;
  }
  ReadCaps(term, trueColourHint, caps);
  TERMINAL* mine = set_curterm(before);
  if (mine != before) del_curterm(mine);
  if (caps.cursorAddress.empty()) {
    reason = "the terminal type \"" + term + "\" cannot move the cursor, which the shell needs";
    return false;
  }
  return true;
}

std::string CursorAddress(const TerminalCaps& caps, int x, int y) {
  char* s = tiparm(caps.cursorAddress.c_str(), y, x);
  return s == nullptr ? "" : WithoutPadding(s);
}

}  // namespace kova::host
