// A started program's whole session ends with the shell, however the shell ends: closed,
// hung up, terminated or killed outright. The program ignores hang-ups and leaves a child
// in a process group of its own, which a signal to the program's group never reaches.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/shell_session.h"
#include "support/tmux_session.h"

namespace kova::test {
namespace {

struct ProcessStat {
  char state = 0;
  pid_t session = -1;
  pid_t terminalGroup = -1;  // the foreground process group of its terminal
};

// From /proc/PID/stat: the fields after the name in brackets are state, parent, group,
// session, terminal, its foreground group.
bool ReadStat(pid_t pid, ProcessStat& stat) {
  // Read with the system's own calls: a process that goes meanwhile is a failed read.
  int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  ssize_t got = read(fd, buf, sizeof buf);
  ::close(fd);
  if (got <= 0) return false;
  std::string text(buf, static_cast<size_t>(got));
  size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 1));
  long parent = 0, group = 0, terminal = 0;
  fields >> stat.state >> parent >> group >> stat.session >> terminal >> stat.terminalGroup;
  return !fields.fail();
}

// The processes of session sid still running (zombies are over, whoever reaps them).
std::vector<pid_t> SessionMembers(pid_t sid) {
  std::vector<pid_t> members;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return members;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != 0) continue;
    ProcessStat stat;
    if (ReadStat(static_cast<pid_t>(pid), stat) && stat.session == sid && stat.state != 'Z' &&
        stat.state != 'X') {
      members.push_back(static_cast<pid_t>(pid));
    }
  }
  closedir(dir);
  return members;
}

std::string PidList(const std::vector<pid_t>& pids) {
  std::string out;
  for (pid_t p : pids) out += std::to_string(p) + " ";
  return out;
}

// What a failed test found left of session sid, killed. Only then, and only what is still
// in that session: a number of a process that is gone soon names another (pids wrap), and
// may be another test's shell.
void KillWhatIsLeft(pid_t sid) {
  if (!::testing::Test::HasFailure()) return;
  for (pid_t p : SessionMembers(sid)) kill(p, SIGKILL);
}

// A drive C holding the test program under the names that say what it does.
struct SessionFixture {
  TempDir c;
  TempDir records;

  SessionFixture() {
    for (const char* name : {"stubborn", "recorder"}) {
      EXPECT_EQ(symlink(KOVA_TEST_PROGRAM, (c / name).c_str()), 0) << name;
    }
  }

  SessionOptions Options() const {
    SessionOptions o;
    o.drives = {{'C', c.path()}};
    return o;
  }

