// Names that meet: COPY onto a DOS name that a case twin holds as its own, two kept names
// that COPY would give one host file, and DEL of a found name past the 79 characters a path
// may hold. Each row gives the host files before, the line, its output and the files after.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "files/files_fixture.h"

namespace kova::test {
namespace {

using Files = std::map<std::string, std::string>;  // path below the drives' root -> bytes

// Every regular file under a directory, by its path below it.
Files HostTree(const std::string& root) {
  namespace fs = std::filesystem;
  Files files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file(ec)) {
      const std::string path = it->path().string();
      files[path.substr(root.size() + 1)] = ReadHostFile(path);
    }
  }
  return files;
}

// C:\AAAAAAAA\BBBBBBBB\...\HHHHHHHH: 74 characters, and its host directory below c/.
std::string DeepDos() {
  std::string dos = "C:";
  for (char part = 'A'; part <= 'H'; ++part) dos += "\\" + std::string(8, part);
  return dos;
}
std::string DeepHost() {
  std::string host = "c";
  for (char part = 'a'; part <= 'h'; ++part) host += "/" + std::string(8, part);
  return host;
}

TEST(NamesThatMeet, WhatIsOnDiskAndWhatTheLinesShow) {
  struct Case {
    std::string line;
    Files before;
    std::vector<std::string> rows;
    Files after;
  };
  const std::string deep = DeepDos(), deepHost = DeepHost();
  const Case cases[] = {
      // The entry whose own name BAR.TXT is (Bar.Txt) is replaced, keeping its host name; no
      // second twin is made beside it.
      {"COPY BAR.TXT D:\\BACKUP\\",
       {{"c/bar.txt", "new"}, {"d/backup/Bar.Txt", "old"}},
       {"C:\\BAR.TXT => D:\\BACKUP\\BAR.TXT", "        1 File(s) copied"},
       {{"c/bar.txt", "new"}, {"d/backup/Bar.Txt", "new"}}},
      // REN never goes over a name: BAR.TXT is there, as Bar.Txt's own.
      {"REN D:\\BAR.TXT D:\\BACKUP\\",
       {{"d/bar.txt", "new"}, {"d/backup/Bar.Txt", "old"}},
       {"D:\\BAR.TXT -> D:\\BACKUP\\BAR.TXT", "RENAME failed", "        0 File(s) renamed"},
       {{"d/bar.txt", "new"}, {"d/backup/Bar.Txt", "old"}}},
      // report.doc and report.docx (REPORT~1.DOC) would both keep the stem as report.old:
      // the second gets a name of its own, and its line shows that name.
      {"COPY REPORT*.DOC *.OLD",
       {{"c/report.doc", "old format"}, {"c/report.docx", "new format"}},
       {"C:\\REPORT.DOC => C:\\REPORT.OLD", "C:\\REPORT~1.DOC => C:\\REPORT~1.OLD",
        "        2 File(s) copied"},
       {{"c/report.doc", "old format"},
        {"c/report.docx", "new format"},
        {"c/report.old", "old format"},
        {"c/report~1.old", "new format"}}},
      // ABCD.TXT's full name has 83 characters: refused, as TYPE, ATTRIB and COPY refuse it.
      {"DEL " + deep + "\\*.*",
       {{deepHost + "/abcd", "short"}, {deepHost + "/abcd.txt", "long"}},
       {deep + "\\ABCD deleted", deep + "\\ABCD.TXT not deleted", "        1 File(s) deleted"},
       {{deepHost + "/abcd.txt", "long"}}},
  };
  // COPY with its switches (Extensions on, /Y: no question) keeps to the same rules.
  for (const bool extensions : {false, true}) {
    for (const Case& c : cases) {
      const bool copy = c.line.rfind("COPY ", 0) == 0;
      if (extensions && !copy) continue;
      const std::string line = extensions ? c.line + " /Y" : c.line;
      TempDir root;
      root.MakeDir("c");
      root.MakeDir("d");
      for (const auto& [path, bytes] : c.before) root.Write(path, bytes);
      SessionOptions o = OnDrives({{'C', root / "c"}, {'D', root / "d"}});
      o.settings.push_back("ScreenWidth=200");  // a long line on one row
      if (extensions) o.settings.push_back("Extensions=TRUE");
      o.width = 200;
      ShellSession sh(o);
      for (size_t at = 0; at < line.size(); at += 40) sh.Type(line.substr(at, 40));
      sh.Type("\r");
      EXPECT_EQ(sh.Output(line), c.rows) << line;
      EXPECT_EQ(HostTree(root.path()), c.after) << line;
    }
  }
  // The copy that got a name of its own is reached by the name its line showed.
  TempDir root;
  root.Write("report.doc", "old format");
  root.Write("report.docx", "new format");
  ShellSession sh(OnDrives({{'C', root.path()}}));
  sh.Run("COPY REPORT*.DOC *.OLD");
  sh.Run("TYPE REPORT~1.OLD");
  EXPECT_EQ(sh.Output("TYPE REPORT~1.OLD")[1], "new format");
}

}  // namespace
}  // namespace kova::test
