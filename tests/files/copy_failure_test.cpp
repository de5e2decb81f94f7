// COPY and MOVE when a block write fails part-way, driven in-process so that the DOS
// layer's fault seam can be reached: the partial copy goes, the source stays.
#include <gtest/gtest.h>

#include "files/files_fixture.h"
#include "support/local_shell.h"

namespace kova::test {
namespace {

TEST(CopyFailure, AWriteThatFailsPartWayLeavesNoCopy) {
  for (const char* verb : {"COPY", "MOVE"}) {
    TempDir c, d;
    c.Write("big.dat", std::string(100000, 'b'));
    LocalShell local(c.path(), d.path());
    local.sh.dos->InjectDiskFullAfter(5000);
    const std::string line = std::string(verb) + " BIG.DAT D:";
    std::vector<std::string> rows = local.Run(line);
    const std::string closing =
        verb == std::string("COPY") ? "        0 File(s) copied" : "        0 File(s) moved";
    EXPECT_EQ(rows,
              (std::vector<std::string>{"C:\\BIG.DAT => D:\\BIG.DAT",
                                        "\aInsufficient disk space for D:\\BIG.DAT", closing}))
        << line;
    EXPECT_EQ(local.sh.lastStatus, 1) << line;
    EXPECT_FALSE(d.Exists("big.dat")) << line;
    EXPECT_EQ(c.Read("big.dat"), std::string(100000, 'b')) << line;
    // Once there is room again the same copy goes through whole.
    local.sh.dos->InjectDiskFullAfter(-1);
    rows = local.Run(line);
    EXPECT_EQ(rows.back(),
              verb == std::string("COPY") ? "        1 File(s) copied" : "        1 File(s) moved");
    EXPECT_EQ(d.Read("big.dat"), std::string(100000, 'b')) << line;
    EXPECT_EQ(local.sh.lastStatus, 0) << line;
  }
}

}  // namespace
}  // namespace kova::test
