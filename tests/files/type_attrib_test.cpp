// TYPE and ATTRIB on temporary drives: files shown under their headers, line endings,
// Ctrl+Z and long lines, Esc; attribute lines and options in any order and case.
#include <gtest/gtest.h>

#include <algorithm>

#include "files/files_fixture.h"

namespace kova::test {
namespace {

std::vector<std::string> Sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST(Type, ShowsEachFileUnderItsHeader) {
  struct Case {
    std::string line;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"TYPE A.TXT B.TXT",
       {"C:\\A.TXT => CON", "first", "second", "C:\\B.TXT => CON", "bravo",
        "        2 File(s) typed"}},
      {"TYPE Z.TXT", {"C:\\Z.TXT => CON", "before", "        1 File(s) typed"}},  // Ctrl+Z ends it
      {"TYPE EMPTY.TXT", {"C:\\EMPTY.TXT => CON", "        1 File(s) typed"}},
      {"TYPE NOSUCH.TXT B.TXT",
       {"Invalid path or file not found", "C:\\B.TXT => CON", "bravo", "        1 File(s) typed"}},
      {"TYPE SUB", {"C:\\SUB\\H.TXT => CON", "hidden", "        1 File(s) typed"}},
      {"TYPE", {"Invalid number of parameters"}},
  };
  TempDir c;
  c.Write("a.txt", "first\r\nsecond\n");
  c.Write("b.txt", "bravo");
  c.Write("z.txt",
          "before\x1a"
          "after\r\n");
  c.Write("empty.txt", "");
  c.Write("sub/h.txt", "hidden\r\n");
  SetDosAttr(c / "sub/h.txt", 0x26);
  for (const Case& t : cases) {
    ShellSession sh(OnDrives({{'C', c.path()}}));
    sh.Run(t.line);
    EXPECT_EQ(sh.Output(t.line), t.out) << t.line;
  }
}

TEST(Type, ALongLineShowsItsFirst255Characters) {
  std::string e300, e255;  // é is two bytes in UTF-8, one character shown
  for (int i = 0; i < 300; ++i) e300 += "\xC3\xA9";
  for (int i = 0; i < 255; ++i) e255 += "\xC3\xA9";
  const std::pair<std::string, std::string> cases[] = {
      {std::string(255, 'a') + std::string(45, 'b'), std::string(255, 'a')},
      {e300, e255},
  };
  for (const auto& [line, shownFirst] : cases) {
    TempDir c;
    c.Write("long.txt", line + "\r\nnext\r\n");
    ShellSession sh(OnDrives({{'C', c.path()}}));
    sh.Run("TYPE LONG.TXT");
    std::vector<std::string> out = sh.Output("TYPE LONG.TXT");
    std::string shown;
    for (size_t i = 1; i + 2 < out.size(); ++i) shown += out[i];
    EXPECT_EQ(shown, shownFirst) << Joined(out);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[out.size() - 2], "next");
  }
}

TEST(Type, ShowsTextAsTheHostWroteIt) {
  struct Case {
    std::string bytes;               // the file
    std::vector<std::string> shown;  // its rows on the screen (UTF-8)
  };
  const Case cases[] = {
      // Tabs move to the next multiple of 8 columns.
      {"a\tb\r\n12345678\tX\r\n\t\tdeep\r\nab\tc\td\n",
       {"a       b", "12345678        X", "                deep", "ab      c       d"}},
      // UTF-8 lines in the Windows character set, '?' where it lacks the character.
      {"caf\xC3\xA9 \xE2\x82\xAC"
       "5\n\xE6\x97\xA5\xE6\x9C\xAC.txt\n",
       {"caf\xC3\xA9 \xE2\x82\xAC"
        "5",
        "??.txt"}},
      // Any other line byte for byte: cp1252 text, and bytes that are no UTF-8.
      {"caf\xE9\r\n\xC3\xA9 but \xE9\n", {"caf\xC3\xA9", "\xC3\x83\xC2\xA9 but \xC3\xA9"}},
      // A lone LF ends a line as CR LF and a lone CR do.
      {"one\ntwo\rthree\r\nfour", {"one", "two", "three", "four"}},
  };
  for (const Case& t : cases) {
    TempDir c;
    c.Write("t.txt", t.bytes);
    ShellSession sh(OnDrives({{'C', c.path()}}));
    sh.Run("TYPE T.TXT");
    std::vector<std::string> out = sh.Output("TYPE T.TXT");
    EXPECT_EQ(Rows(out, 1, -1), t.shown) << Joined(out);
  }
}

