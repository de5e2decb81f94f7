// COPY and MOVE on temporary drives: where the copies go, what they hold, the refusal to
// copy a file onto itself however it is named, a full disk, Esc, and MOVE's deleting.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>

#include "files/files_fixture.h"

namespace kova::test {
namespace {

// Takes its argument by value, so the caller's rows keep their order. The tests sort both sides
// where the order in which a wildcard finds its files is not part of what they check.
std::vector<std::string> Sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Bytes that differ from one position to the next, so a misplaced block shows.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  // The i * 7 part alone repeats every 256 bytes, which would make all 2048-byte blocks equal. The
  // i / 251 part breaks that: byte 0 is 0, while byte 2048 is (14336 + 8) & 0xff = 8, so swapped
  // blocks compare unequal.
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return s;
}

// Every case reaches the one file work/a.txt by two names or paths, so a comparison of the DOS
// names alone would miss most of them. The tree is built afresh for each case, so damage done by
// one cannot show in the next.
TEST(Copy, NeverOntoItselfHoweverTheTargetIsNamed) {
  struct Case {
    std::string line, echo;
  };
  // D is mapped on C:\WORK through a link, and is the current drive.
  const Case cases[] = {
      {"COPY A.TXT", "D:\\A.TXT => D:\\A.TXT"},
      {"COPY a.txt A.TXT", "D:\\A.TXT => D:\\A.TXT"},
      {"COPY A.TXT C:\\WORK", "D:\\A.TXT => C:\\WORK\\A.TXT"},
      {"COPY C:\\WORK\\A.TXT", "C:\\WORK\\A.TXT => D:\\A.TXT"},
      {"COPY A.TXT LINK.TXT", "D:\\A.TXT => D:\\LINK.TXT"},  // a symbolic link
      {"COPY A.TXT HARD.TXT", "D:\\A.TXT => D:\\HARD.TXT"},  // a second name of the file
      {"MOVE A.TXT C:\\WORK", "D:\\A.TXT => C:\\WORK\\A.TXT"},
  };
  for (const Case& c : cases) {
    TempDir root;
    root.Write("work/a.txt", "the only copy");
    // The link text is relative and resolves from the directory that holds the link, here work.
    ASSERT_EQ(symlink("a.txt", (root / "work/link.txt").c_str()), 0);
    // A hard link has no target path to follow: only the identity of the host file shows that the
    // two names are one.
    ASSERT_EQ(link((root / "work/a.txt").c_str(), (root / "work/hard.txt").c_str()), 0);
    ASSERT_EQ(symlink("work", (root / "alias").c_str()), 0);
    // The start directory is both C:\WORK and the root of D; the echoes of the bare names expect
    // it to be taken as D:\.
    ShellSession sh(OnDrives({{'C', root.path()}, {'D', root / "alias"}}, root / "work"));
    Picture p = sh.Run(c.line);
    const std::string verb = c.line.substr(0, 4) == "MOVE" ? "moved" : "copied";
    EXPECT_EQ(sh.Output(c.line),
              (std::vector<std::string>{c.echo, "File cannot be copied onto itself",
                                        "        0 File(s) " + verb}))
        << c.line;
    EXPECT_GE(p.beeps, 1) << c.line;
    // Opening the target for writing would already have emptied the source, so the text is checked
    // as well as the message.
    EXPECT_EQ(root.Read("work/a.txt"), "the only copy") << c.line;
  }
}

TEST(Copy, TargetsAndSources) {
  struct Case {
    std::string line;
    std::vector<std::string> echoes;                        // in any order
    std::vector<std::pair<std::string, std::string>> made;  // host file, its source
  };
  const Case cases[] = {
      {"COPY *.TXT *.BAK",
       {"C:\\WORK\\A.TXT => C:\\WORK\\A.BAK", "C:\\WORK\\B.TXT => C:\\WORK\\B.BAK"},
       {{"c/work/a.bak", "c/work/a.txt"}, {"c/work/b.bak", "c/work/b.txt"}}},
      {"COPY *.TXT D:",
       {"C:\\WORK\\A.TXT => D:\\A.TXT", "C:\\WORK\\B.TXT => D:\\B.TXT"},
       {{"d/a.txt", "c/work/a.txt"}, {"d/b.txt", "c/work/b.txt"}}},
      {"COPY *.TXT ..",
       {"C:\\WORK\\A.TXT => C:\\A.TXT", "C:\\WORK\\B.TXT => C:\\B.TXT"},
       {{"c/a.txt", "c/work/a.txt"}, {"c/b.txt", "c/work/b.txt"}}},
      {"COPY \\SRC",
       {"C:\\SRC\\X.DAT => C:\\WORK\\X.DAT", "C:\\SRC\\Y.DAT => C:\\WORK\\Y.DAT"},
       {{"c/work/x.dat", "c/src/x.dat"}, {"c/work/y.dat", "c/src/y.dat"}}},
      {"COPY C:\\SRC\\*.* .",
       {"C:\\SRC\\X.DAT => C:\\WORK\\X.DAT", "C:\\SRC\\Y.DAT => C:\\WORK\\Y.DAT"},
       {{"c/work/x.dat", "c/src/x.dat"}, {"c/work/y.dat", "c/src/y.dat"}}},
      {"COPY A.TXT \\BACKUP",
       {"C:\\WORK\\A.TXT => C:\\BACKUP\\A.TXT"},
       {{"c/backup/a.txt", "c/work/a.txt"}}},
      {"COPY C:\\SRC\\*.* ONE.DAT",  // a plain file as the target: each copy replaces it
       {"C:\\SRC\\X.DAT => C:\\WORK\\ONE.DAT", "C:\\SRC\\Y.DAT => C:\\WORK\\ONE.DAT"},
       {{"c/work/one.dat", "c/src/y.dat"}}},
      {"COPY C.DOC NEW.*",
       {"C:\\WORK\\C.DOC => C:\\WORK\\NEW.DOC"},
       {{"c/work/new.doc", "c/work/c.doc"}}},
  };
  for (const Case& c : cases) {
    TempDir root;
    root.Write("c/work/a.txt", "alpha");
    root.Write("c/work/b.txt", "bravo");
    root.Write("c/work/c.doc", "charlie");
    root.Write("c/work/h.txt", "hidden");
    SetDosAttr(root / "c/work/h.txt", 0x22);  // hidden files are never copied
    root.Write("c/src/x.dat", "x-ray");
    root.Write("c/src/y.dat", "yankee");
    root.MakeDir("c/backup");
    root.MakeDir("d");
    ShellSession sh(OnDrives({{'C', root / "c"}, {'D', root / "d"}}, root / "c/work"));
    sh.Run(c.line);
    std::vector<std::string> out = sh.Output(c.line);
    ASSERT_FALSE(out.empty()) << c.line;
    // An end of -1 leaves off the last row, the closing line, which is checked by itself below.
    EXPECT_EQ(Sorted(Rows(out, 0, -1)), Sorted(c.echoes)) << c.line;
    // The count is of copies made, not of files left: the ONE.DAT case has two echoes and one host
    // file, and must report 2. Eight blanks and one digit fill the field of 9, so a case may have
    // at most nine echoes.
    EXPECT_EQ(out.back(), "        " + std::to_string(c.echoes.size()) + " File(s) copied");
    for (const auto& [made, from] : c.made) EXPECT_EQ(root.Read(made), root.Read(from)) << made;
    // H.TXT matches *.TXT, so these are the names it would have got in the first three cases.
    EXPECT_FALSE(root.Exists("c/work/h.bak") || root.Exists("d/h.txt") || root.Exists("c/h.txt"));
  }
}

TEST(Copy, EveryByteAndTheTimeOfLastChangeArrive) {
  TempDir c, d;
  // An empty file, a single byte, sizes just below, on and just above 2048, and a long file whose
  // last 2048-byte block is partly filled.
  const size_t sizes[] = {0, 1, 2047, 2048, 2049, 4096, 300000};
  for (size_t size : sizes) {
    const std::string name = "f" + std::to_string(size) + ".dat";
    c.Write(name, Pattern(size));
    // Set after the write, which would otherwise change the time again. DOS keeps seconds in steps
    // of two, so the value is even and at most 58: size 2047 gives 2 * 7 = 14.
    SetTime(c / name, 1991, 4, 9, 5, 0, static_cast<int>(2 * (size % 30)));
  }
  ShellSession sh(OnDrives({{'C', c.path()}, {'D', d.path()}}));
  sh.Run("COPY *.DAT D:");
  // The 7 is the number of entries in sizes, the empty file included.
  EXPECT_EQ(sh.Output("COPY *.DAT D:").back(), "        7 File(s) copied");
  for (size_t size : sizes) {
    const std::string name = "f" + std::to_string(size) + ".dat";
    EXPECT_EQ(d.Read(name), Pattern(size)) << name;
    EXPECT_EQ(ModTime(d / name), ModTime(c / name)) << name;
  }
}

TEST(Copy, EscStopsTheCommand) {
  TempDir c, d;
  for (char n = 'a'; n <= 'e'; ++n) c.Write(std::string(1, n) + ".txt", Pattern(100000));
  ShellSession sh(OnDrives({{'C', c.path()}, {'D', d.path()}}));
  // Esc is typed straight behind Enter, without waiting for the command to end. The expected rows
  // hold no echo, so the stop must come before the first file is announced.
  sh.Type("COPY *.TXT D:\r\x1b");
  EXPECT_EQ(sh.Output("COPY *.TXT D:"),
            (std::vector<std::string>{"***** ABORTED *****", "        0 File(s) copied"}));
  EXPECT_FALSE(d.Exists("a.txt"));
}

TEST(Move, DeletesEachSourceThatWasCopiedButNotAReadOnlyOne) {
  TempDir c, d;
  c.Write("a.txt", "alpha");
  c.Write("r.txt", "read only");
  MakeReadOnly(c / "r.txt");
  ShellSession sh(OnDrives({{'C', c.path()}, {'D', d.path()}}));
  sh.Run("MOVE A.TXT D:");
  EXPECT_EQ(sh.Output("MOVE A.TXT D:"),
            (std::vector<std::string>{"C:\\A.TXT => D:\\A.TXT", "        1 File(s) moved"}));
  EXPECT_FALSE(c.Exists("a.txt"));
  EXPECT_EQ(d.Read("a.txt"), "alpha");

  Picture p = sh.Run("move r.txt d:");
  // The copy is made before the delete is tried, so a source that cannot be deleted still counts
  // as moved and both files remain.
  EXPECT_EQ(sh.Output("move r.txt d:"),
            (std::vector<std::string>{"C:\\R.TXT => D:\\R.TXT", "C:\\R.TXT not deleted",
                                      "        1 File(s) moved"}));
  EXPECT_GE(p.beeps, 1);
  EXPECT_EQ(c.Read("r.txt"), "read only");
  EXPECT_EQ(d.Read("r.txt"), "read only");
}

TEST(Copy, WithoutArgumentsAsksForThem) {
  for (const char* line : {"COPY", "MOVE"}) {
    ShellSession sh(OnDrives({}));
    sh.Run(line);
    EXPECT_EQ(sh.Output(line), std::vector<std::string>{"Invalid number of parameters"});
  }
}

// A small file system of its own, so that the disk really fills.
struct SmallDisk {
  TempDir dir;
  bool mounted = false;
  // Mounting needs privileges, so a failure is only recorded here and the test decides whether to
  // skip.
  SmallDisk() { mounted = mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=256k") == 0; }
  ~SmallDisk() {
    // This runs before dir is destroyed, so the directory is no longer a mount point when its own
    // clean-up comes. MNT_DETACH lets the unmount succeed even if something still has the file
    // system open.
    if (mounted) umount2(dir.path().c_str(), MNT_DETACH);
  }
};

TEST(Copy, AFullDiskLeavesNoPartialCopyAndMoveKeepsItsSource) {
  for (const char* verb : {"COPY", "MOVE"}) {
    // Declared before the session, and so unmounted only after the session has ended.
    SmallDisk d;
    if (!d.mounted) GTEST_SKIP() << "cannot mount a small file system here";
    TempDir c;
    // 1048576 bytes against a disk of 262144, so the write must fail after some blocks have gone
    // through.
    c.Write("big.dat", Pattern(1 << 20));
    c.Write("small.dat", "fits");
    ShellSession sh(OnDrives({{'C', c.path()}, {'D', d.dir.path()}}));
    const std::string line = std::string(verb) + " *.DAT D:";
    Picture p = sh.Run(line);
    std::vector<std::string> out = sh.Output(line);
    EXPECT_NE(std::find(out.begin(), out.end(), "Insufficient disk space for D:\\BIG.DAT"),
              out.end())
        << Joined(out);
    // One failure does not end the command: small.dat is still copied. If BIG.DAT comes first,
    // that needs the room its partial copy took.
    EXPECT_EQ(out.back(),
              verb == std::string("COPY") ? "        1 File(s) copied" : "        1 File(s) moved");
    EXPECT_GE(p.beeps, 1);
    EXPECT_FALSE(d.dir.Exists("big.dat"));
    EXPECT_EQ(d.dir.Read("small.dat"), "fits");
    EXPECT_EQ(c.Read("big.dat"), Pattern(1 << 20));
  }
}

TEST(Move, SeveralFilesOntoOneNameMoveOnlyTheFirst) {
  // Each would replace the one moved before it, whose source is already deleted.
  TempDir c;
  c.Write("a.txt", "alpha");
  c.Write("b.txt", "bravo");
  ShellSession sh(OnDrives({{'C', c.path()}}));
  const std::string line = "MOVE *.TXT ONE.DAT";
  Picture p = sh.Run(line);
  // The second file is announced before it is refused, and it is not counted. COPY differs here:
  // with a plain file as the target, each copy replaces the one before.
  EXPECT_EQ(sh.Output(line),
            (std::vector<std::string>{"C:\\A.TXT => C:\\ONE.DAT", "C:\\B.TXT => C:\\ONE.DAT",
                                      "File not moved: another file was moved onto C:\\ONE.DAT",
                                      "        1 File(s) moved"}));
  EXPECT_GE(p.beeps, 1);
  EXPECT_EQ(c.Read("one.dat"), "alpha");
  EXPECT_FALSE(c.Exists("a.txt"));
  EXPECT_EQ(c.Read("b.txt"), "bravo");
}

TEST(Copy, ADestinationPastThePathLimitIsRefusedByName) {
  TempDir c;
  c.Write("a.txt", "alpha");
  std::string deep, dos = "C:";
  // Each round adds nine characters to both paths, so dos is 2 + 8 * 9 = 74 long and the full
  // destination, with \A.TXT, is 80.
  for (int i = 0; i < 8; ++i) deep += "/d1234567", dos += "\\D1234567";  // 74 characters
  // Drops the leading slash, as the path is given relative to the temporary directory.
  c.MakeDir(deep.substr(1));
  SessionOptions o = OnDrives({{'C', c.path()}});
  o.settings.push_back("ScreenWidth=200");  // the long line on one row
  o.width = 200;
  ShellSession sh(o);
  const std::string line = "COPY A.TXT " + dos;
  sh.Type(line.substr(0, 40));  // in parts the key queue can hold
  sh.Type(line.substr(40) + "\r");
  // The echo stops at the arrow with no target after it, and the message names the source instead.
  EXPECT_EQ(sh.Output(line),
            (std::vector<std::string>{"C:\\A.TXT =>", "Destination name too long for C:\\A.TXT",
                                      "        0 File(s) copied"}));
}

}  // namespace
}  // namespace kova::test
