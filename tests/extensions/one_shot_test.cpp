// kova /C LINE and kova -c LINE as plain processes: no terminal, stdin from a pipe or
// nowhere, and what comes out on stdout and stderr with the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "extensions/ext_session.h"

namespace kova::test {
namespace {

struct Outcome {
  std::string out, err;
  int status = -1;
};

// A copy of kova beside a settings file of its own, drive C a directory of the test's.
class OneShot {
 public:
  explicit OneShot(const std::vector<std::string>& settings) {
    std::filesystem::copy_file(KOVA_TERMINAL_BINARY, home_ / "kova");
    std::string ini = "[KOVA]\n";
    for (const std::string& s : settings) ini += s + "\n";
    ini += "[Drives]\nC=" + c_.path() + "\n";
    home_.Write("kova.ini", ini);
  }
  const TempDir& c() const { return c_; }
  const TempDir& home() const { return home_; }

  Outcome Run(const std::vector<std::string>& args, const std::string& input = "") {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      return {};
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addchdir_np(&fa, c_.path().c_str());
    std::vector<std::string> all = {home_ / "kova"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string path = "PATH=/usr/bin:/bin";
    std::vector<char*> envp = {path.data(), nullptr};
    pid_t pid = -1;
    // setsid: no controlling terminal at all, as under cron.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    const int spawned = posix_spawn(&pid, all[0].c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    Outcome o;
    if (spawned != 0) return o;
    if (!input.empty()) (void)!write(in[1], input.data(), input.size());
    close(in[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && poll(fds, 2, 20000) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buf[65536];
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open;
        } else {
          (i == 0 ? o.out : o.err).append(buf, static_cast<size_t>(n));
        }
      }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return o;
  }

 private:
  TempDir home_;
  TempDir c_;
};

const std::string Version = "DOS Version 5.0    Windows Version 3.10    KOVA Version 1.00\n";

TEST(OneShot, OutputStatusAndErrorsWithExtensionsOn) {
  OneShot k({"Extensions=TRUE"});
  k.c().Write("a.txt", "alpha\r\nbeta \xE9\r\n");
  k.c().Write("in.txt", "pear\napple\n");
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  };
  const Case cases[] = {
      {{"/C", "ECHO hi & VER"}, "hi\n" + Version, "", 0},
      {{"-c", "ECHO hi & VER"}, "hi\n" + Version, "", 0},
      {{"/c", "ECHO", "several", "words"}, "several words\n", "", 0},
      {{"/C", "TYPE A.TXT"}, "alpha\r\nbeta \xE9\r\n", "", 0},  // bytes as they are
      {{"/C", "ECHO caf\xC3\xA9"}, "caf\xC3\xA9\n", "", 0},     // UTF-8 in and out
      {{"/C", "sort IN.TXT"}, "apple\npear\n", "", 0},
      {{"/C", "TYPE IN.TXT | sort | head -1"}, "apple\n", "", 0},
      {{"/C", "CD NOWHERE"}, "Invalid directory\n", "", 1},
      {{"/C", "ECHO \"open"}, "", "The syntax of the command is incorrect.\n", 1},
      {{"/C", "nosuch"}, "", "Bad command or file name\n", 1},
      {{"/C", "ECHO x > NODIR\\F.TXT"}, "", "File creation error - NODIR\\F.TXT\n", 1},
      {{"/C", "ls NOSUCH"},
       "",
       "/usr/bin/ls: cannot access 'NOSUCH': No such file or directory\n",
       2},
      {{"/C", "sh -c \"exit 7\""}, "", "", 7},
      {{"/C", "sh -c \"kill -TERM $$\""}, "", "", 143},
      {{"/C", "false || ECHO %ERRORLEVEL%"}, "0\n", "", 0},  // expanded before it runs, as cmd
      {{"/C", "false & ECHO after"}, "after\n", "", 0},
      {{"/C", "ECHO before & EXIT & ECHO never"}, "before\n", "", 0},
      {{"/C", ""}, "", "", 0},
  };
  for (const Case& c : cases) {
    Outcome o = k.Run(c.args);
    std::string what = c.args.size() > 1 ? c.args[1] : c.args[0];
    EXPECT_EQ(o.out, c.out) << what;
    EXPECT_EQ(o.err, c.err) << what;
    EXPECT_EQ(o.status, c.status) << what;
  }
}

TEST(OneShot, ReadsStandardInputAndWritesBigOutputWhole) {
  OneShot k({"Extensions=TRUE"});
  EXPECT_EQ(k.Run({"/C", "sort"}, "b\na\n").out, "a\nb\n");
  EXPECT_EQ(k.Run({"/C", "MORE"}, "one\ntwo\n").out, "one\ntwo\n");  // unpaged: no window
  std::string big;
  for (int i = 0; i < 100000; ++i) big += std::to_string(i) + " of the lines\n";
  k.c().Write("big.txt", big);
  Outcome o = k.Run({"/C", "TYPE BIG.TXT | cat"});
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.out == big) << o.out.size() << " of " << big.size();
  o = k.Run({"/C", "TYPE BIG.TXT | MORE"});
  EXPECT_TRUE(o.out == big) << o.out.size() << " of " << big.size();
}

TEST(OneShot, NothingIsLeftRunningAfterIt) {
  OneShot k({"Extensions=TRUE"});
  Outcome o = k.Run({"/C", "sh -c \"sleep 39.25 & echo started\" 2> NUL"});
  EXPECT_EQ(o.out, "started\n");
  for (int i = 0; i < 100 && ProcessesRunning("sleep", "39.25") > 0; ++i) usleep(20000);
  EXPECT_EQ(ProcessesRunning("sleep", "39.25"), 0);
}

TEST(OneShot, WorksWithExtensionsOffWhereTheLineNeedsNothingOfThem) {
  OneShot k({});
  k.c().Write("a.txt", "alpha\r\n");
  Outcome o = k.Run({"/C", "VER"});
  EXPECT_EQ(o.out, Version);
  EXPECT_EQ(o.status, 0);
  o = k.Run({"/C", "DIR C:\\"});
  EXPECT_NE(o.out.find(" Directory of C:\\*.*\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("A        TXT"), std::string::npos) << o.out;
  EXPECT_EQ(o.status, 0);
  o = k.Run({"/C", "CD NOWHERE"});
  EXPECT_EQ(o.out, "Invalid directory\n");
  EXPECT_EQ(o.status, 1);
  // Off, & is a word like any other; --extensions turns the language on for the run.
  EXPECT_EQ(k.Run({"/C", "ECHO a & VER"}).out.find("a\n"), std::string::npos);
  EXPECT_EQ(k.Run({"--extensions", "/C", "ECHO a & VER"}).out, "a\n" + Version);
  EXPECT_FALSE(k.c().Exists("kova.ini"));
}

TEST(OneShot, EnvironmentSectionSetsVariablesAtStart) {
  OneShot k({"Extensions=TRUE"});
  std::string ini = ReadHostFile(k.home() / "kova.ini");
  WriteHostFile(k.home() / "kova.ini", ini + "[Environment]\nGREETING=hello from the file\n");
  EXPECT_EQ(k.Run({"/C", "ECHO %GREETING%"}).out, "hello from the file\n");
  EXPECT_EQ(k.Run({"/C", "sh -c \"echo $GREETING\""}).out, "hello from the file\n");
  // Off, the section is not read.
  OneShot off({});
  ini = ReadHostFile(off.home() / "kova.ini");
  WriteHostFile(off.home() / "kova.ini", ini + "[Environment]\nGREETING=hello from the file\n");
  EXPECT_EQ(off.Run({"/C", "sh -c \"echo x$GREETING\""}).out.find("hello"), std::string::npos);
}

}  // namespace
}  // namespace kova::test
