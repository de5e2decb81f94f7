// Fixtures of the system-command tests: two temporary drives C: and D: (drive Q: is never
// mapped, so it stands for a drive that does not exist), and scripts of typed lines with
// the rows each one must write.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/shell_session.h"

namespace kova::test {

struct TwoDrives {
  TempDir c, d;
  // The shell starts in C:\WORK; C:\WORK\SUB and D:\DATA exist.
  TwoDrives() {
    c.MakeDir("work/sub");
    d.MakeDir("data");
  }
  SessionOptions Options(const std::string& dLabel = "") const {
    SessionOptions o;
    o.drives = {{'C', c.path()}, {'D', dLabel.empty() ? d.path() : d.path() + "," + dLabel}};
    o.cwd = c / "work";
    return o;
  }
};

// One typed line and every row it must write.
struct Step {
  std::string line;
  std::vector<std::string> out;
};

// Types a line of any length and Enter, in pieces the key queue holds, and waits for
// the shell to finish it.
inline void RunLine(ShellSession& sh, const std::string& line) {
  for (size_t at = 0; at < line.size(); at += 60) sh.Type(line.substr(at, 60));
  sh.Run("");
}

// Types each line in turn and compares what it wrote.
inline void RunScript(ShellSession& sh, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    RunLine(sh, s.line);
    EXPECT_EQ(sh.Output(s.line), s.out) << "after '" << s.line << "':\n"
                                        << Joined(sh.Output(s.line));
  }
}

// A number written in a field of `field` (0: no padding) and followed by text, as the
// number; nothing when the row has another form.
inline std::optional<uint64_t> NumberBefore(const std::string& row, const std::string& text,
                                            size_t field = 0) {
  if (row.size() <= text.size() || row.compare(row.size() - text.size(), text.size(), text) != 0) {
    return std::nullopt;
  }
  std::string number = row.substr(0, row.size() - text.size());
  size_t digits = number.find_first_not_of(' ');
  if (digits == std::string::npos ||
      number.find_first_not_of("0123456789", digits) != number.npos) {
    return std::nullopt;
  }
  // Right-aligned in the field; a longer number takes the room it needs, unpadded.
  if (number.size() < field || (digits > 0 && number.size() != field) ||
      (field == 0 && digits > 0)) {
    return std::nullopt;
  }
  return std::stoull(number.substr(digits));
}

}  // namespace kova::test
