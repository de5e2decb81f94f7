// The program loader: word splitting, finding the program, the result codes, and how the
// program is started (arguments, working directory, descriptors, its own pty and session).
#include "programs/loader.h"
#include "programs/program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/entry_cases.h"
#include "support/temp_dir.h"

namespace kova::host {
namespace {

using test::HostExists;
using test::ReadHostFile;
using test::TempDir;

TEST(SplitCommandWords, Table) {
  using Words = std::vector<std::string>;
  struct Case {
    const char* line;
    Words words;
  };
  const Case cases[] = {
      {"a b", {"a", "b"}},
      {"  a \t  b  ", {"a", "b"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\"b c\"d", {"ab cd"}},
      {"prog \"open to the end  ", {"prog", "open to the end  "}},
      {"x \"\" y", {"x", "", "y"}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandWords(c.line), c.words) << c.line;
}

// Drive C: is the directory "c" of a scratch directory; the shell stands in its "work"
// directory, and PATH holds its "bin" directory.
class LoaderTest : public ::testing::Test {
 protected:
  LoaderTest() {
    root_ = dir_.MakeDir("c");
    work_ = dir_.MakeDir("c/work");
    bin_ = dir_.MakeDir("c/bin");
    ctx_.toHost = [this](std::string_view dos) -> std::optional<std::string> {
      if (dos.size() < 2 || (dos[0] | 0x20) != 'c' || dos[1] != ':') return std::nullopt;
      std::string host = root_;
      for (char ch : dos.substr(2)) host.push_back(ch == '\\' ? '/' : ch);
      return host;
    };
    ctx_.hostCwd = work_;
    ctx_.pathDirs = {dir_ / "missing", bin_};
    // Every search here goes through the program index too (of this test's own).
    ctx_.programIndex = dir_ / "cache/kova/program-index";
  }

  // A script that writes each argument in brackets, one a line, to args.txt in its working
  // directory, then its working directory to pwd.txt.
  void WriteArgsScript(const std::string& where) {
    dir_.Write(where,
               "#!/bin/sh\n"
               "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.txt\n"
               "pwd > pwd.txt\n",
               0755);
  }

  // Runs a started program to its end; gives how it ended.
  static ProgramEnd RunToEnd(ExecResult started) {
    if (!started.program) return {};
    ProgramRun run(std::move(started.program), started.name, 80, 25, 100);
    while (!run.Ended()) run.Wait(nullptr, 0, -1);
    return run.End();
  }
  // Starts a command line and runs what started to its end; gives the result code.
  unsigned Run(const std::string& line) {
    ExecResult started = WinExec(line, ctx_);
    unsigned code = started.code;
    RunToEnd(std::move(started));
    return code;
  }

  TempDir dir_;
  std::string root_, work_, bin_;
  LaunchContext ctx_;
};

TEST_F(LoaderTest, ResultCodes) {
  dir_.Write("c/bin/ok", "#!/bin/sh\nexit 0\n", 0755);
  dir_.Write("c/bin/nox", "#!/bin/sh\nexit 0\n", 0644);
  dir_.Write("c/bin/text", "just some text\n", 0755);
  dir_.Write("c/bin/badinterp", "#!/no/such/interpreter\n", 0755);
  dir_.MakeDir("c/bin/adir.exe");
  struct Case {
    const char* line;
    unsigned result;  // 33 stands for any success
  };
  const Case cases[] = {
      {"C:\\BIN\\OK.EXE", 33},
      {"ok.exe", 33},  // found along PATH
      {"OK", 33},
      {"nosuch.exe", ExecFileNotFound},
      {"C:\\BIN\\NOSUCH.EXE", ExecFileNotFound},
      {"C:\\NODIR\\OK.EXE", ExecPathNotFound},
      {"Q:\\BIN\\OK.EXE", ExecPathNotFound},
      {"C:\\BIN\\NOX.EXE", ExecAccessDenied},
      {"C:\\BIN\\TEXT.EXE", ExecInvalidFormat},
      {"C:\\BIN\\BADINTERP", ExecFileNotFound},
      {"C:\\BIN\\ADIR.EXE", ExecFileNotFound},
      {"C:\\BIN", ExecFileNotFound},
      {"C:\\BIN\\", ExecFileNotFound},
      {"adir.exe", ExecFileNotFound},
      {"", ExecFileNotFound},
  };
  for (const Case& c : cases) {
    unsigned result = Run(c.line);
    if (c.result == 33) {
      EXPECT_GT(result, 32u) << c.line;
    } else {
      EXPECT_EQ(result, c.result) << c.line;
    }
  }
}

TEST_F(LoaderTest, ArgumentsBecomeHostWordsAndRunInShellDirectory) {
  WriteArgsScript("c/bin/args");
  dir_.Write("c/work/notes.txt", "");
  ASSERT_GT(Run("ARGS.EXE C:\\FOO\\BAR.TXT C:\\WORK\\NOTES.TXT \"two  words\" /P "
                "Q:\\NODRIVE c:rel plain caf\xe9"),
            32u);
  EXPECT_EQ(ReadHostFile(work_ + "/args.txt"),
            "[" + root_ +
                "/FOO/BAR.TXT]\n"  // no such file: mapped as it is
                "[" +
                work_ +
                "/notes.txt]\n"  // an existing file by its host name
                "[two  words]\n[/P]\n[Q:\\NODRIVE]\n"
                "[" +
                root_ + "rel]\n[plain]\n[caf\xc3\xa9]\n");
  EXPECT_EQ(ReadHostFile(work_ + "/pwd.txt"), work_ + "\n");
}

TEST_F(LoaderTest, RelativeDocumentNamesReachTheProgramByTheirHostNames) {
  WriteArgsScript("c/bin/args");
  dir_.Write("c/work/readme.txt", "");
  dir_.Write("c/work/Mixed.txt", "");
  dir_.Write("c/work/sub/deep.txt", "");
  auto dosToHost = ctx_.toHost;
  ctx_.toHost = [&](std::string_view dos) -> std::optional<std::string> {
    if (dos.size() >= 2 && dos[1] == ':') return dosToHost(dos);
    std::string host = work_ + "/";
    for (char ch : dos) host.push_back(ch == '\\' ? '/' : ch);
    return host;
  };
  ASSERT_GT(Run("ARGS README.TXT Mixed.txt SUB\\DEEP.TXT nosuch.txt -x"), 32u);
  // Names the host knows as typed, names of nothing and options stay as they are.
  EXPECT_EQ(ReadHostFile(work_ + "/args.txt"),
            "[readme.txt]\n[Mixed.txt]\n[sub/deep.txt]\n[nosuch.txt]\n[-x]\n");
}

TEST_F(LoaderTest, ProgramSearchOrder) {
  // The current directory comes before PATH; NAME.EXE prefers a host file of that very
  // name (in any case) to NAME.
  dir_.Write("c/bin/tool", "#!/bin/sh\necho bin > which.txt\n", 0755);
  dir_.Write("c/work/Tool", "#!/bin/sh\necho work > which.txt\n", 0755);
  dir_.Write("c/work/both.EXE", "#!/bin/sh\necho exe > which.txt\n", 0755);
  dir_.Write("c/work/both", "#!/bin/sh\necho plain > which.txt\n", 0755);
  struct Case {
    const char* line;
    const char* ran;
  };
  const Case cases[] = {
      {"TOOL.EXE", "work\n"},
      {"both.exe", "exe\n"},
      {"C:\\BIN\\TOOL.EXE", "bin\n"},
      {"\"C:\\BIN\\TOOL.EXE\"", "bin\n"},
  };
  for (const Case& c : cases) {
    unlink((work_ + "/which.txt").c_str());
    ASSERT_GT(Run(c.line), 32u) << c.line;
    EXPECT_EQ(ReadHostFile(work_ + "/which.txt"), c.ran) << c.line;
  }
}

// Directories searched are kept listed while their stat is unchanged: whatever changes in
// one, the next search sees it, whether the listing was kept or made afresh.
TEST_F(LoaderTest, AKeptListingFollowsItsDirectory) {
  ctx_.hostCwd = work_;
  ctx_.pathDirs = {bin_};
  // A directory last changed an hour ago: its listing is kept and trusted.
  auto age = [](const std::string& path) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  };
  auto found = [&](const char* word) {
    std::optional<std::string> path = FindProgram(word, ctx_).path;
    return path ? path->substr(path->rfind('/') + 1) : std::string("-");
  };
  const char* const program = "#!/bin/sh\nexit 0\n";
  dir_.Write("c/bin/alpha", program, 0755);
  dir_.Write("c/bin/Gamma", program, 0755);
  dir_.Write("c/bin/gamma", program, 0755);
  dir_.Write("c/bin/delta.EXE", program, 0755);
  dir_.Write("c/bin/delta", program, 0755);
  for (bool aged : {false, true}) {
    SCOPED_TRACE(aged ? "kept listing" : "fresh listing");
    if (aged) age(bin_);
    for (int twice = 0; twice < 2; ++twice) {
      EXPECT_EQ(found("ALPHA"), "alpha");
      EXPECT_EQ(found("GAMMA.EXE"), "Gamma");  // the first twin bytewise
      EXPECT_EQ(found("gamma"), "gamma");      // the twin of that very spelling
      EXPECT_EQ(found("delta.exe"), "delta.EXE");
      EXPECT_EQ(found("omega"), "-");
    }
  }
  // Added and removed after a kept listing was made.
  dir_.Write("c/bin/omega", program, 0755);
  EXPECT_EQ(found("OMEGA"), "omega");
  age(bin_);
  EXPECT_EQ(found("alpha"), "alpha");
  ASSERT_EQ(unlink((bin_ + "/alpha").c_str()), 0);
  EXPECT_EQ(found("alpha"), "-");
  // A new directory in the old one's place, even with the same timestamp.
  age(bin_);
  EXPECT_EQ(found("omega"), "omega");
  struct stat old;
  ASSERT_EQ(stat(bin_.c_str(), &old), 0);
  ASSERT_EQ(rename(bin_.c_str(), (dir_ / "c/oldbin").c_str()), 0);
  dir_.Write("c/bin/other", program, 0755);
  struct timespec same[2] = {old.st_mtim, old.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, bin_.c_str(), same, 0), 0);
  EXPECT_EQ(found("omega"), "-");
  EXPECT_EQ(found("other"), "other");
}

// Which entry a word finds among case twins, .EXE and plain names, directories and a
// dangling link: the same whether the directory is read now, its kept listing answers, or
// the name is found by its own spelling.
TEST_F(LoaderTest, SpellingsAndTwinsFindTheSameEntryHoweverTheDirectoryIsKnown) {
  const std::vector<test::EntryCase>& cases = test::EntryCases();
  auto age = [](const std::string& path) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  };
  ctx_.pathDirs.clear();
  int n = 0;
  for (const test::EntryCase& c : cases) {
    const std::string dir = dir_.MakeDir("spell" + std::to_string(n++));
    for (std::string file : c.files) {
      if (file.ends_with('/')) {
        dir_.MakeDir(dir.substr(dir_.path().size() + 1) + "/" + file);
      } else if (file[0] == '@') {
        ASSERT_EQ(symlink("nowhere", (dir + "/" + file.substr(1)).c_str()), 0);
      } else {
        dir_.Write(dir.substr(dir_.path().size() + 1) + "/" + file, "#!/bin/sh\n", 0755);
      }
    }
    ctx_.hostCwd = dir;
    for (bool aged : {false, true}) {
      if (aged) age(dir);
      for (int twice = 0; twice < 2; ++twice) {
        std::optional<std::string> path = FindProgram(c.word, ctx_).path;
        EXPECT_EQ(path ? path->substr(dir.size() + 1) : std::string("-"), c.found)
            << c.word << " in " << dir << (aged ? ", kept" : ", fresh");
      }
    }
  }
}

// A directory too big to be held whole keeps the answers it gave while it is unchanged,
// and a change shows in the next search.
TEST_F(LoaderTest, ABigDirectoryKeepsItsAnswersUntilItChanges) {
  const std::string big = dir_.MakeDir("big");
  for (int i = 0; i < 20100; ++i) {
    int fd = open((big + "/long file name " + std::to_string(i)).c_str(),
                  O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  dir_.Write("big/Gamma", "#!/bin/sh\n", 0755);
  dir_.Write("big/gamma", "#!/bin/sh\n", 0755);
  auto age = [&] {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, big.c_str(), times, 0), 0);
  };
  ctx_.hostCwd = big;
  ctx_.pathDirs.clear();
  auto found = [&](const char* word) {
    std::optional<std::string> path = FindProgram(word, ctx_).path;
    return path ? path->substr(path->rfind('/') + 1) : std::string("-");
  };
  age();
  for (int twice = 0; twice < 2; ++twice) {
    EXPECT_EQ(found("GAMMA.EXE"), "Gamma");
    EXPECT_EQ(found("gamma"), "gamma");
    EXPECT_EQ(found("omega"), "-");
  }
  dir_.Write("big/GAMMA", "#!/bin/sh\n", 0755);
  age();
  EXPECT_EQ(found("GAMMA.EXE"), "GAMMA");
  EXPECT_EQ(found("Omega"), "-");
  ASSERT_EQ(unlink((big + "/GAMMA").c_str()), 0);
  ASSERT_EQ(unlink((big + "/Gamma").c_str()), 0);
  EXPECT_EQ(found("GAMMA.EXE"), "gamma");
}

// Whatever the shell ignores, catches or blocks, the program starts with every signal at
// its default and none blocked.
TEST_F(LoaderTest, TheProgramStartsWithEverySignalAtItsDefault) {
  dir_.Write("c/bin/sigs", "#!/bin/sh\nexec grep -E '^Sig(Blk|Ign)' /proc/self/status > sigs.txt\n",
             0755);
  struct sigaction ignore {
  }, caught{}, oldPipe{}, oldUsr1{}, oldUsr2{};
  ignore.sa_handler = SIG_IGN;
  caught.sa_handler = [](int) {};
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &oldPipe), 0);
  ASSERT_EQ(sigaction(SIGUSR1, &ignore, &oldUsr1), 0);
  ASSERT_EQ(sigaction(SIGUSR2, &caught, &oldUsr2), 0);
  unsigned result = Run("SIGS.EXE");
  sigaction(SIGPIPE, &oldPipe, nullptr);
  sigaction(SIGUSR1, &oldUsr1, nullptr);
  sigaction(SIGUSR2, &oldUsr2, nullptr);
  ASSERT_GT(result, 32u);
  EXPECT_EQ(ReadHostFile(work_ + "/sigs.txt"),
            "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST_F(LoaderTest, ShellDescriptorsNotInherited) {
  dir_.Write("c/bin/fds", "#!/bin/sh\nls /proc/$$/fd > fds.txt\n", 0755);
  int leaked = open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 0);
  ASSERT_EQ(dup2(leaked, 57), 57);
  ASSERT_GT(Run("FDS.EXE"), 32u);
  close(57);
  close(leaked);
  std::string fds = "\n" + ReadHostFile(work_ + "/fds.txt");
  EXPECT_EQ(fds.find("\n57\n"), std::string::npos) << fds;
  EXPECT_NE(fds.find("\n0\n"), std::string::npos) << fds;
}

TEST_F(LoaderTest, TheProgramLeadsASessionOnAPtyOfItsOwnSizedAsAsked) {
  dir_.Write("c/bin/where",
             "#!/bin/sh\n"
             "{ readlink /proc/$$/fd/0; readlink /proc/$$/fd/2; stty size;\n"
             "  set -- $(cut -d' ' -f6 /proc/$$/stat); [ \"$1\" = $$ ] && echo leader; } "
             "> where.txt\n",
             0755);
  ctx_.columns = 100;
  ctx_.rows = 30;
  ExecResult started = WinExec("WHERE.EXE", ctx_);
  ASSERT_GT(started.code, 32u);
  ASSERT_TRUE(started.program);
  EXPECT_EQ(started.name, "where");
  pid_t pid = started.program->Pid();
  RunToEnd(std::move(started));
  std::string where = ReadHostFile(work_ + "/where.txt");
  std::string pty = where.substr(0, where.find('\n'));
  EXPECT_EQ(pty.rfind("/dev/pts/", 0), 0u) << where;
  EXPECT_EQ(where, pty + "\n" + pty + "\n30 100\nleader\n");
  // Reaped: it can never linger as a zombie.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace kova::host
