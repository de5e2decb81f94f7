// DATE and TIME on the session's frozen clock (Thursday 1991-03-07 09:05:03.07): showing
// and asking, a typed reply, numbers from the command line, refused values, Enter alone.
#include <gtest/gtest.h>

#include "system/two_drives.h"

namespace kova::test {
namespace {

// What DATE (or TIME) shows first, answered with Enter alone so nothing changes.
std::string Shown(ShellSession& sh, const std::string& command) {
  // Output is read while the command still waits at its question. The empty Run must follow, or
  // the next line typed would be taken as the reply.
  sh.Type(command + "\r");
  std::vector<std::string> out = sh.Output(command);
  sh.Run("");
  // Any row count but one comes back joined, so the caller's comparison fails and prints what was
  // really written.
  return out.size() == 1 ? out[0] : Joined(out);
}

struct SetCase {
  std::vector<std::string> typed;  // lines, replies included
  std::string shownAfter;          // what DATE or TIME then shows
};

// Each case has a session of its own, so the clock starts from the frozen value and "unchanged"
// means that value, not what an earlier case set.
void RunSetCases(const std::string& command, const std::vector<SetCase>& cases) {
  for (const SetCase& c : cases) {
    ShellSession sh;
    std::vector<std::string> written;
    for (const std::string& t : c.typed) {
      sh.Run(t);
      // Neither command writes anything once it has its numbers.
      if (t.rfind(command, 0) == 0 && t.size() > command.size()) {
        // The match is at the start of the line and case-sensitive: "DATE 12-25-91" is checked
        // here, while a bare "DATE", its reply and "date 12 25 91" are judged by the clock alone.
        EXPECT_EQ(sh.Output(t), std::vector<std::string>{}) << t;
      }
    }
    EXPECT_EQ(Shown(sh, command), c.shownAfter) << Joined(c.typed);
  }
}

TEST(Date, ShowsTheDateAndAsksWithTheCursorAfterTheQuestion) {
  ShellSession sh;
  sh.Type("DATE\r");
  Picture p = sh.Dump();
  EXPECT_EQ(p.rows[1], "Current date is Thu 03-07-1991");
  EXPECT_EQ(p.rows[2], "Enter new date (mm-dd-yy):");
  // The question fills columns 0 to 25, so a cursor at 27 means one blank follows the colon.
  EXPECT_EQ(p.caretX, 27);
  EXPECT_EQ(p.caretY, 2);
  sh.Type("12-25-91\r");
  EXPECT_NE(sh.Ask("words").find("raw|12-25-91\n"), std::string::npos);  // the reply
  EXPECT_EQ(Shown(sh, "DATE"), "Current date is Wed 12-25-1991");
}

TEST(Date, SetFromArgumentsOrAReplyRefusedValuesChangeNothing) {
  const std::string christmas = "Current date is Wed 12-25-1991";
  const std::string unchanged = "Current date is Thu 03-07-1991";
  // A year of 65627 leaves 65627 - 65536 = 91, which is then widened to 1991. The day is checked
  // against its month and year: 2-29-2000 passes as a leap day, 2-30-91 does not.
  RunSetCases("DATE", {
                          {{"DATE 12-25-91"}, christmas},
                          {{"DATE 12/25/1991"}, christmas},
                          {{"date 12 25 91"}, christmas},
                          {{"DATE", "12.25.91"}, christmas},
                          {{"DATE 2-29-2000"}, "Current date is Tue 02-29-2000"},
                          {{"DATE 1-1-79"}, unchanged},  // only 80 to 99 are widened
                          {{"DATE 1-1-05"}, unchanged},
                          {{"DATE 12-25"}, unchanged},
                          {{"DATE 2-30-91"}, unchanged},
                          {{"DATE 13-01-91"}, unchanged},
                          {{"DATE 1-1-2100"}, unchanged},
                          {{"DATE 12-25-65627"}, christmas},  // numbers wrap at 16 bits: 91
                          {{"DATE none"}, unchanged},
                          {{"DATE", ""}, unchanged},
                          {{"DATE", "no digits"}, unchanged},
                      });
}

TEST(Time, ShowsTheTimeAndAsks) {
  ShellSession sh;
  sh.Type("TIME\r");
  Picture p = sh.Dump();
  EXPECT_EQ(p.rows[1], "Current time is 09:05:03.07");
  EXPECT_EQ(p.rows[2], "Enter new time (hh:mm:ss.ss):");
  EXPECT_EQ(p.caretX, 30);
  sh.Run("");
}

TEST(Time, SetFromArgumentsOrAReplyRefusedValuesChangeNothing) {
  const std::string unchanged = "Current time is 09:05:03.07";
  // Fields left out become zero, so "7" is 07:00:00.00, and a dot separates as well as a colon:
  // "10.30" is half past ten. Hundredths end at 99, which is why .100 is refused.
  RunSetCases("TIME", {
                          {{"TIME 13:45"}, "Current time is 13:45:00.00"},
                          {{"time 7"}, "Current time is 07:00:00.00"},
                          {{"TIME 23:59:59.99"}, "Current time is 23:59:59.99"},
                          {{"TIME", "10.30"}, "Current time is 10:30:00.00"},
                          {{"TIME 25:00"}, unchanged},
                          {{"TIME 12:60"}, unchanged},
                          {{"TIME 12:00:00.100"}, unchanged},
                          {{"TIME", ""}, unchanged},
                          {{"TIME x"}, unchanged},
                      });
}

TEST(DateTime, TheNewClockShowsInThePrompt) {
  ShellSession sh({.settings = {"Prompt=$d $t$g"}});
  sh.Run("DATE 12-25-91");
  Picture p = sh.Run("TIME 13:45");
  // The 22 characters end at the tens digit of the seconds, leaving the units and hundredths
  // unchecked.
  EXPECT_EQ(p.rows[2].substr(0, 22), "Wed 12-25-1991 13:45:0") << Joined(p.rows);
}

}  // namespace
}  // namespace kova::test
