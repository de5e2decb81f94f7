// VER, VERIFY and MEMORY.
#include <gtest/gtest.h>

#include "system/two_drives.h"

namespace kova::test {
namespace {

TEST(Ver, TheThreeVersionTextsWhateverFollows) {
  ShellSession sh;
  // The second line differs in letter case and carries an extra word, yet must give the same
  // single row.
  RunScript(sh, {
                    {"VER", {"DOS Version 5.0    Windows Version 3.10    KOVA Version 1.00"}},
                    {"ver X", {"DOS Version 5.0    Windows Version 3.10    KOVA Version 1.00"}},
                });
}

TEST(Verify, ShowsAndSetsTheSwitch) {
  ShellSession sh;
  const std::string usage = "Must specify ON or OFF";
  // The steps share one session, so their order matters: each bare VERIFY reports what the lines
  // before it left. Were the first word of "VERIFY OFF ON" obeyed, the switch would show off
  // there.
  RunScript(sh, {
                    {"VERIFY", {"VERIFY is off"}},
                    {"VERIFY on", {}},
                    {"verify", {"VERIFY is on"}},
                    {"VERIFY YES", {usage}},
                    {"VERIFY ON OFF", {usage}},
                    {"VERIFY OFF ON", {usage}},
                    {"VERIFY", {"VERIFY is on"}},  // a wrong word changes nothing
                    {"VERIFY Off", {}},
                    {"VERIFY", {"VERIFY is off"}},
                    {"VERIFY ONN", {usage}},
                });
}

TEST(Memory, FreeBytes) {
  ShellSession sh;
  sh.Run("MEMORY");
  std::vector<std::string> out = sh.Output("MEMORY");
  // This must stop the test on failure, since out[0] is read next.
  ASSERT_EQ(out.size(), 1u);
  std::optional<uint64_t> bytes = NumberBefore(out[0], " bytes of memory available");
  ASSERT_TRUE(bytes) << out[0];
  // The amount depends on the machine, so only zero is ruled out.
  EXPECT_GT(*bytes, 0u);
}

}  // namespace
}  // namespace kova::test
