// The Extensions switch: off unless the settings file or --extensions turns it on; ENV
// lists it only while it is on, and ENV KOVA SAVE leaves the file's own line as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/shell_session.h"

namespace kova::test {
namespace {

bool Listed(const std::vector<std::string>& rows, const std::string& line) {
  for (const std::string& r : rows) {
    if (r == line) return true;
  }
  return false;
}

TEST(ExtensionsSwitch, ReadFromTheFileOrTheFlagAndListedOnlyWhenOn) {
  struct Case {
    std::vector<std::string> settings;
    bool flag;
    bool on;
  };
  const Case cases[] = {
      {{}, false, false},
      {{"Extensions=FALSE"}, false, false},
      {{"Extensions=false"}, false, false},
      {{"Extensions=TRUE"}, false, true},
      {{"Extensions=True"}, false, true},
      {{"Extensions=yes"}, false, true},  // as CheckBreak: anything but FALSE is on
      {{}, true, true},
      {{"Extensions=FALSE"}, true, true},  // the flag wins for its run
  };
  for (const Case& k : cases) {
    SessionOptions o;
    o.settings = k.settings;
    if (k.flag) o.args = {"--extensions"};
    ShellSession sh(o);
    const std::string what = (k.settings.empty() ? "" : k.settings[0]) + (k.flag ? " flag" : "");
    sh.Run("ENV");
    std::vector<std::string> out = sh.Output("ENV");
    EXPECT_EQ(out.size(), k.on ? 13u : 12u) << what << "\n" << Joined(out);
    EXPECT_EQ(Listed(out, "Extensions=TRUE"), k.on) << what;
    EXPECT_EQ(sh.Ask("settings").find("Extensions=") != std::string::npos, k.on) << what;
  }
}

TEST(ExtensionsSwitch, SaveKeepsTheFilesLineWhereItIs) {
  for (const std::string& line : {std::string("Extensions=TRUE"), std::string("Extensions=no")}) {
    ShellSession sh({.settings = {"CheckBreak=TRUE", line, "WindowTitle=Mine"}});
    sh.Run("PROMPT [$p]");
    sh.Run("ENV KOVA SAVE");
    const std::string saved = sh.home().Read("kova.ini");
    const size_t at = saved.find(line + "\n");
    ASSERT_NE(at, std::string::npos) << saved;
    EXPECT_LT(saved.find("CheckBreak=TRUE\n"), at) << saved;
    EXPECT_GT(saved.find("WindowTitle=Mine\n"), at) << saved;
    EXPECT_NE(saved.find("Prompt=[$p]\n"), std::string::npos) << saved;
  }
  // Turned on by the flag alone, the switch is never written into the file.
  ShellSession sh({.args = {"--extensions"}});
  sh.Run("ENV KOVA SAVE");
  EXPECT_EQ(sh.home().Read("kova.ini").find("Extensions"), std::string::npos);
}

}  // namespace
}  // namespace kova::test
