// Test support: a shell in the test's own process, on temporary drives, that runs one line
// at a time with its output caught in a string instead of read back from the window.
#pragma once

#include <string>
#include <vector>

#include "shell/shell.h"
#include "textwindow/output_sink.h"
#include "window/headless/headless_back_end.h"
#include "window/window_system.h"

namespace kova::test {

// Nothing here waits for a key unless the test queued one (Key), so the window system
// needs no input.
struct LocalShell {
  host::WindowSystem windows;
  host::HeadlessBackEnd headless{windows, -1, -1, 80, 25};
  shell::Shell sh{windows, shell::ShellOptions{}};
  textwindow::StringSink output;

  // Drives C and D (D only when given), C current.
  explicit LocalShell(const std::string& c, const std::string& d = "");

  // The lines the command wrote (the shell's character set), its status in lastStatus.
  std::vector<std::string> Run(const std::string& line);
  // A key typed while the command runs, as the window would queue it.
  void Key(char c) { sh.console.OnChar(static_cast<uint8_t>(c)); }
  // The window's rows that hold text, trailing blanks trimmed.
  std::vector<std::string> WindowRows();
};

// A text cut at each CR LF (a last piece without one is a line too).
std::vector<std::string> LinesOf(const std::string& text);

}  // namespace kova::test
