// kova FILE.BAT ARGS as a plain process (no terminal, as under cron): what comes out on
// stdout and stderr and the exit status, and the corpus of real-world batch files run
// start to end with what they leave on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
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

// A copy of kova beside a settings file of its own, drive C a directory of the test's,
// run there with stdin from an empty pipe.
class BatchShot {
 public:
  explicit BatchShot(const std::vector<std::string>& settings) {
    std::filesystem::copy_file(KOVA_TERMINAL_BINARY, home_ / "kova");
    std::string ini = "[KOVA]\n";
    for (const std::string& s : settings) ini += s + "\n";
    ini += "[Drives]\nC=" + c_.path() + "\n";
    home_.Write("kova.ini", ini);
  }
  const TempDir& c() const { return c_; }

  Outcome Run(const std::vector<std::string>& args) {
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
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, all[0].c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    close(in[1]);
    Outcome o;
    if (spawned != 0) return o;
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

std::string Corpus(const std::string& name) {
  return ReadHostFile(std::string(KOVA_SOURCE_DIR) + "/tests/extensions/corpus/" + name);
}

struct ShotCase {
  const char* name;
  std::string text;  // T.BAT
  std::vector<std::string> args;
  std::string out, err;
  int status;
};

TEST(BatchOneShot, OutputErrorsAndStatus) {
  for (bool extensions : {true, false}) {
    BatchShot k(extensions ? std::vector<std::string>{"Extensions=TRUE"}
                           : std::vector<std::string>{});
    WriteHostFile(k.c().path() + "/a.txt", "a");
    for (const ShotCase& c : std::vector<ShotCase>{
             {"plain commands",
              "@VER\r\n",
              {},
              "DOS Version 5.0    Windows Version 3.10    KOVA Version 1.00\n",
              "",
              0},
             {"echo is on", "ECHO hi\r\n", {}, "C:\\>ECHO hi\nhi\n", "", 0},
             {"arguments",
              "@ECHO %0 [%1] [%2] [%*]\r\n",
              {"x y", "z"},
              "t.bat [x y] [z] [x y z]\n",
              "",
              0},
             {"UTF-8 both ways",
              "@ECHO caf\xc3\xa9 %1\r\n",
              {"na\xc3\xafve"},
              "caf\xc3\xa9 na\xc3\xafve\n",
              "",
              0},
             {"EXIT /B", "@EXIT /B 5\r\n", {}, "", "", 5},
             {"a program's status", "@false\r\n", {}, "", "", 1},
             {"an error on stderr",
              "@ECHO before\r\n@GOTO nowhere\r\n@ECHO after\r\n",
              {},
              "before\n",
              "Label not found in line 2 of T.BAT\n",
              1},
             {"PAUSE with nothing to read",
              "@PAUSE\r\n@ECHO on we go\r\n",
              {},
              "Press any key to continue . . . \non we go\n",
              "",
              0},
             {"a pipe to a program", "@ECHO one | tr a-z A-Z\r\n", {}, "ONE\n", "", 0},
         }) {
      WriteHostFile(k.c().path() + "/t.bat", c.text);
      std::vector<std::string> args = {"t.bat"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      Outcome o = k.Run(args);
      EXPECT_EQ(o.out, c.out) << c.name;
      EXPECT_EQ(o.err, c.err) << c.name;
      EXPECT_EQ(o.status, c.status) << c.name;
    }
  }
}

TEST(BatchOneShot, StatementsInAOneShotLine) {
  BatchShot k({"Extensions=TRUE"});
  WriteHostFile(k.c().path() + "/a.txt", "a");
  Outcome o = k.Run({"/C", "IF 1==2 ECHO a & ECHO b"});
  EXPECT_EQ(o.out, "");  // all of the line after the test is IF's
  o = k.Run({"/C", "FOR %F IN (*.TXT x) DO ECHO [%F]"});
  EXPECT_EQ(o.out, "[A.TXT]\n[x]\n");
  EXPECT_EQ(o.status, 0);
}

TEST(BatchOneShot, AMissingFileIsReported) {
  BatchShot k({});
  Outcome o = k.Run({"nosuch.bat"});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "Bad command or file name\n");
  EXPECT_EQ(o.status, 1);
}

TEST(BatchCorpus, BuildScriptWithForAndIfErrorlevel) {
  BatchShot k({});
  WriteHostFile(k.c().path() + "/build.bat", Corpus("build.bat"));
  mkdir((k.c().path() + "/src").c_str(), 0755);
  WriteHostFile(k.c().path() + "/src/main.c", "int main() {}\n");
  WriteHostFile(k.c().path() + "/src/util.c", "int util;\n");
  Outcome o = k.Run({"build.bat"});
  EXPECT_EQ(o.out, "Compiling MAIN.C\nCompiling UTIL.C\nBuild OK\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(HostNames(k.c().path() + "/obj"), (std::vector<std::string>{"main.obj", "util.obj"}));
  // A file with an error fails the build; the others are still compiled.
  WriteHostFile(k.c().path() + "/src/bad.c", "an error here\n");
  o = k.Run({"build.bat"});
  EXPECT_EQ(o.out,
            "Compiling BAD.C\n  BAD.C: error\nCompiling MAIN.C\nCompiling UTIL.C\nBuild FAILED\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(HostNames(k.c().path() + "/obj"), (std::vector<std::string>{"main.obj", "util.obj"}));
}

TEST(BatchCorpus, MenuWithGoto) {
  BatchShot k({});
  WriteHostFile(k.c().path() + "/menu.bat", Corpus("menu.bat"));
  WriteHostFile(k.c().path() + "/one.txt", "1");
  WriteHostFile(k.c().path() + "/two.txt", "2");
  Outcome o = k.Run({"menu.bat", "list", "bogus", "COUNT"});
  EXPECT_EQ(o.out, "ONE.TXT\nTWO.TXT\nUnknown choice: bogus\n2\nBye\n");
  EXPECT_EQ(o.status, 0);
  o = k.Run({"menu.bat", "quit", "list"});
  EXPECT_EQ(o.out, "");
  o = k.Run({"menu.bat"});
  EXPECT_EQ(o.out, "Usage: MENU LIST|COUNT|QUIT ...\n");
  EXPECT_EQ(o.status, 2);
}

TEST(BatchCorpus, BackupWithCopyLoops) {
  BatchShot k({});
  WriteHostFile(k.c().path() + "/backup.bat", Corpus("backup.bat"));
  WriteHostFile(k.c().path() + "/a.txt", "first a");
  WriteHostFile(k.c().path() + "/b.txt", "first b");
  Outcome o = k.Run({"backup.bat", "*.TXT"});
  EXPECT_EQ(o.out, "saved A.TXT\nsaved B.TXT\n");
  EXPECT_EQ(o.status, 0);
  WriteHostFile(k.c().path() + "/a.txt", "second a");
  o = k.Run({"backup.bat", "A.TXT"});
  EXPECT_EQ(o.out, "saved A.TXT\n");
  const std::string b = k.c().path() + "/backup";
  EXPECT_EQ(HostNames(b), (std::vector<std::string>{"a.bak", "a.txt", "b.txt", "log.txt"}));
  EXPECT_EQ(ReadHostFile(b + "/a.txt"), "second a");
  EXPECT_EQ(ReadHostFile(b + "/a.bak"), "first a");
  EXPECT_EQ(ReadHostFile(b + "/log.txt"), "*.TXT\nA.TXT\n");
  o = k.Run({"backup.bat"});
  EXPECT_EQ(o.out, "Usage: BACKUP pattern\n");
  EXPECT_EQ(o.status, 2);
}

}  // namespace
}  // namespace kova::test
