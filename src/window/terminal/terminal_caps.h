// What the terminal can do, read from terminfo for TERM: the colours, the alternate
// screen, cursor visibility and moves, the title, the mouse, bracketed pastes. Decoding
// keys stays ours; this only chooses the sequences written. A default record is an
// xterm-like terminal with 256 colours, which the pure parts' tests use.
#pragma once

#include <cstdint>
#include <string>

namespace kova::host {

enum class ColourDepth : uint8_t {
  None,     // no colours: light-on-dark is plain, dark-on-light is reverse video
  Eight,    // SGR 30-37 and 40-47
  Sixteen,  // and 90-97, 100-107 for the bright ones
  Palette,  // the 256-colour palette
  Direct,   // 24-bit colour
};

enum class MouseForm : uint8_t { None, X10, Sgr };

struct TerminalCaps {
  std::string name = "xterm-256color";
  ColourDepth colours = ColourDepth::Palette;
  bool ansiCursor = true;     // cup is CSI row;col H: moves are written directly
  std::string cursorAddress;  // cup, for tparm when it is not the ANSI form
  std::string enterScreen;    // smcup / rmcup: the alternate screen ("" when none)
  std::string leaveScreen;
  std::string hideCursor = "\x1b[?25l";  // civis / cnorm ("" when the cursor stays)
  std::string showCursor = "\x1b[?25h";
  std::string clearScreen = "\x1b[H\x1b[2J";
  std::string resetAttributes = "\x1b[0m";  // sgr0
  std::string reverse = "\x1b[7m";
  std::string wrapOff = "\x1b[?7l";  // rmam / smam
  std::string wrapOn = "\x1b[?7h";
  bool lastCellScrolls = false;  // auto-margins that cannot be turned off and no xenl
  std::string titleStart;        // the title goes between these ("" : no title)
  std::string titleEnd;
  bool titleStack = false;  // the xterm title push and pop
  MouseForm mouse = MouseForm::None;
  std::string pasteOn;  // bracketed paste
  std::string pasteOff;
  bool focusReports = false;
  std::string beep = "\a";  // bel
};

// Reads the terminfo entry of term. False, with a one-line reason, when there is none or
// the terminal cannot address the cursor (the shell draws by cell). trueColourHint is
// what COLORTERM says.
bool LoadTerminalCaps(const std::string& term, bool trueColourHint, TerminalCaps& caps,
                      std::string& reason);

// The bytes that move the cursor to (x, y), 0-based, for a terminal without the ANSI form.
std::string CursorAddress(const TerminalCaps& caps, int x, int y);

// A terminfo string as sent: padding ("$<5>") taken out.
std::string WithoutPadding(const char* text);

}  // namespace kova::host
