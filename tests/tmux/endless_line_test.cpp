// TYPE of a file whose one line has no end in sight (a hole of 256 GiB reads as NUL bytes):
// the shell looks for keys and messages inside the line, so Esc and SIGTERM take effect at
// once, and it holds no more of the line than it shows.
#include <gtest/gtest.h>
#include <signal.h>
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

}  // namespace
}  // namespace kova::test
