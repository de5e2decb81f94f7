// The keeper of started programs' sessions: a process of our own, left to init (two
// forks), that reads a pipe whose only writers are the shell and its children before
// they exec. Each child writes its session before its program runs; the shell writes
// when a program has ended. The keeper hangs an ended session up, gives it a grace time
// and kills what is left; when the pipe ends (the shell is gone, even by SIGKILL, where
// no code of ours runs) it does so to every session it knows, and exits.
#include "programs/session_keeper.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/monotonic_clock.h"

namespace kova::host {
namespace {

constexpr int64_t GraceMs = 2000;  // an ended session's time to end by itself
// Sessions known at once. A start adds one and the program's end takes it away once its
// session is empty, so only a program's leftovers in their grace time stay on.
constexpr int MostSessions = 256;
constexpr int64_t HangUpDelayMs = 30;  // from a program's end to its session's hang-up

// What follows runs in the keeper, a child forked from a process with threads: only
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

// Calls visit(pid, session) for every running process, as /proc lists them.
template <typename Visit>
void EachProcess(Visit visit) {
  int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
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
      pid_t sid = SessionOf(pid, running);
      if (sid > 1 && running) visit(static_cast<pid_t>(pid), sid);
    }
  }
  close(dir);
}

void SleepMs(int ms) {
  struct timespec ts {
    ms / 1000, (ms % 1000) * 1000000L
  };
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// A session the keeper knows: running (its program has not been said to end), to be hung
// up, or hung up with a time by which what is left of it is killed.
struct Kept {
  pid_t sid;
  int64_t hangUpAtMs;  // -1 while its program runs
  int64_t killAtMs;    // -1 until it is hung up
  int kills;           // rounds of SIGKILL sent
};

struct KeptTable {
  Kept kept[MostSessions];
  int count = 0;

  int Find(pid_t sid) const {
    for (int i = 0; i < count; ++i) {
      if (kept[i].sid == sid) return i;
    }
    return -1;
  }
  void Remove(int i) { kept[i] = kept[--count]; }
  // Room for one more: sessions with nothing left in them go first.
  bool MakeRoom() {
    for (int i = count - 1; i >= 0 && count == MostSessions; --i) {
      if (SignalSession(kept[i].sid, 0) == 0) Remove(i);
    }
    return count < MostSessions;
  }
  static bool HungUp(const Kept& k) { return k.killAtMs >= 0; }
  static bool HangUpDue(const Kept& k, int64_t now) {
    return !HungUp(k) && k.hangUpAtMs >= 0 && now >= k.hangUpAtMs;
  }
  // What is due now, with one look at every process for all sessions at once (a program
  // ends every few milliseconds in a loop of them); gives how long until something may be
  // due next (-1: nothing is).
  int Work() {
    // Timed by the clock, not by the naps: on a busy machine each nap runs long.
    const int64_t now = MonotonicMs();
    int64_t wait = -1;
    auto waitFor = [&wait](int64_t ms) { wait = wait < 0 ? ms : std::min(wait, ms); };
    bool look = false, due = false;
    for (int i = 0; i < count; ++i) {
      due = due || HangUpDue(kept[i], now);
      look = look || HungUp(kept[i]);
    }
    for (int i = 0; i < count; ++i) {
      // One look serves every ended session: those not due yet are hung up with the rest.
      if (due && !HungUp(kept[i]) && kept[i].hangUpAtMs >= 0) kept[i].hangUpAtMs = now;
      if (!due && !HungUp(kept[i]) && kept[i].hangUpAtMs >= 0) {
        waitFor(kept[i].hangUpAtMs - now);
      }
    }
    if (!look && !due) return static_cast<int>(wait);
    int left[MostSessions] = {};  // processes found of each session
    EachProcess([&](pid_t pid, pid_t sid) {
      int i = Find(sid);
      if (i < 0) return;
      const Kept& k = kept[i];
      if (HangUpDue(k, now)) {
        // As a terminal that closes hangs up every process group of its session.
        kill(pid, SIGHUP);
        kill(pid, SIGCONT);
      } else if (HungUp(k) && now >= k.killAtMs) {
        kill(pid, SIGKILL);
      } else if (!HungUp(k)) {
        return;  // running, or its hang-up is not due yet
      }
      ++left[i];
    });
    for (int i = count - 1; i >= 0; --i) {
      Kept& k = kept[i];
      const bool hangingUp = HangUpDue(k, now);
      if (!hangingUp && !HungUp(k)) continue;
      if (left[i] == 0) {
        Remove(i);  // the last one moves here, and was dealt with already
      } else if (hangingUp) {
        k.killAtMs = now + GraceMs;
        waitFor(50);
      } else if (now >= k.killAtMs) {
        // Again while anything is left, for what was forked meanwhile.
        if (++k.kills >= 20) {
          Remove(i);
        } else {
          waitFor(10);
        }
      } else {
        waitFor(std::min<int64_t>(50, k.killAtMs - now));
      }
    }
    return static_cast<int>(wait);
  }
};

// The keeper's life: records in, sessions ended, until the pipe ends and nothing is left.
[[noreturn]] void KeepSessions(int keep) {
  KeptTable table;
  bool open = true;
  alignas(KeeperRecord) char buf[64 * sizeof(KeeperRecord)];
  size_t held = 0;  // bytes of a record not yet whole (a pipe gives whole writes)
  for (;;) {
    int timeout = table.Work();
    if (!open) {
      if (table.count == 0) _exit(0);
      SleepMs(timeout < 0 ? 50 : std::max(timeout, 1));
      continue;
    }
    pollfd p{keep, POLLIN, 0};
    if (poll(&p, 1, timeout) <= 0) continue;
    ssize_t got = read(keep, buf + held, sizeof buf - held);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      got = 0;
    }
    if (got == 0) {
      // The shell is gone: every session it had ends as its terminal would, now.
      open = false;
      for (int i = 0; i < table.count; ++i) {
        if (table.kept[i].killAtMs < 0) table.kept[i].hangUpAtMs = 0;
      }
      continue;
    }
    held += static_cast<size_t>(got);
    size_t used = 0;
    for (; held - used >= sizeof(KeeperRecord); used += sizeof(KeeperRecord)) {
      KeeperRecord r;
      std::memcpy(&r, buf + used, sizeof r);
      if (r.sid <= 1) continue;
      int i = table.Find(r.sid);
      if (i < 0 && (r.kind == KeeperStarted || r.kind == KeeperEnded) && table.MakeRoom()) {
        // An end of a session it never heard of (its keeper was replaced) counts as well.
        i = table.count++;
        table.kept[i] = Kept{r.sid, -1, -1, 0};
      }
      if (i >= 0 && r.kind == KeeperEnded && table.kept[i].hangUpAtMs < 0) {
        // Hung up a moment later, when the shell has shown its prompt: the scan of every
        // process this takes does not compete with it, and what is left of the program
        // cannot tell.
        table.kept[i].hangUpAtMs = MonotonicMs() + HangUpDelayMs;
      }
    }
    std::memmove(buf, buf + used, held - used);
    held -= used;
  }
}

