// A mistyped name made of dots and slashes (..x, ..., ../x.txt) names nothing: cut to 8.3
// it would name the current directory and widen to every file in it. So does a name with a
// byte that holds no character in the Windows set (0x81, 0x9D): made on the host, it would
// be a name no one could type again, and typed, it must not reach the host name the
// replacement character stands in.
#include <gtest/gtest.h>

#include "files/files_fixture.h"

namespace kova::test {
namespace {

struct Typo {
  const char* typed;
  const char* expanded;  // as messages quote it
};
const Typo Typos[] = {
    {"..x", "C:\\WORK\\..X"},
    {"...", "C:\\WORK\\..."},
    {"../x.txt", "C:\\WORK\\../X.TXT"},
    {".\\.x", "C:\\WORK\\.X"},
    {".x", "C:\\WORK\\.X"},
    {"..\\..x", "C:\\..X"},
    {"..*", "C:\\WORK\\..*"},
    {"..x.txt", "C:\\WORK\\..X.TXT"},
    // The rows show the screen in UTF-8, the byte as the replacement character.
    {"\x81.txt", "C:\\WORK\\\xef\xbf\xbd.TXT"},
    {"\x9d\\x.txt", "C:\\WORK\\\xef\xbf\xbd\\X.TXT"},
};

// A typed line as the screen rows show it: the bytes above as the replacement character.
std::string AsShown(const std::string& typed) {
  std::string shown;
  for (char c : typed)
    shown += static_cast<unsigned char>(c) >= 0x80 ? "\xef\xbf\xbd" : std::string(1, c);
  return shown;
}

std::string With(std::string line, const std::string& name) {
  line.replace(line.find("{}"), 2, name);
  return line;
}

// The rows with the name as quoted made "<name>", and the free space left out.
std::vector<std::string> Masked(std::vector<std::string> rows, const std::string& quoted) {
  for (std::string& row : rows) {
    for (size_t at; (at = row.find(quoted)) != std::string::npos;)
      row.replace(at, quoted.size(), "<name>");
    if (size_t at = row.find(" File(s)"); at != std::string::npos) row.resize(at + 8);
  }
  return rows;
}

class PathTypo : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.Write("work/a.txt", "alpha");
    c_.Write("work/x.txt", "ex");
    c_.MakeDir("work/sub");
    // Host names with the replacement character, which the bytes above must not reach.
    c_.Write("work/\xef\xbf\xbd.TXT", "replaced");
    c_.MakeDir("work/\xef\xbf\xbd");
    sh_ =
        std::make_unique<ShellSession>(OnDrives({{'C', c_.path()}, {'D', d_.path()}}, c_ / "work"));
    before_ = TreeState(c_.path());
  }
  void ExpectNothingChanged(const std::string& line) {
    EXPECT_EQ(TreeState(c_.path()), before_) << line;
    EXPECT_TRUE(TreeState(d_.path()).empty()) << line;
  }
  TempDir c_, d_;
  std::unique_ptr<ShellSession> sh_;
  std::vector<std::string> before_;
};

TEST_F(PathTypo, AsSourceAnswersAsAMissingName) {
  // {} stands for the name; each line is run with a missing name first.
  const char* const commands[] = {"MOVE {} D:",   "COPY {} S.TXT", "COPY {}", "REN {} NEW.TXT",
                                  "ATTRIB +R {}", "ATTRIB -A {}",  "TYPE {}", "DEL {}",
                                  "DIR {}",       "CD {}",         "RD {}"};
  for (const char* command : commands) {
    const std::string missingLine = With(command, "NOSUCH.TXT");
    sh_->Run(missingLine);
    const std::vector<std::string> missing =
        Masked(sh_->Output(missingLine), "C:\\WORK\\NOSUCH.TXT");
    for (const Typo& typo : Typos) {
      const std::string line = With(command, typo.typed);
      sh_->Run(line);
      EXPECT_EQ(Joined(Masked(sh_->Output(AsShown(line)), typo.expanded)), Joined(missing)) << line;
      ExpectNothingChanged(line);
    }
  }
}

TEST_F(PathTypo, AsTargetIsRefused) {
  const char* const commands[] = {"COPY A.TXT {}", "MOVE A.TXT {}", "REN A.TXT {}", "MD {}"};
  for (const char* command : commands) {
    for (const Typo& typo : Typos) {
      if (std::string(typo.typed).find('*') != std::string::npos) continue;
      const std::string line = With(command, typo.typed);
      sh_->Run(line);
      ExpectNothingChanged(line);
    }
  }
}

// A wildcard is in no DOS name: a target or directory typed with one never reaches a host
// name that holds it (such names show, and are reached, by their aliases).
TEST(WildcardTarget, ReachesNoHostNameThatHoldsTheWildcard) {
  TempDir c;
  c.Write("work/a.txt", "alpha");
  c.Write("work/A*.TXT", "star");  // A_~1.TXT
  c.Write("work/?", "query");      // _~1
  c.MakeDir("work/S*");            // S_~1
  ShellSession sh(OnDrives({{'C', c.path()}}, c / "work"));
  const std::vector<std::string> before = TreeState(c.path());
  const std::pair<const char*, const char*> cases[] = {
      {"COPY A.TXT A*.TXT", "File creation error on C:\\WORK\\A*.TXT"},
      {"MOVE A.TXT ?", "File creation error on C:\\WORK\\?"},
      {"COPY A.TXT S*", "File creation error on C:\\WORK\\S*"},
      {"COPY A.TXT S*\\B.TXT", "File creation error on C:\\WORK\\S*\\B.TXT"},
      {"REN A.TXT ?", "RENAME failed"},
      {"CD S*", "Invalid directory"},
      {"RD S*", "or directory not empty"},
  };
  for (const auto& [line, message] : cases) {
    sh.Run(line);
    std::vector<std::string> out = sh.Output(line);
    EXPECT_NE(std::find(out.begin(), out.end(), message), out.end()) << line << "\n" << Joined(out);
    EXPECT_EQ(TreeState(c.path()), before) << line;
  }
  sh.Run("CD");
  EXPECT_EQ(sh.Output("CD"), std::vector<std::string>{"C:\\WORK"});
}

}  // namespace
}  // namespace kova::test