TEST(Type, EscStopsAndCountsOnlyWholeFiles) {
  TempDir c;
  c.Write("a.txt", "one\r\ntwo\r\n");
  c.Write("b.txt", "three\r\n");
  ShellSession sh(OnDrives({{'C', c.path()}}));
  sh.Type("TYPE A.TXT B.TXT\r\x1b");
  EXPECT_EQ(sh.Output("TYPE A.TXT B.TXT"),
            (std::vector<std::string>{"C:\\A.TXT => CON", "***** ABORTED *****",
                                      "        0 File(s) typed"}));
}

// The current directory with a plain file, a read-only one, a hidden one and a directory.
struct AttribFixture {
  TempDir c;
  AttribFixture() {
    c.Write("p.txt", "plain");
    c.Write("r.txt", "read only");
    c.Write("h.dat", "hidden system");
    c.MakeDir("sub");
    MakeReadOnly(c / "r.txt");
    SetDosAttr(c / "h.dat", 0x6);
  }
};

TEST(Attrib, ListsTheFilesOfThePath) {
  AttribFixture f;
  ShellSession sh(OnDrives({{'C', f.c.path()}}));
  sh.Run("ATTRIB");
  EXPECT_EQ(Sorted(sh.Output("ATTRIB")),
            Sorted({"A--- C:\\P.TXT", "A--R C:\\R.TXT", "-SH- C:\\H.DAT"}));
  sh.Run("ATTRIB P.TXT R.TXT");
  EXPECT_EQ(sh.Output("ATTRIB P.TXT R.TXT"), std::vector<std::string>{"A--R C:\\R.TXT"});
  sh.Run("ATTRIB NOSUCH.TXT");
  EXPECT_EQ(sh.Output("ATTRIB NOSUCH.TXT"),
            std::vector<std::string>{"Invalid path or file not found"});
  for (const char* line : {"ATTRIB +R", "ATTRIB -a +h"}) {
    sh.Run(line);
    EXPECT_EQ(sh.Output(line), std::vector<std::string>{"Invalid number of parameters"}) << line;
  }
}

TEST(Attrib, OptionsInAnyOrderAndCase) {
  struct Case {
    std::string line, shown;
    bool readOnly;
  };
  const Case cases[] = {
      {"ATTRIB +R -A P.TXT", "---R C:\\P.TXT", true},
      {"ATTRIB P.TXT -a +r", "---R C:\\P.TXT", true},
      {"ATTRIB +r P.TXT", "A--R C:\\P.TXT", true},
      {"ATTRIB +R -R P.TXT", "A--- C:\\P.TXT", false},  // cleared wins
      {"ATTRIB +Hidden +s P.TXT", "ASH- C:\\P.TXT", false},
      {"ATTRIB +X -Q + P.TXT", "A--- C:\\P.TXT", false},  // other letters do nothing
  };
  for (const Case& t : cases) {
    AttribFixture f;
    ShellSession sh(OnDrives({{'C', f.c.path()}}));
    sh.Run(t.line);
    EXPECT_EQ(sh.Output(t.line), std::vector<std::string>{t.shown}) << t.line;
    EXPECT_EQ(IsReadOnly(f.c / "p.txt"), t.readOnly) << t.line;
    sh.Run("ATTRIB P.TXT");  // what was stored, read back
    EXPECT_EQ(sh.Output("ATTRIB P.TXT"), std::vector<std::string>{t.shown}) << t.line;
  }
}

}  // namespace
}  // namespace kova::test
