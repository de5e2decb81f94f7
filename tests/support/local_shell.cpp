// The in-process shell of the tests: the line split as the command loop splits it and run
// by the dispatcher with the string sink in place of the window.
#include "support/local_shell.h"

#include <cstring>
#include <memory>

#include "commands/dispatch.h"
#include "shell/tokeniser.h"

namespace kova::test {

// Runs a command line in the test's own process: the line goes into the shell's buffers, is split
// into words and is dispatched with the string sink as output, and the sink's text comes back cut
// into lines. The window's screen is read separately, so a test can tell the two destinations
// apart. One shell serves successive runs, and its state carries over between them.
LocalShell::LocalShell(const std::string& c, const std::string& d) {
  std::vector<dos::Drive> drives = {{'C', c, ""}};
  if (!d.empty()) drives.push_back({'D', d, ""});
  sh.dos = std::make_unique<dos::Dos>(drives, c);
  sh.CurrentDirectory = sh.dos->DosGetCurDir(0);
}

std::vector<std::string> LocalShell::Run(const std::string& line) {
  // Clearing the buffers and copying one byte less than their size keeps both terminated; a longer
  // line is cut.
  std::memset(sh.line.CommandLine, 0, sizeof sh.line.CommandLine);
  std::memset(sh.line.RawLine, 0, sizeof sh.line.RawLine);
  std::strncpy(sh.line.CommandLine, line.c_str(), sizeof sh.line.CommandLine - 1);
  std::strncpy(sh.line.RawLine, line.c_str(), sizeof sh.line.RawLine - 1);
  shell::SplitWords(sh);
  sh.CurrentDirectory = sh.dos->DosGetCurDir(0);
  output.Clear();
  sh.DispatchTo(output, commands::DispatchCommand);
  sh.dos->EndCommand();
  return LinesOf(output.Text());
}

std::vector<std::string> LocalShell::WindowRows() {
  std::vector<std::string> rows;
  const auto& screen = sh.window.Screen();
  if (!screen.Allocated()) return rows;
  for (int r = 0; r < screen.Height(); ++r) {
    std::string row(reinterpret_cast<const char*>(screen.RowAt(0, r)), screen.Width());
    while (!row.empty() && row.back() == ' ') row.pop_back();
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  // "a\r\n\r\nb" gives "a", "" and "b"; a closing CR LF adds no empty line.
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

}  // namespace kova::test
