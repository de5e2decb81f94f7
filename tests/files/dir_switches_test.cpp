// DIR's switches with Extensions on: each switch, DIRCMD, the host's own names at the
// right, and the same lines with Extensions off, where a switch is a pattern as ever.
#include <gtest/gtest.h>

#include "files/files_fixture.h"

namespace kova::test {
namespace {

struct DirSwitchFixture {
  TempDir c;
  DirSwitchFixture() {
    c.Write("work/b.txt", std::string(300, 'b'));
    c.Write("work/a.doc", "aaaaa");
    c.Write("work/c.txt", "c");
    c.Write("work/Long Report.text", "12345678");
    c.Write("work/sub/deep.txt", "dd");
    c.Write("work/sub/x.doc", "xxxx");
    SetDosAttr(c / "work/c.txt", 0x23);  // Hidden and Archive
    SetTime(c / "work/b.txt", 1991, 4, 9, 5, 0);
    SetTime(c / "work/a.doc", 1992, 1, 2, 3, 4);
    SetTime(c / "work/c.txt", 1990, 6, 7, 8, 9);
    SetTime(c / "work/Long Report.text", 1993, 3, 3, 3, 3);
    SetTime(c / "work/sub/deep.txt", 1994, 4, 4, 4, 4);
    SetTime(c / "work/sub/x.doc", 1995, 5, 5, 5, 5);
    SetTime(c / "work/sub", 1996, 6, 6, 6, 6);
    SetTime(c / "work", 1990, 1, 1, 0, 0);
    SetTime(c.path(), 1990, 1, 1, 0, 0);
  }
  SessionOptions On(bool extensions = true) {
    SessionOptions o = OnDrives({{'C', c.path()}}, c / "work");
    if (extensions) o.settings = {"Extensions=TRUE"};
    return o;
  }
};

TEST(DirSwitches, Print) {
  DirSwitchFixture f;
  ShellSession sh(f.On());
  for (const char* line : {"DIR", "DIR /W", "DIR /B", "DIR /S", "DIR /ON", "DIR /O-S", "DIR /A:H",
                           "DIR /A-D /L", "DIR /X", "DIR *.TXT /S", "DIR /B /S", "DIR /?"}) {
    sh.Run(line);
    std::cout << "=== " << line << "\n" << Joined(sh.Output(line)) << "\n";
  }
}

}  // namespace
}  // namespace kova::test
