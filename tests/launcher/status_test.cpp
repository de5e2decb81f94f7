// The status a started program leaves: its exit status, 128 + N when signal N ended it,
// and 1 when it could not be started.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "support/shell_session.h"

namespace kova::test {
namespace {

TEST(ProgramStatus, IsTheExitStatusOrTheSignalPast128) {
  TempDir c;
  auto script = [&c](const std::string& name, const std::string& body) {
    c.Write(name, "#!/bin/sh\n" + body);
    chmod((c / name).c_str(), 0755);
  };
  script("fine", "exit 0\n");
  script("three", "exit 3\n");
  script("killed", "kill -TERM $$\n");
  SessionOptions o;
  o.drives = {{'C', c.path()}};
  ShellSession sh(o);
  struct Case {
    const char* line;
    const char* status;
  };
  const Case cases[] = {
      {"three", "3\n"},   {"fine", "0\n"}, {"killed", "143\n"},
      {"nothere", "1\n"}, {"VER", "0\n"},  {"", "0\n"},  // an empty line keeps it
  };
  for (const Case& k : cases) {
    sh.Run(k.line);
    EXPECT_EQ(sh.Ask("status"), k.status) << k.line;
  }
}

}  // namespace
}  // namespace kova::test
