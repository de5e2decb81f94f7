// With Extensions off the lines of the extension language mean what they always meant:
// operators are words like any other, the new words are programs to the launcher, and
// nothing the redirections name is made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extensions/ext_session.h"

namespace kova::test {
namespace {

// The launcher's outcome line ends in the process id: compared up to it.
constexpr const char* Started = "WinExec successful, Return Code = ";

std::vector<std::string> Masked(std::vector<std::string> rows) {
  for (std::string& r : rows) {
    if (r.rfind(Started, 0) == 0) r = Started;
  }
  return rows;
}

TEST(PlainPath, ExtensionLinesGiveTodaysOutputWithExtensionsOff) {
  struct Case {
    const char* line;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"ECHO hi > F.TXT", {"ECHO.exe hi > F.TXT", Started, "hi > F.TXT"}},
      {"ECHO %PATH%", {"ECHO.exe %PATH%", Started, "%PATH%"}},
      {"TYPE A.TXT | MORE",
       {"C:\\A.TXT => CON", "alpha", "Invalid path or file not found",
        "Invalid path or file not found", "        1 File(s) typed"}},
      {"SET", {"SET.exe", "Bad command or file name"}},
      {"VER && VER", {"DOS Version 5.0    Windows Version 3.10    KOVA Version 1.00"}},
      {"CD NOWHERE || ECHO x", {"Invalid number of parameters"}},
      {"DIR>LIST.TXT", {"Bad command or file name"}},  // a document with no association
      {"?",
       {"?          ABOUT      ATTRIB     CD/CHDIR   CDD        CLS",
        "COLOR      COPY       DATE       DEL/ERASE  DIR        DISK",
        "ENV        EXIT       HELP       MD/MKDIR   MEMORY     MOVE",
        "PATH       PROFILE    PROMPT     RD/RMDIR   REN/RENAME TIME",
        "TYPE       VER        VERIFY     VOL"}},
  };
  for (const char* extensions : {"", "Extensions=FALSE"}) {
    SessionOptions o;
    if (*extensions) o.settings = {extensions};
    ShellSession sh(o);
    WriteHostFile(sh.driveC() + "/a.txt", "alpha\r\n");
    for (const Case& c : cases) {
      sh.Run(c.line);
      EXPECT_EQ(Masked(sh.Output(c.line)), c.rows) << c.line;
    }
    // None of the redirections made a file.
    EXPECT_EQ(HostNames(sh.driveC()), std::vector<std::string>{"a.txt"});
  }
}

}  // namespace
}  // namespace kova::test