// Makes the keeper; gives the pipe's write end (close-on-exec, non-blocking), -1 when
// there can be none.
int StartKeeper() {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  // A keeper that stops reading must never hold up a start or the shell: writes that
  // would wait fail instead.
  fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
  // The keeper's dispositions: at the default, except what would end or stop it as one
  // of ours ends, which it must outlive. Read here, where the C library may be used.
  struct sigaction current[NSIG];
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigaction(sig, nullptr, &current[sig]) != 0) current[sig].sa_handler = SIG_DFL;
  }
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &old);
  pid_t middle = fork();
  if (middle == 0) {
    if (_Fork() != 0) _exit(0);  // the keeper goes on as init's child
    int keep = pipeFds[0];
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig == SIGKILL || sig == SIGSTOP) continue;
      bool ignore = sig == SIGHUP || sig == SIGINT || sig == SIGTERM || sig == SIGQUIT ||
                    sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU || sig == SIGPIPE;
      if (!ignore && current[sig].sa_handler == SIG_DFL) continue;  // at its default already
      struct sigaction act {};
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
    KeepSessions(keep);
  }
  int forkError = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  close(pipeFds[0]);
  if (middle < 0) {
    close(pipeFds[1]);
    errno = forkError;
    return -1;
  }
  while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  return pipeFds[1];
}

std::mutex gKeeperLock;
int gKeeperFd = -1;

// Writes one record without SIGPIPE (which would end the shell) when the keeper is gone.
bool WriteRecord(int fd, const KeeperRecord& r) {
  sigset_t pipeSet, old, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  ssize_t n;
  do {
    n = write(fd, &r, sizeof r);
  } while (n < 0 && errno == EINTR);
  const int error = errno;
  if (n < 0 && error == EPIPE && !wasPending) {
    struct timespec zero {};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return n == static_cast<ssize_t>(sizeof r);
}

}  // namespace

int SignalSession(pid_t sid, int sig, int second) {
  if (sid <= 1) return 0;
  int count = 0;
  EachProcess([&](pid_t pid, pid_t of) {
    if (of != sid) return;
    ++count;
    kill(pid, sig);
    if (second != 0) kill(pid, second);
  });
  return count;
}

int SessionKeeperFd() {
  std::lock_guard<std::mutex> lock(gKeeperLock);
  if (gKeeperFd < 0) gKeeperFd = StartKeeper();
  return gKeeperFd;
}

void PrepareSessionKeeper() {
  SessionKeeperFd();
}

int ReplaceSessionKeeper(int staleFd) {
  std::lock_guard<std::mutex> lock(gKeeperLock);
  if (gKeeperFd == staleFd || gKeeperFd < 0) {
    if (gKeeperFd >= 0) close(gKeeperFd);
    gKeeperFd = StartKeeper();
  }
  return gKeeperFd;
}

bool TellSessionEnded(pid_t sid) {
  int fd;
  {
    std::lock_guard<std::mutex> lock(gKeeperLock);
    fd = gKeeperFd;
  }
  if (fd < 0) return false;
  if (WriteRecord(fd, KeeperRecord{KeeperEnded, static_cast<int32_t>(sid)})) return true;
  // Gone or not reading: the next start makes a fresh keeper, and this session is ended
  // by the caller.
  if (errno == EPIPE || errno == EAGAIN) {
    std::lock_guard<std::mutex> lock(gKeeperLock);
    if (gKeeperFd == fd) {
      close(gKeeperFd);
      gKeeperFd = -1;
    }
  }
  return false;
}

}  // namespace kova::host