  std::string Wait(const std::string& name) const {
    for (int i = 0; i < 500 && !records.Exists(name); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return records.Read(name);
  }
};

TEST(StartedPrograms, NoProcessOfTheirSessionOutlivesTheShell) {
  struct Case {
    const char* how;
    int signal;  // sent to the shell; 0: the window is closed
  };
  const Case cases[] = {
      {"closed", 0},
      {"hung up", SIGHUP},
      {"terminated", SIGTERM},
      {"killed outright", SIGKILL},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.how);
    SessionFixture fx;
    ShellSession sh(fx.Options());
    sh.Type("stubborn " + (fx.records / "pids") + "\r");
    std::istringstream pids(fx.Wait("pids"));
    pid_t program = 0, child = 0;
    pids >> program >> child;
    ASSERT_GT(program, 0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(SessionMembers(program), (std::vector<pid_t>{program, child}));
    // The program's group is its terminal's foreground group: the hang-up the kernel
    // sends as the terminal goes reaches it even when nothing of ours is left to send it.
    ProcessStat stat;
    ASSERT_TRUE(ReadStat(program, stat));
    EXPECT_EQ(stat.terminalGroup, program);

    auto start = std::chrono::steady_clock::now();
    if (k.signal == 0) {
      sh.Close();
    } else {
      ASSERT_EQ(kill(sh.pid(), k.signal), 0);
    }
    sh.Finish();
    std::vector<pid_t> left = SessionMembers(program);
    while (!left.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      left = SessionMembers(program);
    }
    EXPECT_TRUE(left.empty()) << PidList(left);
    KillWhatIsLeft(program);
  }
}

// What the descriptors of process pid lead to ("pipe:[N]", a path).
std::vector<std::string> DescriptorsOf(pid_t pid) {
  std::vector<std::string> targets;
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return targets;
  while (dirent* entry = readdir(d)) {
    char target[256];
    ssize_t n = readlink((dir + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    targets.push_back(target);
  }
  closedir(d);
  return targets;
}

// The shell's session keeper: the one process whose only descriptor is the other end of a
// pipe the shell holds. (Other processes share pipes with the shell too: the test's, and
// other tests' shells on the same output pipe.)
pid_t KeeperOf(pid_t shell) {
  std::vector<std::string> shellHolds = DescriptorsOf(shell);
  DIR* dir = opendir("/proc");
  pid_t found = -1;
  while (dir != nullptr && found < 0) {
    dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != 0 || pid == shell) continue;
    std::vector<std::string> theirs = DescriptorsOf(static_cast<pid_t>(pid));
    if (theirs.size() == 1 && theirs[0].rfind("pipe:", 0) == 0 &&
        std::find(shellHolds.begin(), shellHolds.end(), theirs[0]) != shellHolds.end()) {
      found = static_cast<pid_t>(pid);
    }
  }
  if (dir != nullptr) closedir(dir);
  return found;
}

bool GoneWithin(const std::vector<pid_t>& pids, std::chrono::seconds limit) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    bool any = false;
    for (pid_t p : pids) {
      ProcessStat stat;
      any = any || (ReadStat(p, stat) && stat.state != 'Z' && stat.state != 'X');
    }
    if (!any) return true;
    if (std::chrono::steady_clock::now() - start > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// One keeper serves every program of a shell: after more programs than it keeps sessions
// at once, the leftovers of one that ended are still ended while the shell runs, and a
// program of the shell killed outright still goes with it.
TEST(StartedPrograms, AfterManyProgramsTheKeeperStillEndsTheirSessions) {
  SessionFixture fx;
  fx.c.Write("lingers",
             "#!/bin/sh\ntrap '' HUP\nsleep 60 &\necho $! > \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\n",
             0755);
  fx.c.Write("quick", "#!/bin/sh\n", 0755);
  ShellSession sh(fx.Options());
  for (int i = 0; i < 300; ++i) sh.Run("quick");
  sh.Run("lingers " + (fx.records / "left"));
  pid_t left = 0;
  std::istringstream(fx.Wait("left")) >> left;
  ASSERT_GT(left, 0);
  ProcessStat leftStat;
  const pid_t leftSession = ReadStat(left, leftStat) ? leftStat.session : -1;
  EXPECT_TRUE(GoneWithin({left}, std::chrono::seconds(10))) << "the ended program's leftover";
  sh.Type("stubborn " + (fx.records / "pids") + "\r");
  std::istringstream pids(fx.Wait("pids"));
  pid_t program = 0, child = 0;
  pids >> program >> child;
  ASSERT_GT(program, 0);
  ASSERT_EQ(kill(sh.pid(), SIGKILL), 0);
  sh.Finish();
  EXPECT_TRUE(GoneWithin({program, child}, std::chrono::seconds(10)));
  KillWhatIsLeft(leftSession);
  KillWhatIsLeft(program);
}

// A keeper that is gone (killed by someone) is replaced at the next start: that program's
// session still ends with the shell, however the shell ends.
TEST(StartedPrograms, AKeeperThatIsGoneIsReplacedBeforeTheNextProgramRuns) {
  SessionFixture fx;
  ShellSession sh(fx.Options());
  sh.Run("VER");
  pid_t keeper = KeeperOf(sh.pid());
  ASSERT_GT(keeper, 0);
  ASSERT_EQ(kill(keeper, SIGKILL), 0);
  ASSERT_TRUE(GoneWithin({keeper}, std::chrono::seconds(5)));
  sh.Type("stubborn " + (fx.records / "pids") + "\r");
  std::istringstream pids(fx.Wait("pids"));
  pid_t program = 0, child = 0;
  pids >> program >> child;
  ASSERT_GT(program, 0);
  pid_t fresh = KeeperOf(sh.pid());
  EXPECT_GT(fresh, 0);
  EXPECT_NE(fresh, keeper);
  ASSERT_EQ(kill(sh.pid(), SIGKILL), 0);
  sh.Finish();
  EXPECT_TRUE(GoneWithin({program, child}, std::chrono::seconds(10)));
  KillWhatIsLeft(program);
}

// In the terminal, a hang-up or SIGTERM counts as Close: the program's session is hung up
// and killed after the grace time, and the shell ends once it has.
TEST(StartedPrograms, TheTerminalsHangUpOrTerminateEndsTheirWholeSession) {
  for (int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(sig);
    TmuxSession t(80, 25);
    TempDir records;
    ASSERT_EQ(symlink(KOVA_TEST_PROGRAM, (t.driveC() / "stubborn").c_str()), 0);
    ASSERT_TRUE(t.WaitFor("C:\\>")) << Joined(t.Capture());
    t.SendLiteral("stubborn " + (records / "pids"));
    t.SendKeys("Enter");
    for (int i = 0; i < 500 && !records.Exists("pids"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::istringstream pids(records.Read("pids"));
    pid_t program = 0, child = 0;
    pids >> program >> child;
    ASSERT_GT(program, 0) << Joined(t.Capture());
    ASSERT_EQ(SessionMembers(program).size(), 2u);
    pid_t shell = static_cast<pid_t>(std::stol(t.Tmux({"display-message", "-p", "#{pane_pid}"})));
    ASSERT_EQ(kill(shell, sig), 0);
    auto start = std::chrono::steady_clock::now();
    while (!t.PaneDead() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(t.PaneDead());
    std::vector<pid_t> left = SessionMembers(program);
    EXPECT_TRUE(left.empty()) << PidList(left);
    KillWhatIsLeft(program);
  }
}

// A program is told the name it was called by, not the host path it was found at; a
// program named with a drive gets the host path, which a DOS path means nothing to it.
TEST(StartedPrograms, TheirOwnNameIsTheOneTheyWereCalledBy) {
  SessionFixture fx;
  fx.c.MakeDir("bin");
  ASSERT_EQ(symlink(KOVA_TEST_PROGRAM, (fx.c / "bin/recorder").c_str()), 0);
  ShellSession sh(fx.Options());
  const std::string out = fx.records / "args";
  const std::pair<std::string, std::string> cases[] = {
      {"recorder", "recorder"},
      {"RECORDER", "recorder"},
      {"recorder.exe", "recorder"},
      {"C:\\BIN\\RECORDER", fx.c / "bin/recorder"},
  };
  for (const auto& [typed, name] : cases) {
    SCOPED_TRACE(typed);
    unlink(out.c_str());
    sh.Run(typed + " " + out);
    EXPECT_EQ(fx.Wait("args"), "[" + name + "]\n[" + out + "]\n");
  }
}

}  // namespace
}  // namespace kova::test
