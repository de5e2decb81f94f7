// The extended line editor (the Extensions setting): moving and editing anywhere in the
// line, insert and overwrite, the kept history (Up/Down, F3, F7, F8, Ctrl+R) and Tab
// completion. The plain editor (line_editor.h) stays as it is; the command loop picks one.
#pragma once

#include <cstdint>

namespace kova::shell {

class Shell;

// Reads one line into CommandLine (terminated) and gives its length; the line is kept in
// the kept history. Ctrl+C drops the line and gives an empty one.
uint16_t ReadCommandLineExt(Shell& shell);

}  // namespace kova::shell
