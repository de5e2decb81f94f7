// The file commands' switches and long names with Extensions on (each switch, each long
// name form, with what is on disk after and the lines shown), and the same lines with
// Extensions off, where they are what they always were.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "commands/dispatch.h"
#include "files/files_fixture.h"
#include "support/local_shell.h"

namespace kova::test {
namespace {

// Reads the help text from the source tree in binary, so its line endings reach the session
// unchanged. If the file cannot be opened the stream copy inserts nothing and the result is an
// empty string; no error is raised here.
std::string HelpText() {
  std::ifstream in(std::string(KOVA_SOURCE_DIR) + "/resources/kova.hlp", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// C:\WORK with files of each kind the switches tell apart, with fixed times.
struct SwitchFixture {
  TempDir c;
  // Files are written first and times set afterwards, because creating an entry stamps the
  // directory that holds it. The directories therefore get their times last, once nothing more is
  // added to them. The four files in WORK have sizes 300, 5, 1 and 8, so a sort by size has just
  // one right order.
  SwitchFixture() {
    c.Write("work/b.txt", std::string(300, 'b'));
    c.Write("work/a.doc", "aaaaa");
    c.Write("work/c.txt", "c");
    c.Write("work/Long Report.text", "12345678");
    c.Write("work/sub/deep.txt", "dd");
    c.Write("work/sub/x.doc", "xxxx");
    SetDosAttr(c / "work/c.txt", 0x22);  // Hidden and Archive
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
  // With extensions false no setting is added at all, so the session runs on its defaults. The env
  // pairs are appended to whatever OnDrives already put there.
  SessionOptions On(bool extensions = true,
                    std::vector<std::pair<std::string, std::string>> env = {}) {
    SessionOptions o = OnDrives({{'C', c.path()}}, c / "work");
    if (extensions) o.settings = {"Extensions=TRUE"};
    for (auto& e : env) o.env.push_back(e);
    o.homeFiles = {{"kova.hlp", HelpText()}};
    return o;
  }
};

// The output rows without the closing free-space line (its number varies).
std::vector<std::string> WithoutFree(std::vector<std::string> rows) {
  // Only a last row that holds "bytes free" is dropped. Bare listings and "Invalid switch" output
  // end in other rows and come back unchanged, so every case can go through here.
  if (!rows.empty() && rows.back().find("bytes free") != std::string::npos) rows.pop_back();
  return rows;
}

// These rows match what SwitchFixture puts on disk, so a change to its sizes, times or names must
// be made here too. The header is three rows long, which is why tests that index the output find
// the first entry at row 3.
const std::vector<std::string> Head = {" Volume in drive C has no label",
                                       " Directory of C:\\WORK\\*.*", ""};
const std::string Dot = ".            <DIR>      1-01-1990   0:00";
const std::string DotDot = "..           <DIR>      1-01-1990   0:00";
// The host name stands at the right only where it is more than the 8.3 name in another case: "Long
// Report.text" shows it, a.doc does not.
const std::string LongLine = "LONG_R~1 TEX        8   3-03-1993   3:03 Long Report.text";
const std::string ALine = "A        DOC        5   1-02-1992   3:04";
const std::string BLine = "B        TXT      300   4-09-1991   5:00";
const std::string CLine = "C        TXT        1   6-07-1990   8:09";
const std::string SubLine = "SUB          <DIR>      6-06-1996   6:06";

// The first list is taken by value, so joining onto the shared Head leaves Head itself as it was.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(DirSwitches, EachSwitchListsWhatItAsksFor) {
  struct Case {
    std::string line;
    std::vector<std::string> rows;  // the free-space line left out
  };
  const std::string seven = "        7 File(s)";
  // The expected orders follow from the fixture. /O-S goes 300, 8, 5, 1 and then the directories;
  // /OE puts names without an extension first, then DOC, TEX and TXT; /OD runs from 1-01-1990 to
  // 6-06-1996. The hidden C.TXT is in a plain DIR too, so /A:H narrows the listing and does not
  // reveal more. With /S the totals add up per directory: 300 + 1 = 301 bytes, then 2 in SUB, 303
  // in all.
  const std::vector<Case> cases = {
      {"DIR", Join(Head, {Dot, DotDot, LongLine, ALine, BLine, CLine, SubLine})},
      {"DIR /W",
       Join(Head, {"[.]             [..]            LONG_R~1.TEX    A.DOC           B.TXT",
                   "C.TXT           [SUB]"})},
      {"DIR /B", {"Long Report.text", "a.doc", "b.txt", "c.txt", "sub"}},
      {"DIR /ON", Join(Head, {Dot, DotDot, ALine, BLine, CLine, LongLine, SubLine})},
      {"DIR /O:GN", Join(Head, {Dot, DotDot, SubLine, ALine, BLine, CLine, LongLine})},
      {"DIR /O-S", Join(Head, {BLine, LongLine, ALine, CLine, Dot, DotDot, SubLine})},
      {"DIR /OE", Join(Head, {Dot, DotDot, SubLine, ALine, LongLine, BLine, CLine})},
      {"DIR /OD", Join(Head, {Dot, DotDot, CLine, BLine, ALine, LongLine, SubLine})},
      {"DIR /A:H", Join(Head, {CLine})},
      {"DIR /AD", Join(Head, {Dot, DotDot, SubLine})},
      {"DIR /A-D /L", Join(Head, {"long_r~1 tex        8   3-03-1993   3:03 Long Report.text",
                                  "a        doc        5   1-02-1992   3:04",
                                  "b        txt      300   4-09-1991   5:00",
                                  "c        txt        1   6-07-1990   8:09"})},
      {"DIR *.TXT/S",
       {" Volume in drive C has no label", " Directory of C:\\WORK\\*.TXT", "", BLine, CLine,
        "        2 File(s)         301 bytes", "", " Directory of C:\\WORK\\SUB\\*.TXT", "",
        "DEEP     TXT        2   4-04-1994   4:04", "        1 File(s)           2 bytes", "",
        "Total files listed:", "        3 File(s)         303 bytes"}},
      {"DIR /B /S",
       {"C:\\WORK\\Long Report.text", "C:\\WORK\\a.doc", "C:\\WORK\\b.txt", "C:\\WORK\\c.txt",
        "C:\\WORK\\sub", "C:\\WORK\\sub\\deep.txt", "C:\\WORK\\sub\\x.doc"}},
      {"DIR /X", {"Invalid switch - /X"}},
      {"DIR /WX", {"Invalid switch - /WX"}},
      {"DIR /O:Q", {"Invalid switch - /O:Q"}},
      {"DIR /A:Z", {"Invalid switch - /A:Z"}},
  };
  SwitchFixture f;
  ShellSession sh(f.On());
  for (const Case& k : cases) {
    sh.Run(k.line);
    const std::vector<std::string> rows = WithoutFree(sh.Output(k.line));
    EXPECT_EQ(rows, k.rows) << k.line << "\n" << Joined(rows);
    // rfind with position 0 can match only at the start, so this is a prefix test: a refused
    // switch must leave status 1, any listing 0. It reads rows[0], so a case needs at least one
    // expected row.
    EXPECT_EQ(sh.Ask("status"), k.rows[0].rfind("Invalid", 0) == 0 ? "1\n" : "0\n") << k.line;
  }
}

// Long folder names two and three levels down, then a short one: each level is shown by
// the names its parent's listing showed, never by the 8.3 aliases it is searched by.
TEST(DirSwitches, SubdirectoriesShowTheNamesTheirParentShowed) {
  TempDir c;
  const std::string second = "work/Project Files/Second Level";
  c.Write(second + "/notes.txt", "nn");
  c.Write(second + "/Third Level/deep.txt", "ddd");
  c.Write(second + "/Third Level/inner/x.doc", "x");
  // Times are set only after all the files exist, since each new file or directory would stamp its
  // parent again and spoil the fixed dates.
  for (const std::string& file : {second + "/notes.txt", second + "/Third Level/deep.txt",
                                  second + "/Third Level/inner/x.doc"}) {
    SetTime(c / file, 1991, 2, 3, 4, 5);
  }
  for (const std::string& dir : {second + "/Third Level/inner", second + "/Third Level", second,
                                 std::string("work/Project Files"), std::string("work")}) {
    SetTime(c / dir, 1990, 1, 1, 0, 0);
  }
  SetTime(c.path(), 1990, 1, 1, 0, 0);
  const std::string top = "C:\\WORK\\Project Files", two = top + "\\Second Level",
                    three = two + "\\Third Level";
  const std::string dir = "<DIR>      1-01-1990   0:00";
  // All the directories, the root included, carry the same time, so one pair of dot rows serves
  // every level.
  const std::vector<std::string> dots = {".            " + dir, "..           " + dir};
  // Right-aligns the count in 9 columns and the bytes in 12: total(17, 6) gives 7 spaces and "17
  // File(s)", then 11 spaces and "6 bytes". The subtractions are unsigned, so a count of more than
  // 9 digits would wrap instead of giving no padding.
  auto total = [](int count, int bytes) {
    const std::string n = std::to_string(count), b = std::to_string(bytes);
    return std::string(9 - n.size(), ' ') + n + " File(s)" + std::string(12 - b.size(), ' ') + b +
           " bytes";
  };
  // The lines /S shows for one directory, with the header and the directory's count.
  auto of = [&](const std::string& path, std::vector<std::string> lines, int count, int bytes) {
    std::vector<std::string> rows = Join({" Directory of " + path + "\\*.*", ""}, dots);
    return Join(Join(rows, lines), {total(count, bytes), ""});
  };
  // The volume line comes once, ahead of all directories. The closing totals are the sums of the
  // parts: 3 + 3 + 4 + 4 + 3 = 17 entries and 0 + 0 + 2 + 3 + 1 = 6 bytes.
  std::vector<std::string> listed = {" Volume in drive C has no label"};
  for (const std::vector<std::string>& part :
       {of("C:\\WORK", {"PROJEC~1     " + dir + " Project Files"}, 3, 0),
        of(top, {"SECOND~1     " + dir + " Second Level"}, 3, 0),
        of(two,
           {"NOTES    TXT        2   2-03-1991   4:05", "THIRD_~1     " + dir + " Third Level"}, 4,
           2),
        of(three, {"DEEP     TXT        3   2-03-1991   4:05", "INNER        " + dir}, 4, 3),
        of(three + "\\INNER", {"X        DOC        1   2-03-1991   4:05"}, 3, 1),
        {"Total files listed:", total(17, 6)}}) {
    listed = Join(listed, part);
  }
  struct Case {
    std::string line;
    std::vector<std::string> rows;  // the free-space line left out
  };
  // With *.TXT no directory matches the pattern, yet the files below are still found, so the
  // descent must not depend on the pattern. /L lowers the names found but leaves the starting path
  // C:\WORK as it is. The bare form writes "inner" as the host has it, while the full listing
  // heads that directory INNER, as its parent's row showed it.
  const std::vector<Case> cases = {
      {"DIR /S /B /ON",
       {top, two, two + "\\notes.txt", three, three + "\\deep.txt", three + "\\inner",
        three + "\\inner\\x.doc"}},
      {"DIR *.TXT /S /B", {two + "\\notes.txt", three + "\\deep.txt"}},
      {"DIR /S /B /L /ON",
       {"C:\\WORK\\project files", "C:\\WORK\\project files\\second level",
        "C:\\WORK\\project files\\second level\\notes.txt",
        "C:\\WORK\\project files\\second level\\third level",
        "C:\\WORK\\project files\\second level\\third level\\deep.txt",
        "C:\\WORK\\project files\\second level\\third level\\inner",
        "C:\\WORK\\project files\\second level\\third level\\inner\\x.doc"}},
      {"DIR /S /ON", listed},
  };
  SessionOptions o = OnDrives({{'C', c.path()}}, c / "work");
  o.settings = {"Extensions=TRUE"};
  ShellSession sh(o);
  for (const Case& k : cases) {
    sh.Run(k.line);
    const std::vector<std::string> rows = WithoutFree(sh.Output(k.line));
    EXPECT_EQ(rows, k.rows) << k.line << "\n" << Joined(rows);
  }
}

TEST(DirSwitches, DircmdGivesDefaultsTheLineCancels) {
  SwitchFixture f;
  // DIRCMD stands in the session's environment, so a DIR with nothing after it must already come
  // out bare and sorted by name without regard to case: "Long Report.text" falls between c.txt and
  // sub.
  ShellSession sh(f.On(true, {{"DIRCMD", "/B /ON"}}));
  sh.Run("DIR");
  EXPECT_EQ(sh.Output("DIR"),
            (std::vector<std::string>{"a.doc", "b.txt", "c.txt", "Long Report.text", "sub"}));
  sh.Run("DIR /-B *.TXT");
  // The rows are full entries again, so /-B on the line has undone the /B from DIRCMD. Rows 3 and
  // 4 are the two entries after the three header rows; the end index is not included.
  EXPECT_EQ(Rows(sh.Output("DIR /-B *.TXT"), 3, 5), (std::vector<std::string>{BLine, CLine}));
}

TEST(DirSwitches, PageWaitsForAKeyAfterEachScreenful) {
  SwitchFixture f;
  // Thirty entries against a screen of 10 rows make sure that the listing cannot finish without a
  // wait.
  for (int i = 0; i < 30; ++i) f.c.Write("work/many/f" + std::to_string(i) + ".txt", "x");
  SessionOptions o = f.On();
  o.height = 10;
  ShellSession sh(o);
  Picture p = sh.Run("DIR MANY /P");
  ASSERT_FALSE(p.rows.empty());
  bool paused = false;
  for (const std::string& r : p.rows) paused = paused || r == "Press any key to continue . . .";
  EXPECT_TRUE(paused) << Joined(p.rows);
  // One key is typed per round with a dump after it, letting the listing go on page by page. Keys
  // left over once it has ended are only spaces at the prompt, and the check below searches within
  // the row, so they do no harm.
  for (int i = 0; i < 5; ++i) {
    sh.Type(" ");
    p = sh.Dump();
  }
  EXPECT_NE(p.rows.back().find("C:\\WORK>"), std::string::npos) << Joined(p.rows);
  // Ctrl+C at the wait stops the listing, and the shell goes on.
  sh.Run("DIR MANY /P");
  sh.Type("\x03");
  p = sh.Dump();
  EXPECT_NE(p.rows.back().find("C:\\WORK>"), std::string::npos) << Joined(p.rows);
  // The prompt alone would not show that the shell still takes commands after Ctrl+C; the single
  // row from VER does.
  sh.Run("VER");
  EXPECT_EQ(sh.Output("VER").size(), 1u);
}

TEST(DirSwitches, ExtensionsOffSwitchesArePatternsAsEver) {
  SwitchFixture f;
  ShellSession sh(f.On(false));
  sh.Run("DIR /W");
  std::vector<std::string> out = sh.Output("DIR /W");
  // Guards the reads of rows 1 and 3 below, which would run past the end of a shorter output.
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out[1], " Directory of C:\\WORK\\/W");
  // The first 17 characters are 8 spaces, "0" and " File(s)"; what follows is the free space,
  // which varies. No file is counted because /W was looked up as a name.
  EXPECT_EQ(out[3].substr(0, 17), "        0 File(s)");
  sh.Run("DIR");
  // No host name at the right: the line is the 8.3 entry alone.
  EXPECT_EQ(sh.Output("DIR")[5], "LONG_R~1 TEX        8   3-03-1993   3:03");
  sh.Run("DIR /?");
  EXPECT_EQ(sh.Output("DIR /?")[1], " Directory of C:\\WORK\\/?");
  sh.Run("HELP DIR");
  EXPECT_TRUE(sh.Dump().helpOpen);
  // HELP still opens the help window, but its argument is not taken as a topic. With Extensions on
  // the same line opens at DIR, as the HelpTopicAndHelpCommand test checks.
  EXPECT_EQ(sh.Dump().helpTopic, "");
}

TEST(Switches, HelpTopicAndHelpCommand) {
  SwitchFixture f;
  ShellSession sh(f.On());
  // The lines vary the case, a command with a path joined to it, and a second name for one
  // command, since each of them must still find its topic.
  for (const char* line : {"DIR /?", "copy /?", "CD\\ /?", "ERASE /?"}) {
    sh.Run(line);
    std::vector<std::string> out = sh.Output(line);
    ASSERT_GE(out.size(), 3u) << line;
    // No character other than a dash means the row is an underline. An empty row would pass this
    // too, so the next check, that it is as long as the heading, is needed as well.
    EXPECT_EQ(out[1].find_first_not_of('-'), std::string::npos) << line << "\n" << Joined(out);
    EXPECT_EQ(out[1].size(), out[0].size()) << line;
  }
  sh.Run("DIR /?");
  EXPECT_EQ(sh.Output("DIR /?")[0], "DIR");
  sh.Run("ERASE /?");
  EXPECT_EQ(sh.Output("ERASE /?")[0], "DEL / ERASE");
  sh.Run("HELP DIR");
  Picture p = sh.Dump();
  EXPECT_TRUE(p.helpOpen);
  EXPECT_EQ(p.helpTopic, "DIR");
}

// Answers each question the command asks, one key at a time, as the user would.
Picture RunAnswering(ShellSession& sh, const std::string& line, const std::string& keys) {
  Picture p = sh.Run(line);
  // Keys go in singly, each followed by a dump, so that p is the screen after the last answer.
  // With no keys the picture from Run is returned.
  for (char k : keys) {
    sh.Type(std::string(1, k));
    p = sh.Dump();
  }
  return p;
}

TEST(CopySwitches, OverwriteAsksUnlessY) {
  struct Case {
    std::string line, keys;
    // Serves as an optional value: an empty list leaves COPYCMD unset, otherwise its first element
    // is the value and further ones are not used.
    std::vector<std::string> env;
    std::string b;  // B.TXT after
    bool asked;
  };
  // The line outranks COPYCMD: /-Y brings the question back even where COPYCMD says /Y. Cases with
  // no keys expect no question, and the "a" answer must replace the file just as "y" does.
  const std::vector<Case> cases = {
      {"COPY A.TXT B.TXT", "n", {}, "old", true},
      {"COPY A.TXT B.TXT", "y", {}, "new", true},
      {"COPY A.TXT B.TXT /-Y", "a", {}, "new", true},
      {"COPY A.TXT B.TXT /Y", "", {}, "new", false},
      {"COPY A.TXT B.TXT", "", {"/Y"}, "new", false},
      {"COPY A.TXT B.TXT /-Y", "n", {"/Y"}, "old", true},
      {"COPY A.TXT B.TXT", "", {"/V /Y"}, "new", false},  // what else it holds is passed over
      {"MOVE A.TXT B.TXT", "n", {}, "old", true},
      {"MOVE /Y A.TXT B.TXT", "", {}, "new", false},
      {"COPY A.TXT B.TXT", "\x03", {}, "old", true},  // Ctrl+C refuses; the shell goes on
  };
  for (const Case& k : cases) {
    // Each case gets its own directory and shell, because the commands replace or move the very
    // files that the next case starts from.
    TempDir c;
    c.Write("a.txt", "new");
    c.Write("b.txt", "old");
    std::vector<std::pair<std::string, std::string>> env;
    if (!k.env.empty()) env.push_back({"COPYCMD", k.env[0]});
    SessionOptions o = OnDrives({{'C', c.path()}});
    o.settings = {"Extensions=TRUE"};
    for (auto& e : env) o.env.push_back(e);
    ShellSession sh(o);
    RunAnswering(sh, k.line, k.keys);
    std::vector<std::string> out = sh.Output(k.line);
    ASSERT_FALSE(out.empty()) << k.line;
    // The character the prompt is expected to echo: "n" gives N, "a" gives A, and Ctrl+C is shown
    // as N. With no keys it is a space, which only fills the expected row for cases where that row
    // must not appear.
    const char answer = k.keys.empty() ? ' ' : k.keys[0] == '\x03' ? 'N' : toupper(k.keys[0]);
    EXPECT_EQ(out[0] == "Overwrite C:\\B.TXT (Yes/No/All)?" + std::string(1, answer), k.asked)
        << k.line << "\n"
        << Joined(out);
    EXPECT_EQ(c.Read("b.txt"), k.b) << k.line;
    // A move removes its source only when it went through. "MOVE A.TXT B.TXT" answered with n
    // leaves B.TXT "old", so A.TXT must still be there, as it must after any COPY.
    const bool moved = k.line.rfind("MOVE", 0) == 0 && k.b == "new";
    EXPECT_EQ(std::filesystem::exists(c / "a.txt"), !moved) << k.line;
    sh.Run("VER");  // the shell still runs
    EXPECT_EQ(sh.Output("VER").size(), 1u) << k.line;
  }
}

TEST(CopySwitches, ConcatenatesInTextModeOrWholeWithB) {
  struct Case {
    std::string line;
    std::string file, bytes;  // a host file and its bytes after
    // An empty list means that the output is not compared, not that the command should be silent.
    std::vector<std::string> rows;
  };
  const std::string z(1, '\x1a');
  // In text mode A.TXT counts up to its Ctrl+Z, so "junk" is dropped, and a single Ctrl+Z closes
  // the joined file. With /B all bytes are taken and none added. In "B.TXT+A.TXT B.TXT" the target
  // is also a source, so its old "two" must be read before it is replaced. No key is typed here,
  // so joining into one of the sources must not wait for an answer. A missing source such as
  // NONE.TXT is passed over.
  const std::vector<Case> cases = {
      {"COPY A.TXT+B.TXT C.TXT",
       "c.txt",
       "one\r\ntwo" + z,
       {"C:\\A.TXT", "C:\\B.TXT", "        1 File(s) copied"}},
      {"COPY A.TXT + B.TXT C.TXT", "c.txt", "one\r\ntwo" + z, {}},
      {"COPY /B A.TXT+B.TXT C.TXT", "c.txt", "one\r\n" + z + "junktwo", {}},
      {"COPY A.TXT+B.TXT", "a.txt", "one\r\ntwo" + z, {}},  // appends to the first
      {"COPY B.TXT+A.TXT B.TXT", "b.txt", "twoone\r\n" + z, {}},
      {"COPY *.TXT+NONE.TXT ALL.DAT", "all.dat", "one\r\ntwo" + z, {}},
      {"COPY A.TXT+B.TXT long-joined.text", "long-joined.text", "one\r\ntwo" + z, {}},
  };
  for (const Case& k : cases) {
    TempDir c;
    c.Write("a.txt", "one\r\n" + z + "junk");
    c.Write("b.txt", "two");
    SessionOptions o = OnDrives({{'C', c.path()}});
    o.settings = {"Extensions=TRUE"};
    ShellSession sh(o);
    sh.Run(k.line);
    EXPECT_EQ(c.Read(k.file), k.bytes) << k.line << "\n" << Joined(sh.Output(k.line));
    if (!k.rows.empty()) {
      EXPECT_EQ(sh.Output(k.line), k.rows) << k.line;
    }
    // Nothing is left beside the destination.
    for (const auto& e : std::filesystem::directory_iterator(c.path())) {
      EXPECT_EQ(e.path().filename().string().find("~kova"), std::string::npos) << k.line;
    }
  }
}

TEST(CopySwitches, AJoinedFileTakesThePlaceAndModeOfTheOldOne) {
  TempDir c;
  c.Write("a.txt", "one");
  c.Write("b.txt", "two");
  c.Write("c.txt", "old");
  // A mode set on purpose shows whether the joined file keeps the old one's permissions or gets
  // those of a newly made file.
  chmod((c / "c.txt").c_str(), 0640);
  SessionOptions o = OnDrives({{'C', c.path()}});
  o.settings = {"Extensions=TRUE"};
  ShellSession sh(o);
  RunAnswering(sh, "COPY /B A.TXT+B.TXT C.TXT", "y");
  EXPECT_EQ(c.Read("c.txt"), "onetwo");
  struct stat st {};
  ASSERT_EQ(stat((c / "c.txt").c_str(), &st), 0);
  // The mask leaves only the permission bits; st_mode also holds the file type.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A read-only destination is never replaced.
  MakeReadOnly(c / "c.txt");
  // A successful join would give "oneone", so finding "onetwo" afterwards proves that nothing was
  // written, although the user's key was y.
  RunAnswering(sh, "COPY /B A.TXT+A.TXT C.TXT", "y");
  EXPECT_EQ(c.Read("c.txt"), "onetwo");
  const std::vector<std::string> out = sh.Output("COPY /B A.TXT+A.TXT C.TXT");
  // Keeps the start index below, size minus 2, from going negative. Only the last two rows are
  // compared, so anything written before them does not matter.
  ASSERT_GE(out.size(), 2u) << Joined(out);
  EXPECT_EQ(
      Rows(out, static_cast<int>(out.size()) - 2, static_cast<int>(out.size())),
      (std::vector<std::string>{"File creation error on C:\\C.TXT", "        0 File(s) copied"}))
      << Joined(out);
  // Nothing is left beside it.
  EXPECT_FALSE(std::filesystem::exists(c / "~kova1.$$$"));
}

TEST(CopySwitches, ExtensionsOffNothingIsJoinedOrAsked) {
  TempDir c;
  c.Write("a.txt", "one");
  c.Write("b.txt", "two");
  // No setting is passed, so this session runs with Extensions off.
  ShellSession sh(OnDrives({{'C', c.path()}}));
  sh.Run("COPY A.TXT+B.TXT C.TXT");
  EXPECT_EQ(c.Read("c.txt"), "one");  // the first part cut to 8.3 names A.TXT, as ever
  sh.Run("COPY A.TXT B.TXT");
  EXPECT_EQ(c.Read("b.txt"), "one");  // replaced without a question, as ever
}

TEST(DelSwitches, AsksAsTheSwitchesSay) {
  struct Case {
    std::string line, keys;
    std::vector<std::string> left;  // the host files left
    std::string firstRow;
  };
  const std::string all = "All files in directory will be deleted! Are you sure (Y/N)?";
  // A path that covers the whole directory asks once, and "DEL \" counts as one just like *.*; /Q
  // leaves the question out. /P asks for each file, so "ny" keeps a.txt and deletes b.txt. An
  // unknown switch stops the command before any file is touched.
  const std::vector<Case> cases = {
      {"DEL *.*", "n", {"a.txt", "b.txt", "c.doc"}, all + "N"},
      {"DEL *.*", "y", {}, all + "Y"},
      {"DEL *.* /Q", "", {}, "C:\\A.TXT deleted"},
      {"DEL /P *.TXT", "ny", {"a.txt", "c.doc"}, "C:\\A.TXT, Delete (Y/N)?N"},
      {"DEL \\", "y", {}, all + "Y"},
      {"DEL *.TXT", "", {"c.doc"}, "C:\\A.TXT deleted"},
      {"DEL /Z *.TXT", "", {"a.txt", "b.txt", "c.doc"}, "Invalid switch - /Z"},
  };
  for (const Case& k : cases) {
    TempDir c;
    c.Write("a.txt", "a");
    c.Write("b.txt", "b");
    c.Write("c.doc", "c");
    SessionOptions o = OnDrives({{'C', c.path()}});
    o.settings = {"Extensions=TRUE"};
    ShellSession sh(o);
    RunAnswering(sh, k.line, k.keys);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(c.path()))
      left.push_back(e.path().filename().string());
    // The order in which directory_iterator returns entries is unspecified, so the names are
    // sorted before being compared with the list.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, k.left) << k.line;
    std::vector<std::string> out = sh.Output(k.line);
    ASSERT_FALSE(out.empty()) << k.line;
    EXPECT_EQ(out[0], k.firstRow) << k.line << "\n" << Joined(out);
  }
}

TEST(DelSwitches, ExtensionsOffDeletesWithoutAsking) {
  TempDir c;
  c.Write("a.txt", "a");
  ShellSession sh(OnDrives({{'C', c.path()}}));
  sh.Run("DEL *.*");
  // No key was typed, so the first row being a deletion shows that *.* raised no question.
  EXPECT_EQ(sh.Output("DEL *.*"),
            (std::vector<std::string>{"C:\\A.TXT deleted", "        1 File(s) deleted"}));
}

TEST(AttribSwitches, SubdirectoriesToo) {
  SwitchFixture f;
  ShellSession sh(f.On());
  sh.Run("ATTRIB +R *.DOC /S");
  EXPECT_EQ(sh.Output("ATTRIB +R *.DOC /S"),
            (std::vector<std::string>{"A--R C:\\WORK\\A.DOC", "A--R C:\\WORK\\SUB\\X.DOC"}));
  // Checks the host file itself, in case the rows showed an attribute that was never stored.
  EXPECT_TRUE(IsReadOnly(f.c / "work/sub/x.doc"));
  sh.Run("ATTRIB /Q");
  EXPECT_EQ(sh.Output("ATTRIB /Q"), (std::vector<std::string>{"Invalid switch - /Q"}));
  // B.TXT exists, so a single error row means that the bad switch refused the whole command and
  // the file was not shown.
  sh.Run("TYPE B.TXT /X");
  EXPECT_EQ(sh.Output("TYPE B.TXT /X"), (std::vector<std::string>{"Invalid switch - /X"}));
}

TEST(LongNames, NameTheHostEntryAndAreMadeAsGiven) {
  struct Case {
    std::string line;
    // An empty string leaves the output unchecked; the effect of such a line is checked on disk
    // after the loop.
    std::string firstRow;  // what the command wrote first
  };
  TempDir c;
  c.Write("Documents/notes-utf8.txt", "hello\n");
  c.Write("a.txt", "a");
  SessionOptions o = OnDrives({{'C', c.path()}});
  o.settings = {"Extensions=TRUE"};
  ShellSession sh(o);
  // All lines run in one shell on one directory, and their order matters: MD makes the folder and
  // REN the file that COPY then needs, and the closing CD sets the directory that DIR /B lists
  // below. In the TYPE header the folder stands as it was typed, "documents" included, while the
  // file is given by its 8.3 alias.
  const std::vector<Case> cases = {
      {"TYPE \\Documents\\notes-utf8.txt", "C:\\Documents\\NOTES-~1.TXT => CON"},
      {"TYPE \\documents\\NOTES-UTF8.TXT", "C:\\documents\\NOTES-~1.TXT => CON"},
      {"MD new-folder", ""},
      {"REN A.TXT long-name.text", "C:\\A.TXT -> C:\\long-name.text"},
      {"COPY long-name.text new-folder\\copied-file.text", ""},
      {"TYPE A.", "Invalid path or file not found"},  // "A." is the 8.3 A, not a long name
      {"CD Documents", ""},
  };
  for (const Case& k : cases) {
    sh.Run(k.line);
    std::vector<std::string> out = sh.Output(k.line);
    if (!k.firstRow.empty()) {
      ASSERT_FALSE(out.empty()) << k.line;
      EXPECT_EQ(out[0], k.firstRow) << k.line << "\n" << Joined(out);
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(c / "new-folder"));
  EXPECT_EQ(c.Read("new-folder/copied-file.text"), "a");
  EXPECT_EQ(c.Read("long-name.text"), "a");
  EXPECT_FALSE(std::filesystem::exists(c / "a.txt"));
  sh.Run("DIR /B");
  EXPECT_EQ(sh.Output("DIR /B"), (std::vector<std::string>{"notes-utf8.txt"}));
}

TEST(LongNames, ExactSpellingFirstThenIgnoringCaseWithinTheLimit) {
  TempDir c;
  // The two names differ only in case, so this test needs a temporary directory on a file system
  // that tells case apart. On another one the second write would replace the first file.
  c.Write("Report-2024.text", "upper\n");
  c.Write("report-2024.text", "lower\n");
  const std::string longest(76, 'n');  // C:\ and 76 characters: 79, one more is too long
  c.Write(longest, "fits\n");
  c.Write(longest + "x", "too long\n");
  SessionOptions o = OnDrives({{'C', c.path()}});
  o.settings = {"Extensions=TRUE", "ScreenWidth=132"};  // the long lines stay whole
  o.width = 132;
  ShellSession sh(o);
  const std::pair<std::string, std::string> cases[] = {
      {"TYPE report-2024.text", "lower"},
      {"TYPE Report-2024.text", "upper"},
      {"TYPE REPORT-2024.TEXT", "upper"},  // no exact one: the first ignoring case
      {"TYPE " + longest, "fits"},
      {"TYPE " + longest + "x", "Invalid path or file not found"},
  };
  for (const auto& [line, shown] : cases) {
    // The longest line is 82 characters: 40 are typed first, and Run sends the other 42. A line
    // shorter than 40 is typed whole, and Run then gets an empty string and only has to enter it.
    // Output is still asked for by the full line.
    const size_t part = std::min<size_t>(40, line.size());
    sh.Type(line.substr(0, part));  // in parts the key queue can hold
    sh.Run(line.substr(part));
    const std::vector<std::string> out = sh.Output(line);
    ASSERT_GE(out.size(), 2u) << line;
    // An error stands in row 0, while a file's text comes in row 1 under its header, so the row to
    // compare depends on how the output begins.
    EXPECT_EQ(out[0].rfind("Invalid", 0) == 0 ? out[0] : out[1], shown) << line << "\n"
                                                                        << Joined(out);
  }
}

TEST(LongNames, OffTheyAreCutTo83AsEver) {
  TempDir c;
  c.Write("Documents/notes-utf8.txt", "hello\n");
  ShellSession sh(OnDrives({{'C', c.path()}}));
  // Both parts are too long for 8.3, "Documents" by one character, so once cut neither is the name
  // on the host and the path finds nothing.
  sh.Run("TYPE \\Documents\\notes-utf8.txt");
  EXPECT_EQ(sh.Output("TYPE \\Documents\\notes-utf8.txt")[0], "Invalid path or file not found");
  sh.Run("MD new-folder");
  EXPECT_FALSE(std::filesystem::exists(c / "new-folder"));
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

// A word holding spaces, as the quoting of the command line hands it over, reaches the
// handler whole and names the host entry of that name.
TEST(LongNames, AWordWithSpacesHandedStraightToTheHandler) {
  TempDir c;
  c.Write("Quarterly Report 2024.txt", "q\n");
  LocalShell local(c.path());
  // The handler is called directly, with no session options to turn long names on, so the setting
  // and the DOS layer's own switch are both set by hand.
  local.sh.settings.Extensions = true;
  local.sh.dos->SetLongNames(true);
  local.Run("CD");  // a line run first, as the shell runs lines before this one
  std::vector<std::string> out;
  // The line as the other parser would leave it: word 2 is the whole quoted name.
  std::strcpy(local.sh.line.CommandLine, "TYPE");
  // Static storage keeps the characters in place for as long as the argument list may refer to
  // them.
  static const char name[] = "Quarterly Report 2024.txt";
  // Words count from 1 here: slot 1 is the command and slot 2 the file name, hence an ArgCount of
  // 2. Splitting at the spaces would have made it 4.
  local.sh.line.ArgumentList[1] = local.sh.line.CommandLine;
  local.sh.line.ArgumentList[2] = name;
  local.sh.line.ArgCount = 2;
  // Drops what CD wrote, so that the three rows counted below, header, text and total, come from
  // TYPE alone.
  local.output.Clear();
  local.sh.DispatchTo(local.output, commands::DispatchCommand);
  out = LinesOf(local.output.Text());
  ASSERT_EQ(out.size(), 3u) << Joined(out);
  EXPECT_EQ(out[1], "q");
  EXPECT_EQ(out[2], "        1 File(s) typed");
}

}  // namespace
}  // namespace kova::test
