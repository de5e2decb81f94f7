// The real kova in a terminal meeting files made to hold it: TYPE of a file whose one line
// has no end in sight (a hole of 256 GiB reads as NUL bytes), where Esc and SIGTERM take
// effect at once since keys and messages are looked for inside the line, and a FIFO in
// place of the help file, which HELP reports instead of waiting on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "support/tmux_session.h"

namespace kova::test {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The peak memory of a process in KiB, -1 when it cannot be read.
long PeakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

struct EndlessFile {
  explicit EndlessFile(TmuxSession& t) {
    const std::string path = t.driveC().path() + "/big.txt";
    std::ofstream{path};
    ok = truncate(path.c_str(), off_t{256} << 30) == 0;
  }
  bool ok = false;
};

TEST(EndlessLine, EscAndSigtermStopTypeInsideTheLine) {
  for (bool term : {false, true}) {
    TmuxSession t(80, 25);
    ASSERT_TRUE(EndlessFile(t).ok);
    ASSERT_TRUE(t.WaitFor("C:\\>")) << Joined(t.Capture());
    const pid_t pid = std::stoi(t.Tmux({"display-message", "-p", "#{pane_pid}"}));
    const long before = PeakKiB(pid);
    t.SendLiteral("TYPE BIG.TXT");
    t.SendKeys("Enter");
    ASSERT_TRUE(t.WaitFor("C:\\BIG.TXT => CON")) << Joined(t.Capture());
    usleep(300'000);  // well inside the line by now
    const auto start = Clock::now();
    if (term) {
      kill(pid, SIGTERM);
      for (int i = 0; i < 250 && !t.PaneDead(); ++i) usleep(20'000);
      EXPECT_TRUE(t.PaneDead()) << "SIGTERM did not end the shell";
    } else {
      t.SendKeys("Escape");
      EXPECT_TRUE(t.WaitFor("***** ABORTED *****")) << Joined(t.Capture());
      EXPECT_TRUE(t.WaitFor("0 File(s) typed")) << Joined(t.Capture());
      EXPECT_LT(PeakKiB(pid) - before, 16 * 1024) << "KiB more at the peak";
    }
    EXPECT_LT(SecondsSince(start), 5.0) << (term ? "SIGTERM" : "Esc");
  }
}

TEST(PlantedHelpFile, AFifoIsReportedAndHelpComesBack) {
  TmuxSession t(80, 25);
  ASSERT_TRUE(t.WaitFor("C:\\>")) << Joined(t.Capture());
  const std::string help = t.home() / "kova.hlp";
  unlink(help.c_str());
  ASSERT_EQ(mkfifo(help.c_str(), 0644), 0);
  t.SendLiteral("help");
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor("cannot be read")) << Joined(t.Capture());
  t.SendKeys("Escape");
  ASSERT_TRUE(t.WaitGone("cannot be read")) << Joined(t.Capture());
  t.SendLiteral("ver");
  t.SendKeys("Enter");
  EXPECT_TRUE(t.WaitFor("DOS Version 5.0")) << Joined(t.Capture());
}

}  // namespace
}  // namespace kova::test
