// COPY and MOVE when a block write fails part-way, driven in-process so that the DOS
// layer's fault seam can be reached: the partial copy goes, the source stays.
#include <gtest/gtest.h>

#include <cstring>

#include "commands/dispatch.h"
#include "files/files_fixture.h"
#include "shell/shell.h"
#include "shell/tokeniser.h"
#include "window/headless/headless_back_end.h"

namespace kova::test {
namespace {

// A shell in this process, on drives C and D, that runs one line at a time. Nothing here
// waits for a key, so the window system needs no input.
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

TEST(CopyFailure, AWriteThatFailsPartWayLeavesNoCopy) {
  for (const char* verb : {"COPY", "MOVE"}) {
    TempDir c, d;
    c.Write("big.dat", std::string(100000, 'b'));
    LocalShell local(c.path(), d.path());
    local.sh.dos->InjectDiskFullAfter(5000);
    const std::string line = std::string(verb) + " BIG.DAT D:";
    std::vector<std::string> rows = local.Run(line);
    const std::string closing =
        verb == std::string("COPY") ? "        0 File(s) copied" : "        0 File(s) moved";
    EXPECT_EQ(rows, (std::vector<std::string>{"C:\\BIG.DAT => D:\\BIG.DAT",
                                              "Insufficient disk space for D:\\BIG.DAT", closing}))
        << line;
    EXPECT_FALSE(d.Exists("big.dat")) << line;
    EXPECT_EQ(c.Read("big.dat"), std::string(100000, 'b')) << line;
    // Once there is room again the same copy goes through whole.
    local.sh.dos->InjectDiskFullAfter(-1);
    rows = local.Run(line);
    EXPECT_EQ(rows.back(),
              verb == std::string("COPY") ? "        1 File(s) copied" : "        1 File(s) moved");
    EXPECT_EQ(d.Read("big.dat"), std::string(100000, 'b')) << line;
  }
}

}  // namespace
}  // namespace kova::test
