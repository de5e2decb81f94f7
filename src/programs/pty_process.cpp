// Starting a program on a pty: fork, a new session, the pty as controlling terminal, the
// standard streams on it, every signal at its default, nothing else of ours inherited,
// then execve. The exec's failure comes back through a close-on-exec pipe, so a program
// that cannot run is reported as such and not as a start.
#include "programs/pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kova::host {
namespace {

constexpr size_t MaxPendingInput = 1 << 20;
constexpr int HangUpWaitMs = 200;  // what a hung-up program gets to end before SIGKILL

constexpr int64_t HungUpGraceMs = 2000;  // a hung-up program's time to end by itself

int64_t NowMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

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

[[noreturn]] void FailChild(int errorPipe, int error) {
  ssize_t ignored = write(errorPipe, &error, sizeof error);
  (void)ignored;
  _exit(127);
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
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &old);  // no handler of ours may run in the child
  pid_t pid = fork();
  if (pid == 0) {
    close(errorPipe[0]);
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig == SIGKILL || sig == SIGSTOP) continue;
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
  return 0;
}

PtyProcess::~PtyProcess() {
  if (pid_ < 0) return;
  if (!ended_) {
    HangUp();
    for (int waited = 0; !CheckEnded() && waited < HangUpWaitMs; waited += 10) usleep(10000);
    if (!ended_) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  if (master_ >= 0) close(master_);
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
      if (hungUpAtMs_ >= 0 && NowMs() - hungUpAtMs_ >= HungUpGraceMs) {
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
  if (hungUpAtMs_ < 0) hungUpAtMs_ = NowMs();
  kill(-pid_, SIGHUP);
  kill(-pid_, SIGCONT);
  kill(pid_, SIGHUP);
  kill(pid_, SIGCONT);
}

}  // namespace kova::host
