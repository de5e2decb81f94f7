// Test support for one-shot runs: a copy of kova beside a settings file of its own, run as
// a plain process with no terminal, and what it wrote on stdout and stderr with its status.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kova::test {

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

  // The exit status of a run whose standard output is the host file stdoutPath.
  int StatusWithStdout(const std::vector<std::string>& args, const char* stdoutPath) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, stdoutPath, O_WRONLY, 0);
    const pid_t pid = Spawn(args, fa, false);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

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
    // setsid: no controlling terminal at all, as under cron.
    const pid_t pid = Spawn(args, fa, true);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    Outcome o;
    if (pid < 0) return o;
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
  // kova with these arguments, in drive C's directory, with only PATH in its environment;
  // its pid, or -1.
  pid_t Spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t& fa,
              bool newSession) {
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
    if (newSession) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, all[0].c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    return spawned == 0 ? pid : -1;
  }

  TempDir home_;
  TempDir c_;
};

}  // namespace kova::test
