// Paths kept inside a drive's directory: links that stay inside are followed, links that
// lead outside are refused, by the kernel's check and by the walk that stands in for it.
#include "hostfs/host_root.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "dos_fixture.h"

namespace kova::dos::testing {
namespace {

using hostfs::HostRoot;
using hostfs::LeavesRoot;

// Each test runs on a fresh tree in a temporary directory, where "drive" is the root under test
// and "outside" is its sibling, so one ".." too many already leaves the drive. The bool parameter
// picks the kernel's check (true) or the walk (false), and both must give the same results.
class HostRootTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // This is a static setting rather than one of a single HostRoot, so TearDown puts it back to
    // true for the tests that run later in the process.
    HostRoot::UseKernelCheck(GetParam());
    dir_ = std::make_unique<test::TempDir>();
    base_ = dir_->path();
    mkdir((base_ + "/drive").c_str(), 0777);
    mkdir((base_ + "/drive/sub").c_str(), 0777);
    mkdir((base_ + "/outside").c_str(), 0777);
    WriteHostFile(base_ + "/drive/a.txt", "inside");
    WriteHostFile(base_ + "/drive/sub/b.txt", "deeper");
    WriteHostFile(base_ + "/outside/secret.txt", "secret");
    // A relative target counts from the directory holding the link: drive/sub/chain.txt goes to
    // drive/rel.txt, itself a link, and ends at drive/a.txt.
    const std::pair<const char*, std::string> links[] = {
        {"drive/rel.txt", "a.txt"},
        {"drive/abs.txt", base_ + "/drive/sub/b.txt"},
        {"drive/sub/up.txt", "../a.txt"},
        {"drive/sub/chain.txt", "../rel.txt"},
        {"drive/indir", "sub"},
        {"drive/self", "."},
        {"drive/out.txt", "../outside/secret.txt"},
        {"drive/absout.txt", base_ + "/outside/secret.txt"},
        {"drive/outdir", base_ + "/outside"},
        {"drive/sub/around.txt", "../../drive/a.txt"},  // leaves, then comes back
        {"drive/loop", "loop"},
        {"drive/dangling", "nothing"},
        {"alias", "drive"},
    };
    for (const auto& [at, to] : links)
      ASSERT_EQ(symlink(to.c_str(), (base_ + "/" + at).c_str()), 0);
  }
  void TearDown() override {
    HostRoot::UseKernelCheck(true);
    dir_.reset();
  }
  std::unique_ptr<test::TempDir> dir_;
  std::string base_;
};

TEST_P(HostRootTest, LinksAreFollowedOnlyWhileTheyStayInside) {
  struct Case {
    const char* path;  // below the drive
    int error;         // 0: opened, and reads `text`
    const char* text;
  };
  // Every step has to stay inside, not just the end: sub/around.txt climbs from drive/sub to the
  // directory above drive, so it is refused although its target is a.txt in the drive.
  const Case cases[] = {
      {"a.txt", 0, "inside"},
      {"rel.txt", 0, "inside"},
      {"abs.txt", 0, "deeper"},
      {"sub/up.txt", 0, "inside"},
      {"sub/chain.txt", 0, "inside"},
      {"indir/b.txt", 0, "deeper"},
      {"self/self/a.txt", 0, "inside"},
      {"out.txt", LeavesRoot, ""},
      {"absout.txt", LeavesRoot, ""},
      {"outdir/secret.txt", LeavesRoot, ""},
      {"sub/around.txt", LeavesRoot, ""},
      {"loop", ELOOP, ""},
      {"dangling", ENOENT, ""},
      {"missing.txt", ENOENT, ""},
  };
  // The drive is mapped through a link of its own: its real directory is the root.
  for (const std::string& dir : {base_ + "/drive", base_ + "/alias"}) {
    HostRoot root(dir, false);
    ASSERT_TRUE(root.Confines());
    for (const Case& c : cases) {
      const std::string path = dir + "/" + c.path;
      // Cleared so that an errno left by an earlier case cannot pass for this one's.
      errno = 0;
      int fd = root.Open(path, O_RDONLY);
      EXPECT_EQ(fd < 0 ? errno : 0, c.error) << path;
      if (fd >= 0) {
        char buffer[32] = {};
        EXPECT_GT(read(fd, buffer, sizeof buffer - 1), 0);
        EXPECT_STREQ(buffer, c.text) << path;
        close(fd);
      }
      struct stat st {};
      // Stat returns the error itself where Open leaves it in errno; both must agree on every
      // path.
      EXPECT_EQ(root.Stat(path, st), c.error) << path;
    }
  }
}

TEST_P(HostRootTest, TheLastPartIsNotFollowedWhereTheCallSaysSo) {
  HostRoot root(base_ + "/drive", false);
  struct stat st {};
  ASSERT_EQ(root.Lstat(base_ + "/drive/out.txt", st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // Creating never goes through a link, not even one inside.
  errno = 0;
  // The link's own name already exists, hence EEXIST. Had the link been followed, drive/nothing
  // would have been created.
  EXPECT_LT(root.Open(base_ + "/drive/dangling", O_WRONLY | O_CREAT | O_EXCL, 0666), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(HostExists(base_ + "/drive/nothing"));
  std::string leaf;
  errno = 0;
  EXPECT_LT(root.OpenParent(base_ + "/drive/outdir/new.txt", leaf), 0);
  EXPECT_EQ(errno, LeavesRoot);
  // Only the parent is resolved, here through the link to sub; new.txt need not exist and comes
  // back in leaf. The caller closes the descriptor.
  int dir = root.OpenParent(base_ + "/drive/indir/new.txt", leaf);
  ASSERT_GE(dir, 0);
  EXPECT_EQ(leaf, "new.txt");
  close(dir);
}

TEST_P(HostRootTest, WideLinksAndTheHostRootLeadAnywhere) {
  // The flag lifts the confinement for the first root; the second has it off, but nothing lies
  // outside "/".
  const HostRoot wide(base_ + "/drive", true), hostRoot("/", false);
  for (const HostRoot* r : {&wide, &hostRoot}) {
    const HostRoot& root = *r;
    EXPECT_FALSE(root.Confines());
    const std::string dir = root.Dir() == "/" ? base_ + "/drive" : root.Dir();
    int fd = root.Open(dir + "/out.txt", O_RDONLY);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
  }
}

INSTANTIATE_TEST_SUITE_P(KernelAndWalk, HostRootTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Openat2" : "Walk";
                         });

}  // namespace
}  // namespace kova::dos::testing
