// The host names COPY, MOVE and REN give their destinations: the source's own host name
// where the destination's DOS name is the source's, the host stem or extension that a `*`
// of the target stands for, and a made-up lower-case name otherwise. Long names, case,
// names outside cp1252 and aliases that meet in the destination.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "files/files_fixture.h"

namespace kova::test {
namespace {

// Every host file of a directory with its bytes.
std::map<std::string, std::string> HostFiles(const TempDir& dir) {
  std::map<std::string, std::string> files;
  if (DIR* d = opendir(dir.path().c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") files[name] = dir.Read(name);
    }
    closedir(d);
  }
  return files;
}

using Files = std::map<std::string, std::string>;

// C: holds long names, a name in capitals, one outside cp1252 and a long extension; D:
// holds a long name that shows the same alias as one on C:, a case twin and a plain file.
const Files OnC = {{"Long File Name.txt", "long"},
                   {"README.TXT", "readme"},
                   {"\xe6\x97\xa5\xe6\x9c\xac.txt", "nihon"},  // 日本.txt, alias __~1.TXT
                   {"notes.markdown", "notes"},                // alias NOTES~1.MAR
                   {"a.txt", "alpha"}};
const Files OnD = {{"Long File Nameless.txt", "other"},  // LONG_F~1.TXT on D:
                   {"readme.txt", "lower"},              // README.TXT on D:
                   {"a.txt", "old alpha"}};

Files With(Files files, const Files& more) {
  for (const auto& [name, bytes] : more) files[name] = bytes;
  return files;
}

Files Without(Files files, std::initializer_list<std::string> gone) {
  for (const std::string& name : gone) files.erase(name);
  return files;
}

TEST(KeptNames, CopyMoveAndRenKeepTheOwnersNames) {
  const std::string nihon = "\xe6\x97\xa5\xe6\x9c\xac";
  struct Case {
    std::string line;
    Files c, d;  // every host file afterwards
  };
  const Case cases[] = {
      // The destination's DOS name is the source's own: its host name too. A file whose own
      // name that DOS name is (readme.txt is README.TXT) is replaced, keeping its host name;
      // one the DOS name reaches only as an alias (LONG_F~1.TXT on D:) is another file.
      {"COPY *.TXT D:", OnC,
       With(OnD, {{"Long File Name.txt", "long"},
                  {"readme.txt", "readme"},
                  {nihon + ".txt", "nihon"},
                  {"a.txt", "alpha"}})},
      {"COPY *.* D:\\*.*", OnC,
       With(OnD, {{"Long File Name.txt", "long"},
                  {"readme.txt", "readme"},
                  {nihon + ".txt", "nihon"},
                  {"notes.markdown", "notes"},
                  {"a.txt", "alpha"}})},
      {"COPY NOTES~1.MAR D:NOTES~1.MAR", OnC, With(OnD, {{"notes.markdown", "notes"}})},
      {"COPY LONG_F~1.TXT D:*.TXT", OnC, With(OnD, {{"Long File Name.txt", "long"}})},
      {"MOVE README.TXT D:", Without(OnC, {"README.TXT"}), With(OnD, {{"readme.txt", "readme"}})},
      {"MOVE LONG_F~1.TXT D:", Without(OnC, {"Long File Name.txt"}),
       With(OnD, {{"Long File Name.txt", "long"}})},
      // A `*` keeps the host stem or extension; the pattern's own letters are lower case.
      {"REN *.TXT *.BAK",
       With(Without(OnC, {"Long File Name.txt", "README.TXT", nihon + ".txt", "a.txt"}),
            {{"Long File Name.bak", "long"},
             {"README.bak", "readme"},
             {nihon + ".bak", "nihon"},
             {"a.bak", "alpha"}}),
       OnD},
      {"COPY *.* D:*.SAV", OnC,
       With(OnD, {{"Long File Name.sav", "long"},
                  {"README.sav", "readme"},
                  {nihon + ".sav", "nihon"},
                  {"notes.sav", "notes"},
                  {"a.sav", "alpha"}})},
      {"COPY NOTES~1.MAR NEW.*", With(OnC, {{"new.markdown", "notes"}}), OnD},
      {"REN LONG_F~1.TXT *",
       With(Without(OnC, {"Long File Name.txt"}), {{"Long File Name", "long"}}), OnD},
      // A name made up in full is made in lower case, as before.
      {"REN NOTES~1.MAR NEW.TXT", With(Without(OnC, {"notes.markdown"}), {{"new.txt", "notes"}}),
       OnD},
      {"COPY __~1.TXT D:JAPAN.TXT", OnC, With(OnD, {{"japan.txt", "nihon"}})},
  };
  for (const Case& c : cases) {
    TempDir dirC, dirD;
    for (const auto& [name, bytes] : OnC) dirC.Write(name, bytes);
    for (const auto& [name, bytes] : OnD) dirD.Write(name, bytes);
    ShellSession sh(OnDrives({{'C', dirC.path()}, {'D', dirD.path()}}));
    sh.Run(c.line);
    EXPECT_EQ(HostFiles(dirC), c.c) << c.line << "\n" << Joined(sh.Output(c.line));
    EXPECT_EQ(HostFiles(dirD), c.d) << c.line << "\n" << Joined(sh.Output(c.line));
  }
}

TEST(KeptNames, TheEchoLinesShowDosNames) {
  TempDir dirC, dirD;
  dirC.Write("Long File Name.txt", "long");
  dirD.Write("Long File Nameless.txt", "other");
  ShellSession sh(OnDrives({{'C', dirC.path()}, {'D', dirD.path()}}));
  sh.Run("COPY *.TXT D:");
  EXPECT_EQ(sh.Output("COPY *.TXT D:"),
            (std::vector<std::string>{"C:\\LONG_F~1.TXT => D:\\LONG_F~1.TXT",
                                      "        1 File(s) copied"}));
  // On D: the name that was there keeps the alias it showed; the copy (listed first, as
  // its host name sorts first) takes the next one.
  sh.Run("DIR D:\\*.TXT");
  std::vector<std::string> dir = sh.Output("DIR D:\\*.TXT");
  ASSERT_GE(dir.size(), 5u) << Joined(dir);
  EXPECT_EQ(dir[3].substr(0, 12), "LONG_F~2 TXT");
  EXPECT_EQ(dir[4].substr(0, 12), "LONG_F~1 TXT");
  sh.Run("TYPE D:LONG_F~1.TXT");
  EXPECT_EQ(sh.Output("TYPE D:LONG_F~1.TXT")[1], "other");
}

TEST(KeptNames, NamesOnlyTheHostCanHoldAreKeptOrMadeUpButNeverLost) {
  const std::string longest = std::string(253, 'x') + ".c";  // 255 bytes, the host's limit
  const std::string notUtf8 = "\xFF\xFE.txt";
  TempDir dirC, dirD;
  dirC.Write(longest, "longest");
  dirC.Write(notUtf8, "bytes");
  ShellSession sh(OnDrives({{'C', dirC.path()}, {'D', dirD.path()}}));
  sh.Run("COPY *.* D:");
  EXPECT_EQ(HostFiles(dirD), (Files{{longest, "longest"}, {notUtf8, "bytes"}}));
  // The stem with .bak would pass 255 bytes: the made-up name serves instead.
  sh.Run("REN *.C *.BAK");
  EXPECT_EQ(sh.Output("REN *.C *.BAK").back(), "        1 File(s) renamed");
  EXPECT_EQ(HostFiles(dirC), (Files{{"xxxxxx~1.bak", "longest"}, {notUtf8, "bytes"}}));
}

TEST(KeptNames, TwoSourcesWhoseKeptNamesMeetNeverLoseAFile) {
  // report.doc and report.docx show as REPORT.DOC and REPORT~1.DOC; with *.OLD both would
  // become report.old.
  for (const char* verb : {"MOVE", "REN"}) {
    TempDir dirC;
    dirC.Write("report.doc", "old format");
    dirC.Write("report.docx", "new format");
    ShellSession sh(OnDrives({{'C', dirC.path()}}));
    const std::string line = std::string(verb) + " REPORT*.DOC *.OLD";
    Picture p = sh.Run(line);
    std::vector<std::string> out = sh.Output(line);
    EXPECT_EQ(out.back(), std::string("        1 File(s) ") +
                              (verb == std::string("MOVE") ? "moved" : "renamed"))
        << Joined(out);
    EXPECT_GE(p.beeps, 1);
    Files files = HostFiles(dirC);
    EXPECT_EQ(files.size(), 2u) << line;
    EXPECT_EQ(files["report.old"], "old format") << line;
    EXPECT_EQ(files["report.docx"], "new format") << line;
  }
}

}  // namespace
}  // namespace kova::test
