// A shell in the test's own process (or a child forked from it), on drives C and D, that
// runs one line at a time: the DOS layer's test seams can be reached from it. Nothing here
// waits for a key, so the window system needs no input.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "shell/shell.h"
#include "shell/tokeniser.h"
#include "window/headless/headless_back_end.h"

namespace kova::test {

struct LocalShell {
  host::WindowSystem windows;
  host::HeadlessBackEnd headless{windows, -1, -1, 80, 25};
  shell::Shell sh{windows, shell::ShellOptions{}};

  LocalShell(const std::string& c, const std::string& d) {
    std::vector<dos::Drive> drives = {{'C', c, ""}, {'D', d, ""}};
    sh.dos = std::make_unique<dos::Dos>(drives, c);
  }

  // The rows the line wrote.
  std::vector<std::string> Run(const std::string& line) {
    const int first = sh.window.CurrentRow();
    std::strncpy(sh.line.CommandLine, line.c_str(), sizeof sh.line.CommandLine - 1);
    std::strncpy(sh.line.RawLine, line.c_str(), sizeof sh.line.RawLine - 1);
    shell::SplitWords(sh);
    commands::DispatchCommand(sh);
    sh.dos->EndSearches();  // as the command loop does after each line
    std::vector<std::string> rows;
    const auto& screen = sh.window.Screen();
    for (int r = first; r < sh.window.CurrentRow(); ++r) {
      std::string row(reinterpret_cast<const char*>(screen.RowAt(0, r - 1)), screen.Width());
      while (!row.empty() && row.back() == ' ') row.pop_back();
      rows.push_back(row);
    }
    return rows;
  }
};

}  // namespace kova::test
