// Starting a program onto given descriptors with posix_spawn: the loader's own program
// search, default signal dispositions and an empty signal mask for the child, its own
// process group so that an interrupt can reach every stage of a pipeline at once.
#include "programs/direct_process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/charset.h"

extern char** environ;

namespace kova::host {
namespace {

std::optional<std::string> ToHost(const LaunchContext& ctx, std::string_view dosPath) {
  if (!ctx.toHost) return std::nullopt;
  std::optional<std::string> host = ctx.toHost(dosPath);
  if (host && (host->empty() || host->find('\0') != std::string::npos)) return std::nullopt;
  return host;
}

// The words as WinExec hands them over: a drive-qualified word (X:...) through the drive
// map, a slash taken as a backslash so that ".." is worked out inside the drive; a
// relative word that names no host file as typed but names one the DOS way (another
// case, an 8.3 alias) by the host's own relative name; any other word as typed.
std::string HostArgument(std::string_view word, const LaunchContext& ctx) {
  if (word.size() >= 2 && IsAsciiLetter(word[0]) && word[1] == ':') {
    std::string dosPath(word);
    for (char& c : dosPath) {
      if (c == '/') c = '\\';
    }
    if (std::optional<std::string> host = ToHost(ctx, dosPath)) return *host;
    return Cp1252ToUtf8(word);
  }
  std::string asTyped = Cp1252ToUtf8(word);
  if (word.empty() || word[0] == '-' || word[0] == '/' || word[0] == '\\' || ctx.hostCwd.empty()) {
    return asTyped;
  }
  struct stat st;
  if (lstat((ctx.hostCwd + "/" + asTyped).c_str(), &st) == 0) return asTyped;
  std::optional<std::string> host = ToHost(ctx, word);
  if (!host || stat(host->c_str(), &st) != 0) return asTyped;
  std::string prefix = ctx.hostCwd.ends_with('/') ? ctx.hostCwd : ctx.hostCwd + "/";
  if (!host->starts_with(prefix)) return asTyped;
  return host->substr(prefix.size());
}

ProgramEnd EndOf(int status) {
  ProgramEnd end;
  if (WIFSIGNALED(status)) {
    end.signalled = true;
    end.code = WTERMSIG(status);
  } else {
    end.code = WEXITSTATUS(status);
  }
  return end;
}

}  // namespace

DirectStart StartDirect(std::string_view commandLine, const LaunchContext& ctx, int in, int out,
                        int err, pid_t group) {
  DirectStart result;
  commandLine = commandLine.substr(0, commandLine.find('\0'));
  std::vector<std::string> words = SplitCommandWords(commandLine);
  if (words.empty()) return result;
  ProgramLookup program = FindProgram(words[0], ctx);
  if (!program.path) {
    SaveProgramIndex(ctx);
    result.code = program.failure;
    return result;
  }
  struct stat st;
  if (stat(program.path->c_str(), &st) != 0) return result;
  if (!(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) {
    result.code = ExecAccessDenied;
    return result;
  }
  std::vector<std::string> args{*program.path};
  for (size_t i = 1; i < words.size(); ++i) args.push_back(HostArgument(words[i], ctx));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 onto itself would keep close-on-exec set; the three are always wanted open.
  int fds[3] = {in, out, err};
  for (int target = 0; target < 3; ++target) {
    posix_spawn_file_actions_adddup2(&actions, fds[target], target);
  }
  if (!ctx.hostCwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, ctx.hostCwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, group);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  int error = posix_spawn(&pid, program.path->c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  SaveProgramIndex(ctx);
  if (error != 0) {
    result.code = ExecCodeOfErrno(error);
    return result;
  }
  result.pid = pid;
  unsigned id = static_cast<unsigned>(pid);
  result.code = id <= 32 ? id + 32 : id;
  size_t slash = program.path->rfind('/');
  result.name = slash == std::string::npos ? *program.path : program.path->substr(slash + 1);
  return result;
}

ProgramEnd WaitDirect(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return ProgramEnd{};
  }
  return EndOf(status);
}

bool CheckDirect(pid_t pid, ProgramEnd& end) {
  int status = 0;
  pid_t r = waitpid(pid, &status, WNOHANG);
  if (r == 0) return false;
  if (r < 0) {
    if (errno == EINTR) return false;
    end = ProgramEnd{};  // not ours any more: count it as ended
    return true;
  }
  end = EndOf(status);
  return true;
}

bool EndedUnreaped(pid_t pid, bool wait) {
  for (;;) {
    siginfo_t info{};
    int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (wait ? 0 : WNOHANG));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return true;  // not ours any more
    return info.si_pid == pid;
  }
}

}  // namespace kova::host
