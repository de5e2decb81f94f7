// Attributes on the host: ReadOnly as the owner write bit and enforced by the DOS layer
// even for root, the stored bits in user.DOSATTRIB, and a file system that cannot store
// them.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "dos_fixture.h"

namespace kova::dos::testing {
namespace {

std::string Stored(const std::string& path) {
  char buffer[32];
  ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", buffer, sizeof buffer);
  return n < 0 ? "" : std::string(buffer, static_cast<size_t>(n));
}

TEST_F(TempDrives, ReadOnlyIsRefusedForDeleteAndOverwrite) {
  WriteHostFile(C("keep.txt"), "precious");
  Start();
  ASSERT_TRUE(dos_->DosSetAttr("C:\\KEEP.TXT", AttrReadOnly | AttrArchive));
  struct stat st {};
  stat(C("keep.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(dos_->DosDeleteFile("C:\\KEEP.TXT"), DosAccessDenied);
  int handle = -1;
  EXPECT_EQ(dos_->DosCreateFile("C:\\KEEP.TXT", handle), DosAccessDenied);
  EXPECT_EQ(ReadHostFile(C("keep.txt")), "precious");
  // Reading is allowed, writing through the reading handle is not.
  ASSERT_EQ(dos_->DosOpenFile("C:\\KEEP.TXT", handle), DosOk);
  EXPECT_EQ(dos_->DosWriteBlock(handle, "x", 1), -1);
  EXPECT_EQ(dos_->LastDosError(), DosAccessDenied);
  dos_->DosCloseFile(handle);
  // Renaming is not writing: DOS allows it.
  EXPECT_EQ(dos_->DosRenameFile("C:\\KEEP.TXT", "C:\\KEPT.TXT"), DosOk);
  ASSERT_TRUE(dos_->DosSetAttr("C:\\KEPT.TXT", AttrArchive));
  EXPECT_EQ(dos_->DosDeleteFile("C:\\KEPT.TXT"), DosOk);
}

TEST_F(TempDrives, SetAndClearRoundTrip) {
  WriteHostFile(C("file.txt"), "");
  mkdir(C("dir").c_str(), 0777);
  Start();
  EXPECT_EQ(dos_->DosGetAttr("C:\\FILE.TXT"), AttrArchive);  // nothing stored yet
  EXPECT_EQ(dos_->DosGetAttr("C:\\DIR"), AttrDirectory);
  const uint8_t values[] = {0,
                            AttrReadOnly,
                            AttrHidden,
                            AttrSystem,
                            AttrArchive,
                            AttrReadOnly | AttrHidden | AttrSystem | AttrArchive,
                            AttrHidden | AttrArchive};
  for (uint8_t v : values) {
    ASSERT_TRUE(dos_->DosSetAttr("C:\\FILE.TXT", v)) << int(v);
    EXPECT_EQ(dos_->DosGetAttr("C:\\FILE.TXT"), v);
    ASSERT_TRUE(dos_->DosSetAttr("C:\\DIR", v)) << int(v);
    EXPECT_EQ(dos_->DosGetAttr("C:\\DIR"), v | AttrDirectory);
  }
  EXPECT_EQ(Stored(C("file.txt")), "0x22");
  // A directory's ReadOnly is only stored, never a host permission.
  ASSERT_TRUE(dos_->DosSetAttr("C:\\DIR", AttrReadOnly));
  struct stat st {};
  stat(C("dir").c_str(), &st);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(Stored(C("dir")), "0x1");
  // Values other programs wrote with more after the number still read.
  ASSERT_EQ(setxattr(C("file.txt").c_str(), "user.DOSATTRIB", "0x24\0more", 9, 0), 0);
  EXPECT_EQ(dos_->DosGetAttr("C:\\FILE.TXT"), AttrSystem | AttrArchive);
  EXPECT_EQ(dos_->DosGetAttr("C:\\MISSING"), 0);
  EXPECT_EQ(dos_->LastDosError(), DosFileNotFound);
  EXPECT_EQ(dos_->DosGetAttr("C:\\NO\\FILE"), 0);
  EXPECT_EQ(dos_->LastDosError(), DosPathNotFound);
}

TEST_F(TempDrives, LeadingDotIsHidden) {
  WriteHostFile(C(".profile"), "");
  Start();
  EXPECT_EQ(dos_->DosGetAttr("C:\\PROFIL~1"), AttrHidden | AttrArchive);
  EXPECT_TRUE(Names("C:\\*.*", 0).empty());
  EXPECT_EQ(Names("C:\\*.*", AttrHidden), std::vector<std::string>{"PROFIL~1"});
  // The dot cannot be taken away: clearing Hidden is refused, not pretended.
  EXPECT_FALSE(dos_->DosSetAttr("C:\\PROFIL~1", AttrArchive));
  EXPECT_TRUE(dos_->DosSetAttr("C:\\PROFIL~1", AttrHidden | AttrSystem));
  EXPECT_EQ(dos_->DosGetAttr("C:\\PROFIL~1"), AttrHidden | AttrSystem);
}

TEST_F(TempDrives, SearchMaskChoosesHiddenSystemAndDirectories) {
  WriteHostFile(C("plain.txt"), "");
  WriteHostFile(C("hidden.txt"), "");
  WriteHostFile(C("system.txt"), "");
  mkdir(C("dir").c_str(), 0777);
  Start();
  ASSERT_TRUE(dos_->DosSetAttr("C:\\HIDDEN.TXT", AttrHidden));
  ASSERT_TRUE(dos_->DosSetAttr("C:\\SYSTEM.TXT", AttrSystem));
  ASSERT_TRUE(dos_->DosSetAttr("C:\\PLAIN.TXT", AttrReadOnly));  // never chooses
  using V = std::vector<std::string>;
  EXPECT_EQ(Names("C:\\*.*", 0), V{"PLAIN.TXT"});
  EXPECT_EQ(Names("C:\\*.*", AttrDirectory), (V{"DIR", "PLAIN.TXT"}));
  EXPECT_EQ(Names("C:\\*.*", AttrHidden), (V{"HIDDEN.TXT", "PLAIN.TXT"}));
  EXPECT_EQ(Names("C:\\*.*", AttrSystem | AttrHidden),
            (V{"HIDDEN.TXT", "PLAIN.TXT", "SYSTEM.TXT"}));
  EXPECT_EQ(Names("C:\\*.*", AttrVolumeLabel), V{});  // C: has no label
  EXPECT_EQ(dos_->LastDosError(), DosNoMoreFiles);
  EXPECT_EQ(Names("D:\\*.*", AttrVolumeLabel), V{"DATA"});
  EXPECT_EQ(Names("Q:\\*.*", AttrVolumeLabel), V{});
  EXPECT_EQ(dos_->LastDosError(), DosPathNotFound);
  EXPECT_EQ(Names("Q:\\*.*"), V{});
  EXPECT_EQ(dos_->LastDosError(), DosPathNotFound);
  EXPECT_EQ(Names("C:\\NODIR\\*.*"), V{});
  EXPECT_EQ(dos_->LastDosError(), DosPathNotFound);
  EXPECT_EQ(Names("C:\\*.XYZ"), V{});
  EXPECT_EQ(dos_->LastDosError(), DosNoMoreFiles);
}

// ramfs keeps no user extended attributes: changing the stored bits must fail there.
TEST_F(TempDrives, FileSystemWithoutUserXattrsReportsTheFailure) {
  if (!Mount(c_, "ramfs", nullptr)) GTEST_SKIP() << "cannot mount a ramfs here";
  WriteHostFile(C("file.txt"), "");
  Start();
  EXPECT_FALSE(dos_->DosSetAttr("C:\\FILE.TXT", AttrSystem | AttrArchive));
  EXPECT_NE(dos_->LastDosError(), DosOk);
  EXPECT_EQ(dos_->DosGetAttr("C:\\FILE.TXT"), AttrArchive);
  // The bits that need no storing still change.
  EXPECT_TRUE(dos_->DosSetAttr("C:\\FILE.TXT", AttrReadOnly | AttrArchive));
  EXPECT_EQ(dos_->DosGetAttr("C:\\FILE.TXT"), AttrReadOnly | AttrArchive);
}

}  // namespace
}  // namespace kova::dos::testing
