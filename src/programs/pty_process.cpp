// Starting a program on a pty: a child that shares our memory until its exec (no copy of
// the address space is made), a new session, the pty as controlling terminal, the
// standard streams on it, every signal at its default, nothing else of ours inherited,
// then execve. The exec's failure comes back in that shared memory, so a program that
// cannot run is reported as such and not as a start. Ending it ends its whole session,
// whatever process groups it made; the session keeper does so if we cannot.
#include "programs/pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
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
#include "programs/session_keeper.h"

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

// In the child: every descriptor from 3 up closes on exec (the error pipe among them).
void MarkInheritedCloseOnExec() {
#ifdef CLOSE_RANGE_CLOEXEC
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  long max = sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = 3; fd < max; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// What the child of a start needs, made before it and shared with it (the child runs in
// our memory until its exec), and what it leaves there when it fails.
struct ChildStart {
  const char* program;
  char* const* argv;
  const char* cwd;  // nullptr: ours
  int slave;
  int keeper;                  // the keeper's pipe, -1: none
  int error = 0;               // what failed in the child
  bool keeperUnheard = false;  // the keeper could not be told
};

[[noreturn]] void FailChild(ChildStart& c, int error) {
  c.error = error;
  _exit(127);
}

// The child, in our memory and on a stack of its own, while we wait: system calls only
// (nothing that allocates or takes a lock), every signal blocked until its exec.
int RunChild(void* arg) {
  ChildStart& c = *static_cast<ChildStart*>(arg);
  // A handler of ours would run on our memory; an ignored signal would stay ignored in
  // the program. Only those not at their default are set, not every signal.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction now;
    if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_DFL) continue;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
  }
  if (setsid() < 0 || ioctl(c.slave, TIOCSCTTY, 0) != 0) FailChild(c, errno);
  for (int fd = 0; fd < 3; ++fd) {
    // A slave that is one of the three already would keep its close-on-exec through dup2.
    if (c.slave == fd ? fcntl(fd, F_SETFD, 0) != 0 : dup2(c.slave, fd) < 0) FailChild(c, errno);
  }
  if (c.cwd != nullptr && chdir(c.cwd) != 0) FailChild(c, errno);
  MarkInheritedCloseOnExec();
  if (c.keeper >= 0) {
    // The keeper knows the session before the program runs, so a shell killed from here
    // on still has it ended.
    const KeeperRecord r{KeeperStarted, static_cast<int32_t>(syscall(SYS_getpid))};
    if (write(c.keeper, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) {
      c.keeperUnheard = true;
      _exit(127);
    }
  }
  uint64_t none = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
  execve(c.program, c.argv, environ);
  FailChild(c, errno);
}

// The child's stack: its few frames take a few KiB, more under the sanitizers.
constexpr size_t ChildStackSize = 64 * 1024;

// Runs RunChild as a process that shares our memory until it execs or exits, while we
// wait as vfork would: no copy of our address space is made. Gives its pid, or -1.
pid_t CloneChild(ChildStart& start) {
  void* stack = mmap(nullptr, ChildStackSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  // Every signal blocked, the C library's own among them: no handler may run in the child
  // before it has set them to their defaults. The kernel's form, all 64 bits.
  uint64_t all = ~uint64_t{0}, old = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, &old, sizeof all);
  pid_t pid = clone(RunChild, static_cast<char*>(stack) + ChildStackSize,
                    CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  const int error = errno;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &old, nullptr, sizeof old);
  munmap(stack, ChildStackSize);
  errno = error;
  return pid;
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
  if (unlockpt(master) != 0) {
    int error = errno;
    close(master);
    return error;
  }
  // The slave straight from the master where the kernel can (no name to look up), else
  // by its name.
  int slave = -1;
#ifdef TIOCGPTPEER
  slave = ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
#endif
  char slaveName[128];
  if (slave < 0 && grantpt(master) == 0 && ptsname_r(master, slaveName, sizeof slaveName) == 0) {
    slave = open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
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

  // Everything the child needs is made before it: it runs in our memory and may only
  // make system calls.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ChildStart start{program.c_str(), args.data(), cwd.empty() ? nullptr : cwd.c_str(), slave,
                   SessionKeeperFd()};
  pid_t pid = CloneChild(start);
  if (pid > 0 && start.keeperUnheard) {
    // The keeper is gone or not reading: the program runs only once a fresh one knows it.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    start.keeper = ReplaceSessionKeeper(start.keeper);
    start.keeperUnheard = false;
    pid = CloneChild(start);
    if (pid > 0 && start.keeperUnheard) {
      // No keeper can be had: the program runs, and we alone end its session.
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      start.keeper = -1;
      start.keeperUnheard = false;
      pid = CloneChild(start);
    }
  }
  int startError = errno;
  close(slave);  // the program holds the only slave: its last close ends our reads
  if (pid < 0) {
    close(master);
    return startError;
  }
  keeperKnows_ = start.keeper >= 0;
  if (start.error != 0 || start.keeperUnheard) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    // Nothing of the session is left for the keeper to end.
    if (keeperKnows_) TellSessionEnded(pid);
    keeperKnows_ = false;
    close(master);
    return start.error != 0 ? start.error : ENOEXEC;
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  pid_ = pid;
  master_ = master;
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
  if (!keeperKnows_ || !TellSessionEnded(pid_)) SignalSession(pid_, SIGHUP, SIGCONT);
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

size_t PtyProcess::InputRoom() const {
  if (master_ < 0 || ended_) return 0;
  return MaxPendingInput - std::min(MaxPendingInput, input_.size());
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
