// Files through the DOS layer: the text reader, block transfers on a full disk, file
// times kept through the close, renames that never replace, and paths past the limit.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "dos_fixture.h"

namespace kova::dos::testing {
namespace {

std::vector<std::string> ReadLines(Dos& dos, const std::string& path) {
  TextFile f;
  EXPECT_EQ(dos.DosOpenText(path, f), DosOk);
  std::vector<std::string> lines;
  while (!dos.DosTextEnd(f)) lines.push_back(dos.DosReadLine(f));
  dos.DosCloseText(f);
  return lines;
}

TEST_F(TempDrives, TextReader) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  };
  const std::string longLine(300, 'x');
  const std::string edge(16383, 'e');  // the CR LF pair straddles the reader's buffer
  std::string utf8Long;
  for (int i = 0; i < 400; ++i) utf8Long += "\xC3\xA9";  // e acute, 800 bytes
  const Case cases[] = {
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\rtwo", {"one", "two"}},
      {"one\ntwo\n", {"one", "two"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {longLine + "\r\nnext", {std::string(255, 'x'), "next"}},
      {"ab\x1A"
       "cd\r\n",
       {"ab"}},
      {"ab\r\n\x1A"
       "cd",
       {"ab"}},
      {"\x1A", {}},
      {"", {}},
      {edge + "\r\nz", {std::string(255, 'e'), "z"}},
      // Lines longer than one search of the buffer, ended by CR alone or in UTF-8.
      {std::string(600, 'y') + "\rz\r", {std::string(255, 'y'), "z"}},
      {utf8Long + "\r\n", {std::string(255, '\xE9')}},
  };
  Start();
  for (const Case& c : cases) {
    WriteHostFile(C("t.txt"), c.content);
    EXPECT_EQ(ReadLines(*dos_, "C:\\T.TXT"), c.lines) << c.content.substr(0, 20);
  }
  TextFile f;
  EXPECT_EQ(dos_->DosOpenText("C:\\NONE.TXT", f), DosFileNotFound);
  EXPECT_TRUE(dos_->DosTextEnd(f));
}

TEST_F(TempDrives, BlocksAndFileTimes) {
  Start();
  int out = -1;
  ASSERT_EQ(dos_->DosCreateFile("C:\\DATA.BIN", out), DosOk);
  std::string block(5000, 'q');
  EXPECT_EQ(dos_->DosWriteBlock(out, block.data(), block.size()), 5000);
  FileDateTime when{1999, 12, 31, 23, 59, 58};
  ASSERT_TRUE(dos_->DosSetFileTime(out, Dos::DosPackTime(when)));
  EXPECT_EQ(dos_->DosWriteBlock(out, "tail", 4), 4);  // a write after it must not move it
  EXPECT_EQ(dos_->DosCloseFile(out), DosOk);
  EXPECT_EQ(dos_->DosCloseFile(out), DosInvalidHandle);

  int in = -1;
  ASSERT_EQ(dos_->DosOpenFile("C:\\DATA.BIN", in), DosOk);
  EXPECT_EQ(dos_->DosGetFileTime(in), Dos::DosPackTime(when));
  char buffer[4096];
  EXPECT_EQ(dos_->DosReadBlock(in, buffer, sizeof buffer), 4096);
  EXPECT_EQ(dos_->DosReadBlock(in, buffer, sizeof buffer), 908);
  EXPECT_EQ(dos_->DosReadBlock(in, buffer, sizeof buffer), 0);
  dos_->DosCloseFile(in);
  FindRecord rec;
  ASSERT_TRUE(dos_->DosFindFirst("C:\\DATA.BIN", 0, rec));
  EXPECT_EQ(rec.Size, 5004u);
  EXPECT_EQ(rec.Time, Dos::DosPackTime(when));

  // Creating over an existing file empties it.
  ASSERT_EQ(dos_->DosCreateFile("C:\\DATA.BIN", out), DosOk);
  dos_->DosCloseFile(out);
  EXPECT_EQ(ReadHostFile(C("data.bin")), "");
  EXPECT_EQ(dos_->DosOpenFile("C:\\NOPE\\X", in), DosPathNotFound);
  EXPECT_EQ(dos_->DosOpenFile("Q:\\X", in), DosInvalidDrive);
  EXPECT_EQ(dos_->DosCreateFile("C:\\BAD*.TXT", out), DosPathNotFound);
  EXPECT_FALSE(HostExists(C("bad*.txt")));
}

TEST(PackedTimes, PackAndUnpack) {
  struct Case {
    FileDateTime in;
    FileDateTime out;
  };
  const Case cases[] = {
      {{1980, 1, 1, 0, 0, 0}, {1980, 1, 1, 0, 0, 0}},
      {{2024, 2, 29, 13, 45, 31}, {2024, 2, 29, 13, 45, 30}},  // two-second steps
      {{1970, 6, 15, 12, 0, 0}, {1980, 1, 1, 0, 0, 0}},
      {{2150, 1, 1, 0, 0, 0}, {2107, 12, 31, 23, 59, 58}},
  };
  for (const Case& c : cases) {
    FileDateTime t = Dos::DosUnpackTime(Dos::DosPackTime(c.in));
    EXPECT_EQ(std::vector<int>({t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second}),
              std::vector<int>(
                  {c.out.Year, c.out.Month, c.out.Day, c.out.Hour, c.out.Minute, c.out.Second}));
  }
}

// Writes 2048-byte blocks until the disk is full: one short block, then outright failure.
void FillDisk(Dos& dos, int handle) {
  std::string block(2048, 'f');
  int64_t n = 0;
  int blocks = 0;
  while ((n = dos.DosWriteBlock(handle, block.data(), block.size())) == 2048) {
    ASSERT_LT(++blocks, 100000);
  }
  EXPECT_GE(n, -1);
  EXPECT_LT(n, 2048);
  EXPECT_EQ(dos.LastDosError(), DosDiskFull);
  if (n > 0) {
    EXPECT_EQ(dos.DosWriteBlock(handle, block.data(), block.size()), -1);
    EXPECT_EQ(dos.LastDosError(), DosDiskFull);
  }
}

TEST_F(TempDrives, FullDiskGivesAShortWrite) {
  if (!Mount(d_, "tmpfs", "size=64k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
  Start();
  int handle = -1;
  ASSERT_EQ(dos_->DosCreateFile("D:\\BIG.DAT", handle), DosOk);
  FillDisk(*dos_, handle);
  dos_->DosCloseFile(handle);
}

TEST_F(TempDrives, InjectedFullDiskGivesAShortWrite) {
  Start();
  int handle = -1;
  ASSERT_EQ(dos_->DosCreateFile("C:\\BIG.DAT", handle), DosOk);
  dos_->InjectDiskFullAfter(5000);
  FillDisk(*dos_, handle);
  dos_->DosCloseFile(handle);
  EXPECT_EQ(ReadHostFile(C("big.dat")).size(), 5000u);
}

TEST_F(TempDrives, CopyBlocksMoveEveryByteAndStopOnAFullDisk) {
  std::string bytes;
  for (int i = 0; i < 100001; ++i) bytes += static_cast<char>(i * 7 % 251);
  WriteHostFile(C("src.dat"), bytes);
  Start();
  for (int64_t fullAfter : {int64_t{-1}, int64_t{5000}}) {
    int from = -1, to = -1;
    ASSERT_EQ(dos_->DosOpenFile("C:\\SRC.DAT", from), DosOk);
    ASSERT_EQ(dos_->DosCreateFile("C:\\DST.DAT", to), DosOk);
    dos_->InjectDiskFullAfter(fullAfter);
    int64_t moved = 0, total = 0;
    while ((moved = dos_->DosCopyBlock(from, to, 4096)) > 0) total += moved;
    dos_->InjectDiskFullAfter(-1);
    dos_->DosCloseFile(from);
    dos_->DosCloseFile(to);
    if (fullAfter < 0) {
      EXPECT_EQ(moved, 0);
      EXPECT_EQ(ReadHostFile(C("dst.dat")), bytes);
    } else {
      EXPECT_EQ(moved, -1);
      EXPECT_EQ(dos_->LastDosError(), DosDiskFull);
      EXPECT_FALSE(dos_->LastCopyFailedReading());
      EXPECT_LE(total, 5000);
    }
  }
}

TEST_F(TempDrives, RenameNeverReplaces) {
  WriteHostFile(C("a.txt"), "a");
  WriteHostFile(C("b.txt"), "b");
  mkdir(C("dir").c_str(), 0777);
  Start();
  EXPECT_EQ(dos_->DosRenameFile("C:\\A.TXT", "C:\\B.TXT"), DosAccessDenied);
  EXPECT_EQ(dos_->DosRenameFile("C:\\A.TXT", "c:\\b.txt"), DosAccessDenied);
  EXPECT_EQ(ReadHostFile(C("a.txt")), "a");
  EXPECT_EQ(ReadHostFile(C("b.txt")), "b");
  EXPECT_EQ(dos_->DosRenameFile("C:\\A.TXT", "D:\\A.TXT"), DosNotSameDevice);
  EXPECT_EQ(dos_->DosRenameFile("C:\\A.TXT", "C:\\A?.TXT"), DosPathNotFound);
  EXPECT_EQ(dos_->DosRenameFile("C:\\NONE.TXT", "C:\\C.TXT"), DosFileNotFound);
  EXPECT_EQ(dos_->DosRenameFile("C:\\DIR", "C:\\DIR\\INNER"), DosAccessDenied);
  // Moving into another directory of the drive is a rename.
  EXPECT_EQ(dos_->DosRenameFile("C:\\A.TXT", "C:\\DIR\\MOVED.TXT"), DosOk);
  EXPECT_EQ(ReadHostFile(C("dir/moved.txt")), "a");
  ASSERT_TRUE(dos_->DosSetCurDir("C:\\DIR"));
  EXPECT_EQ(dos_->DosRenameFile("C:\\DIR", "C:\\FOLDER"), DosAccessDenied);  // current
  ASSERT_TRUE(dos_->DosSetCurDir("C:\\"));
  EXPECT_EQ(dos_->DosRenameFile("C:\\DIR", "C:\\FOLDER"), DosOk);
  EXPECT_EQ(dos_->DosGetAttr("C:\\FOLDER\\MOVED.TXT"), AttrArchive);
}

TEST_F(TempDrives, AFileThatVanishesAfterTheSearchFailsPlainly) {
  WriteHostFile(C("one.txt"), "1");
  WriteHostFile(C("two.txt"), "2");
  Start();
  FindRecord rec;
  ASSERT_TRUE(dos_->DosFindFirst("C:\\*.TXT", 0, rec));
  EXPECT_EQ(rec.Name, "ONE.TXT");
  unlink(C("one.txt").c_str());
  unlink(C("two.txt").c_str());
  int handle = -1;
  EXPECT_EQ(dos_->DosOpenFile("C:\\ONE.TXT", handle), DosFileNotFound);
  EXPECT_EQ(dos_->DosDeleteFile("C:\\ONE.TXT"), DosFileNotFound);
  EXPECT_FALSE(dos_->DosFindNext(rec));
  EXPECT_EQ(dos_->LastDosError(), DosNoMoreFiles);
}

// A search that looks ahead on a thread of its own hands out what a plain one does: the
// same names with the same attributes, sizes and times, in the same order, whether the
// caller deletes each file it is handed, or the command ends half-way (the thread stops)
// and the search goes on.
TEST_F(TempDrives, ASearchLookingAheadFindsWhatAPlainOneFinds) {
  for (int i = 0; i < 400; ++i) {
    const std::string name =
        C("Entry number " + std::to_string(i) + (i % 9 == 4 ? ".bin" : ".txt"));
    WriteHostFile(name, std::string(static_cast<size_t>(i % 7), 'x'));
    if (i % 10 == 3) chmod(name.c_str(), 0444);
    if (i % 15 == 7) setxattr(name.c_str(), "user.DOSATTRIB", "0x22", 4, 0);
    if (i % 21 == 5) setxattr(name.c_str(), "user.DOSATTRIB", "0x24", 4, 0);
  }
  mkdir(C("Entry directory.txt").c_str(), 0777);
  symlink("Entry number 13.txt", C("Entry link.txt").c_str());
  symlink("/", C("Entry link out.txt").c_str());
  Start();
  using Found = std::vector<std::string>;
  auto search = [&](Lookahead ahead, int endCommandAt, bool deleting) {
    Found found;
    FindRecord rec;
    for (bool more = dos_->DosFindFirst("C:\\*.TXT", 0x21, rec, ahead); more;
         more = dos_->DosFindNext(rec)) {
      found.push_back(rec.Name + " " + std::to_string(rec.Attr) + " " + std::to_string(rec.Size) +
                      " " + std::to_string(rec.Time));
      if (deleting) dos_->DosDeleteFile("C:\\" + rec.Name);
      if (static_cast<int>(found.size()) == endCommandAt) dos_->EndSearches();
    }
    dos_->EndSearches();
    return found;
  };
  const Found plain = search(Lookahead::No, -1, false);
  ASSERT_GT(plain.size(), 300u);
  EXPECT_EQ(search(Lookahead::Yes, -1, false), plain);
  EXPECT_EQ(search(Lookahead::Yes, 100, false), plain);
  EXPECT_EQ(search(Lookahead::Yes, 150, true), plain);
  // What is left is what DEL must spare: the read-only files, what the mask passes over,
  // the link to a file kept and the link out of the drive.
  for (int i = 0; i < 400; ++i) {
    const bool bin = i % 9 == 4;
    const bool spared = bin || i % 10 == 3 || i % 15 == 7 || i % 21 == 5;
    EXPECT_EQ(HostExists(C("Entry number " + std::to_string(i) + (bin ? ".bin" : ".txt"))), spared)
        << i;
  }
  EXPECT_TRUE(HostExists(C("Entry link.txt")));
  EXPECT_TRUE(HostExists(C("Entry link out.txt")));
  EXPECT_TRUE(HostExists(C("Entry directory.txt")));
}

TEST_F(TempDrives, PathsPastTheLimitAreRefused) {
  // A host directory whose DOS path is 77 characters, then names that would pass 79.
  std::string dos = "C:";
  std::string host = c_;
  while (dos.size() + 9 <= 77) {
    dos += "\\DIRNAMES";
    host += "/dirnames";
    mkdir(host.c_str(), 0777);
  }
  std::string last(77 - dos.size() - 1, 'z');
  dos += "\\" + std::string(last.size(), 'Z');
  host += "/" + last;
  mkdir(host.c_str(), 0777);
  ASSERT_EQ(dos.size(), 77u);
  WriteHostFile(host + "/longname.txt", "deep");
  Start(host);
  // The working directory fits; the file below it does not.
  EXPECT_EQ(dos_->DosGetCurDir(0), dos);
  EXPECT_EQ(Names(dos + "\\*.*", 0), std::vector<std::string>{});
  EXPECT_EQ(dos_->LastDosError(), DosPathNotFound);
  int handle = -1;
  EXPECT_EQ(dos_->DosOpenFile("LONGNAME.TXT", handle), DosPathNotFound);
  EXPECT_EQ(dos_->DosCreateFile("NEWNAME.TXT", handle), DosPathNotFound);
  EXPECT_FALSE(dos_->DosMakeDir("SUBDIR"));
  EXPECT_EQ(dos_->DosGetAttr("LONGNAME.TXT"), 0);
  EXPECT_EQ(dos_->DosDeleteFile("LONGNAME.TXT"), DosPathNotFound);
  EXPECT_EQ(ReadHostFile(host + "/longname.txt"), "deep");
  EXPECT_EQ(dos_->DosPathOfHost(host + "/longname.txt"), std::nullopt);
  // Started deeper still, the shell takes the deepest directory that fits.
  mkdir((host + "/deeper").c_str(), 0777);
  Start(host + "/deeper");
  EXPECT_EQ(dos_->DosGetCurDir(0), dos);
}

}  // namespace
}  // namespace kova::dos::testing
