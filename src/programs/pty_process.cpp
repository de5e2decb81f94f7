// Starting a program on a pty: fork, a new session, the pty as controlling terminal, the
// standard streams on it, every signal at its default, nothing else of ours inherited,
// then execve. The exec's failure comes back through a close-on-exec pipe, so a program
// that cannot run is reported as such and not as a start. Ending it ends its whole
// session, whatever process groups it made, found through /proc.
#include "programs/pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/monotonic_clock.h"

namespace kova::host {
namespace {

constexpr size_t MaxPendingInput = 1 << 20;
constexpr int HangUpWaitMs = 200;  // what a hung-up program gets to end before SIGKILL

constexpr int64_t HungUpGraceMs = 2000;  // a hung-up program's time to end by itself

int gChildPipe[2] = {-1, -1};

void OnChild(int) {
  int saved = errno;
  ssize_t ignored = write(gChildPipe[1], "c", 1);
  (void)ignored;
  errno = saved;
}

// The self-pipe and handler for SIGCHLD, made once for the process.
void InstallChildHandler() {
  if (gChildPipe[0] >= 0) return;
  if (pipe2(gChildPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = OnChild;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGCHLD, &sa, nullptr);
}

// The modes a terminal starts in, UTF-8 aware so that erasing takes whole characters.
struct termios CookedModes(const struct termios* given) {
  struct termios t {};
  if (given != nullptr) {
    t = *given;
  } else {
    t.c_iflag = ICRNL | IXON | IUTF8;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD | HUPCL;
    t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    const cc_t defaults[][2] = {{VINTR, 3},     {VQUIT, 28},   {VERASE, 127}, {VKILL, 21},
                                {VEOF, 4},      {VSTART, 17},  {VSTOP, 19},   {VSUSP, 26},
                                {VREPRINT, 18}, {VWERASE, 23}, {VLNEXT, 22}};
    for (const auto& d : defaults) t.c_cc[d[0]] = d[1];
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
  }
  return t;
}

bool ReadFull(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t got = read(fd, p, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// In the child: every descriptor from 3 up closes on exec (the error pipe among them).
void MarkInheritedCloseOnExec() {
#ifdef CLOSE_RANGE_CLOEXEC
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  long max = sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = 3; fd < max; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// What follows runs in the keeper too, a child forked from a process with threads: only
// system calls and plain loops, nothing that allocates or takes a lock.

// The number at p (decimal, no sign), and p moved past it; -1 when there is none.
long ParseNumber(const char*& p, const char* end) {
  if (p == end || *p < '0' || *p > '9') return -1;
  long n = 0;
  for (; p != end && *p >= '0' && *p <= '9'; ++p) n = n * 10 + (*p - '0');
  return n;
}

// The session of process pid, and whether it is still running (not a zombie): from
// /proc/PID/stat, whose fields after the name in brackets are state, parent, process
// group, session. -1 when it is gone.
pid_t SessionOf(long pid, bool& running) {
  char path[32] = "/proc/";
  char digits[24];
  int n = 0;
  for (long v = pid; v > 0 && n < 20; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  int at = 6;
  while (n > 0) path[at++] = digits[--n];
  const char tail[] = "/stat";
  for (char c : tail) path[at++] = c;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[512];
  ssize_t got = read(fd, buf, sizeof buf);
  close(fd);
  if (got <= 0) return -1;
  const char* end = buf + got;
  const char* p = end;
  while (p != buf && *(p - 1) != ')') --p;  // the name may hold anything but ends at the last )
  if (p == buf || end - p < 4) return -1;
  ++p;  // the blank
  running = *p != 'Z' && *p != 'X';
  p += 2;
  long fields[3];  // parent, group, session
  for (long& field : fields) {
    field = ParseNumber(p, end);
    if (field < 0 || p == end) return -1;
    ++p;
  }
  return static_cast<pid_t>(fields[2]);
}

// Sends sig (and then also, when second is not 0, that) to every running process of
// session sid; gives how many there were.
int SignalSession(pid_t sid, int sig, int second = 0) {
  if (sid <= 1) return 0;
  int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  int count = 0;
  alignas(8) char buf[4096];
  for (;;) {
    long got = syscall(SYS_getdents64, dir, buf, sizeof buf);
    if (got <= 0) break;
    for (long off = 0; off < got;) {
      // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
      unsigned short length;
      std::memcpy(&length, buf + off + 16, sizeof length);
      const char* name = buf + off + 19;
      const char* nameEnd = name;
      while (*nameEnd != 0) ++nameEnd;
      off += length;
      long pid = ParseNumber(name, nameEnd);
      if (pid <= 0 || name != nameEnd) continue;
      bool running = false;
      if (SessionOf(pid, running) != sid || !running) continue;
      ++count;
      kill(static_cast<pid_t>(pid), sig);
      if (second != 0) kill(static_cast<pid_t>(pid), second);
    }
  }
  close(dir);
  return count;
}

void SleepMs(int ms) {
  struct timespec ts {
    ms / 1000, (ms % 1000) * 1000000L
  };
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Hangs the session up, gives it the grace time, then kills what is left (again while
// anything is left, for what was forked meanwhile).
void EndSession(pid_t sid, int64_t graceMs) {
  if (SignalSession(sid, SIGHUP, SIGCONT) == 0) return;
  for (int64_t waited = 0; waited < graceMs; waited += 50) {
    SleepMs(50);
    if (SignalSession(sid, 0) == 0) return;
  }
  for (int round = 0; round < 20 && SignalSession(sid, SIGKILL) > 0; ++round) SleepMs(10);
}

// The signals whose disposition is not the default (caught or ignored), as the kernel
// accounts for this process: the child resets only those, instead of every signal one by
// one. Every signal when the account cannot be read.
sigset_t SignalsToReset() {
  sigset_t set;
  sigfillset(&set);
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return set;
  char text[8192];
  size_t size = 0;
  for (;;) {
    ssize_t got = read(fd, text + size, sizeof text - 1 - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size += static_cast<size_t>(got);
    if (size == sizeof text - 1) break;
  }
  close(fd);
  text[size] = '\0';
  unsigned long long masks[2];
  const char* const keys[2] = {"\nSigIgn:", "\nSigCgt:"};
  for (int i = 0; i < 2; ++i) {
    const char* at = strstr(text, keys[i]);
    if (at == nullptr) return set;
    char* end = nullptr;
    errno = 0;
    masks[i] = strtoull(at + strlen(keys[i]), &end, 16);
    if (errno != 0 || end == at + strlen(keys[i]) || *end != '\n') return set;
  }
  const unsigned long long setBits = masks[0] | masks[1];
  sigemptyset(&set);
  for (int sig = 1; sig < NSIG && sig <= 64; ++sig) {
    if ((setBits >> (sig - 1)) & 1) sigaddset(&set, sig);
  }
  return set;
}

[[noreturn]] void FailChild(int errorPipe, int error) {
  ssize_t ignored = write(errorPipe, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// The keeper of session sid: a process of our own, left to init (two forks), that waits
// on a pipe whose only writer is this process. When the pipe ends (we closed it as the
// run ended, or we died, even by SIGKILL, where no code of ours runs) it ends whatever
// is left of the session. Gives the pipe's write end, -1 when there is no keeper (the
// session is then ended by us alone). reset: the signals not at their default here.
int StartKeeper(pid_t sid, int64_t graceMs, const sigset_t& reset) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &old);
  pid_t middle = fork();
  if (middle == 0) {
    if (_Fork() != 0) _exit(0);  // the keeper goes on as init's child
    int keep = pipeFds[0];
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig == SIGKILL || sig == SIGSTOP) continue;
      struct sigaction act {};
      // What would end or stop it as one of ours ends is ignored: it must outlive us.
      bool ignore = sig == SIGHUP || sig == SIGINT || sig == SIGTERM || sig == SIGQUIT ||
                    sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU || sig == SIGPIPE;
      if (!ignore && !sigismember(&reset, sig)) continue;  // at its default already
      act.sa_handler = ignore ? SIG_IGN : SIG_DFL;
      sigaction(sig, &act, nullptr);
    }
    setpgid(0, 0);  // signals to our process group miss it
    if (chdir("/") != 0) {
    }
    for (int fd = 0; fd < keep; ++fd) close(fd);
    syscall(SYS_close_range, static_cast<unsigned>(keep) + 1, ~0U, 0U);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    char byte;
    while (read(keep, &byte, 1) != 0 && errno == EINTR) {
    }
    EndSession(sid, graceMs);
    _exit(0);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  close(pipeFds[0]);
  if (middle < 0) {
    close(pipeFds[1]);
    return -1;
  }
  while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  return pipeFds[1];
}

}  // namespace

int PtyProcess::ChildEventFd() {
  InstallChildHandler();
  return gChildPipe[0];
}

void PtyProcess::DrainChildEvents() {
  if (gChildPipe[0] < 0) return;
  char buf[64];
  while (read(gChildPipe[0], buf, sizeof buf) > 0) {
  }
}

int PtyProcess::Start(const std::string& program, const std::vector<std::string>& argv,
                      const std::string& cwd, int cols, int rows, const struct termios* modes) {
  if (pid_ >= 0 || argv.empty()) return EINVAL;
  InstallChildHandler();
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return errno;
  char slaveName[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, slaveName, sizeof slaveName) != 0) {
    int error = errno;
    close(master);
    return error;
  }
  int slave = open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    int error = errno;
    close(master);
    return error;
  }
  struct termios t = CookedModes(modes);
  eofChar_ = static_cast<char>(t.c_cc[VEOF]);
  tcsetattr(slave, TCSANOW, &t);
  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(std::clamp(cols, 1, USHRT_MAX));
  ws.ws_row = static_cast<unsigned short>(std::clamp(rows, 1, USHRT_MAX));
  ioctl(slave, TIOCSWINSZ, &ws);

  // Everything the child needs is made before the fork: after it only async-signal-safe
  // calls may run.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    int error = errno;
    close(slave);
    close(master);
    return error;
  }
  const sigset_t reset = SignalsToReset();
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &old);  // no handler of ours may run in the child
  pid_t pid = fork();
  if (pid == 0) {
    close(errorPipe[0]);
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig == SIGKILL || sig == SIGSTOP || !sigismember(&reset, sig)) continue;
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) FailChild(errorPipe[1], errno);
    for (int fd = 0; fd < 3; ++fd) {
      if (dup2(slave, fd) < 0) FailChild(errorPipe[1], errno);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) FailChild(errorPipe[1], errno);
    MarkInheritedCloseOnExec();
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(program.c_str(), args.data(), environ);
    FailChild(errorPipe[1], errno);
  }
  int forkError = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  close(errorPipe[1]);
  close(slave);  // the program holds the only slave: its last close ends our reads
  if (pid < 0) {
    close(errorPipe[0]);
    close(master);
    return forkError;
  }
  int execError = 0;
  bool failed = ReadFull(errorPipe[0], &execError, sizeof execError);
  close(errorPipe[0]);
  if (failed) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(master);
    return execError != 0 ? execError : ENOEXEC;
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  pid_ = pid;
  master_ = master;
  keeper_ = StartKeeper(pid, HungUpGraceMs, reset);
  return 0;
}

PtyProcess::~PtyProcess() {
  if (pid_ < 0) return;
  if (!ended_) {
    HangUp();
    for (int waited = 0; !CheckEnded() && waited < HangUpWaitMs; waited += 10) usleep(10000);
    if (!ended_) {
      SignalSession(pid_, SIGKILL);
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  if (master_ >= 0) close(master_);
  // What the program left running in its session goes with its terminal: the keeper hangs
  // it up and kills what outlasts the grace time, so the shell need not wait for it.
  if (keeper_ >= 0) {
    close(keeper_);
  } else {
    SignalSession(pid_, SIGHUP, SIGCONT);
  }
}

void PtyProcess::Resize(int cols, int rows) {
  if (master_ < 0) return;
  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(std::clamp(cols, 1, USHRT_MAX));
  ws.ws_row = static_cast<unsigned short>(std::clamp(rows, 1, USHRT_MAX));
  ioctl(master_, TIOCSWINSZ, &ws);
}

ssize_t PtyProcess::Read(char* buf, size_t size) {
  if (master_ < 0 || outputEnded_) return -1;
  for (;;) {
    ssize_t n = read(master_, buf, size);
    if (n > 0) return n;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return 0;
    outputEnded_ = true;  // EIO: the last writer closed the terminal
    return -1;
  }
}

void PtyProcess::Write(const char* bytes, size_t size) {
  if (master_ < 0 || ended_) return;
  size_t room = MaxPendingInput - std::min(MaxPendingInput, input_.size());
  input_.append(bytes, std::min(size, room));
  FlushInput();
}

void PtyProcess::FlushInput() {
  while (!input_.empty() && master_ >= 0) {
    ssize_t n = write(master_, input_.data(), input_.size());
    if (n > 0) {
      input_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0 && errno != EAGAIN) input_.clear();  // nobody can read keys any more
      return;
    }
  }
}

bool PtyProcess::CheckEnded() {
  if (pid_ < 0 || ended_) return ended_;
  for (;;) {
    int status = 0;
    pid_t got = waitpid(pid_, &status, WNOHANG | WUNTRACED);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Not ours to wait for any more (someone else reaped it): it has ended.
      ended_ = true;
      return true;
    }
    if (got == 0) {
      if (hungUpAtMs_ >= 0 && MonotonicMs() - hungUpAtMs_ >= HungUpGraceMs) {
        SignalSession(pid_, SIGKILL);
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
      }
      return false;
    }
    if (WIFSTOPPED(status)) {
      kill(-pid_, SIGCONT);
      kill(pid_, SIGCONT);
      continue;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      ended_ = true;
      end_.signalled = WIFSIGNALED(status);
      end_.code = end_.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
      input_.clear();
      return true;
    }
  }
}

void PtyProcess::HangUp() {
  if (pid_ < 0 || ended_) return;
  if (hungUpAtMs_ < 0) hungUpAtMs_ = MonotonicMs();
  // Every process group of its session, as the terminal's hang-up would reach them all
  // (a daemon that made a session of its own is left alone, as terminals leave it).
  SignalSession(pid_, SIGHUP, SIGCONT);
  kill(-pid_, SIGHUP);
  kill(-pid_, SIGCONT);
  kill(pid_, SIGHUP);
  kill(pid_, SIGCONT);
}

}  // namespace kova::host
