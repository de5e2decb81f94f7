// Terminal modes and signals. Signal handlers can reach only static storage, so the
// little they need (the saved modes, the restoring bytes, the self-pipe) lives in one
// static record; everything else stays in the session object.
#include "window/terminal/terminal_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "window/window_back_end.h"

namespace kova::host {
namespace {

// The sequences that restore the terminal, kept where a signal handler can reach them.
constexpr size_t MostLeaveBytes = 512;

// What the signal handlers may touch.
struct SignalShared {
  volatile sig_atomic_t active = 0;  // the display modes are on
  std::atomic<int> givenBack{0};     // a signal handler gave the terminal back (read by a thread)
  int pipeWrite = -1;
  int inFd = -1;
  int outFd = -1;
  bool haveSaved = false;
  struct termios saved {};
  char leave[MostLeaveBytes];
  size_t leaveSize = 0;
};
SignalShared gShared;
bool gHandlersInstalled = false;
bool gAtExitRegistered = false;

// Puts the terminal back; async-signal-safe.
void RestoreFromSignal() {
  if (!gShared.active) return;
  gShared.active = 0;
  gShared.givenBack = 1;
  ssize_t ignored = write(gShared.outFd, gShared.leave, gShared.leaveSize);
  (void)ignored;
  if (gShared.haveSaved) tcsetattr(gShared.inFd, TCSANOW, &gShared.saved);
}

void Notify(char what) {
  if (gShared.pipeWrite < 0) return;
  int saved = errno;
  ssize_t ignored = write(gShared.pipeWrite, &what, 1);
  (void)ignored;
  errno = saved;
}

void OnNotifySignal(int sig) {
  switch (sig) {
    case SIGWINCH:
      Notify('W');
      break;
    case SIGCONT:
      Notify('C');
      break;
    default:
      Notify('T');
      break;
  }
}

// A fatal signal: the terminal first, then the signal's own default action.
void OnFatalSignal(int sig) {
  int saved = errno;
  RestoreFromSignal();
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved;
}

// Ctrl+C and Ctrl+\ arrive as keys in raw mode; these come from kill, or while a program
// has the terminal, when they are the program's business and not ours.
void OnInterruptSignal(int sig) {
  if (!gShared.active) return;
  OnFatalSignal(sig);
}

// A stop request: give the terminal back while stopped, take it again on continuing.
void OnStopSignal(int) {
  int saved = errno;
  bool wasActive = gShared.active != 0;
  RestoreFromSignal();
  raise(SIGSTOP);
  if (wasActive) Notify('C');
  errno = saved;
}

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

void RestoreAtExit() {
  RestoreFromSignal();
}

}  // namespace

// The display modes the terminal has, in the order they go on: the title kept, the
// alternate screen, no auto-wrap (the last column must not scroll), the cursor hidden,
// bracketed paste, button-event mouse tracking, focus reports, and a clear screen.
TerminalSession::TerminalSession(int inFd, int outFd, const TerminalCaps& caps)
    : inFd_(inFd), outFd_(outFd) {
  isTerminal_ = isatty(inFd_) == 1;
  std::string mouseOn, mouseOff;
  if (caps.mouse != MouseForm::None) {
    mouseOn = "\x1b[?1000h\x1b[?1002h";
    mouseOff = "\x1b[?1002l\x1b[?1000l";
    if (caps.mouse == MouseForm::Sgr) {
      mouseOn += "\x1b[?1006h";
      mouseOff = "\x1b[?1006l" + mouseOff;
    }
  }
  std::string focusOn = caps.focusReports ? "\x1b[?1004h" : "";
  std::string focusOff = caps.focusReports ? "\x1b[?1004l" : "";
  modes_ = caps.wrapOff + caps.hideCursor + caps.pasteOn + mouseOn + focusOn;
  enter_ = (caps.titleStack ? "\x1b[22;0t" : "") + caps.enterScreen + modes_ +
           caps.resetAttributes + caps.clearScreen;
  // Without an alternate screen the shell's picture is cleared away on leaving.
  leave_ = caps.resetAttributes + mouseOff + focusOff + caps.pasteOff + caps.wrapOn +
           caps.showCursor + (caps.leaveScreen.empty() ? caps.clearScreen : caps.leaveScreen) +
           (caps.titleStack ? "\x1b[23;0t" : "");
  // A started program gets the screen KOVA's window was on, cleared, so the user's main
  // screen keeps what was there before KOVA started.
  handOver_ = caps.resetAttributes + mouseOff + focusOff + caps.pasteOff + caps.wrapOn +
              caps.showCursor + caps.clearScreen + (caps.titleStack ? "\x1b[23;0t" : "");
  if (gHandlersInstalled) return;  // one session per process owns the signals
  gShared.leaveSize = std::min(leave_.size(), sizeof gShared.leave);
  std::memcpy(gShared.leave, leave_.data(), gShared.leaveSize);
  owner_ = true;
  gHandlersInstalled = true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    pipeRead_ = fds[0];
    gShared.pipeWrite = fds[1];
  }
  gShared.inFd = inFd_;
  gShared.outFd = outFd_;
  if (isTerminal_ && tcgetattr(inFd_, &gShared.saved) == 0) gShared.haveSaved = true;
  Install(SIGWINCH, OnNotifySignal, SA_RESTART);
  Install(SIGTERM, OnNotifySignal, SA_RESTART);
  Install(SIGHUP, OnNotifySignal, SA_RESTART);
  Install(SIGCONT, OnNotifySignal, SA_RESTART);
  Install(SIGTSTP, OnStopSignal, SA_RESTART);
  Install(SIGINT, OnInterruptSignal, SA_RESTART);
  Install(SIGQUIT, OnInterruptSignal, SA_RESTART);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    Install(sig, OnFatalSignal, SA_RESETHAND | SA_NODEFER);
  }
  if (!gAtExitRegistered) {
    gAtExitRegistered = true;
    std::atexit(RestoreAtExit);
  }
}

TerminalSession::~TerminalSession() {
  LeaveDisplay();
  if (!owner_) return;
  for (int sig : {SIGWINCH, SIGTERM, SIGHUP, SIGCONT, SIGTSTP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS,
                  SIGFPE, SIGILL, SIGABRT}) {
    signal(sig, SIG_DFL);
  }
  int w = gShared.pipeWrite;
  gShared.pipeWrite = -1;
  if (w >= 0) close(w);
  if (pipeRead_ >= 0) close(pipeRead_);
  gHandlersInstalled = false;
}

void TerminalSession::ApplyRawMode(bool saveFirst) {
  if (!gShared.haveSaved) return;
  // Keep the modes the user has now (a program may have changed them) to put back later.
  struct termios now {};
  if (saveFirst && tcgetattr(inFd_, &now) == 0) gShared.saved = now;
  struct termios raw = gShared.saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(inFd_, TCSANOW, &raw);
}

void TerminalSession::EnterDisplay() {
  if (active_ || !owner_) return;
  ApplyRawMode(true);
  active_ = true;
  gShared.active = 1;
  gShared.givenBack = 0;
  outputBroken_ = false;
  Write(enter_);
}

void TerminalSession::Reenter() {
  if (!active_ || !owner_) return;
  if (!gShared.active) {
    // The stop handler gave the terminal back; take it as on entering.
    active_ = false;
    EnterDisplay();
    return;
  }
  ApplyRawMode(false);  // stopped from outside: whoever had the terminal may have reset it
  Write(modes_);
}

void TerminalSession::HandOver() {
  if (!active_) return;
  Write(handOver_);
}

void TerminalSession::TakeBack() {
  if (!active_) return;
  gShared.active = 1;
  gShared.givenBack = 0;
  ApplyRawMode(false);
  Write(enter_);
}

void TerminalSession::AfterStop() {
  if (!active_ || !owner_) return;
  gShared.active = 1;  // the stop handler put the terminal back
  gShared.givenBack = 0;
  ApplyRawMode(false);
}

void TerminalSession::LeaveDisplay() {
  if (!active_) return;
  active_ = false;
  if (!gShared.active) return;  // a signal handler put the terminal back already
  gShared.active = 0;
  Write(leave_);
  if (gShared.haveSaved) tcsetattr(inFd_, TCSADRAIN, &gShared.saved);
}

void TerminalSession::QuerySize(int& cols, int& rows) const {
  struct winsize ws {};
  cols = 80;
  rows = 24;
  if (ioctl(outFd_, TIOCGWINSZ, &ws) == 0 || ioctl(inFd_, TIOCGWINSZ, &ws) == 0) {
    if (ws.ws_col > 0 && ws.ws_row > 0) {
      cols = std::min<int>(ws.ws_col, MostDisplayColumns);
      rows = std::min<int>(ws.ws_row, MostDisplayRows);
    }
  }
}

void TerminalSession::Write(const char* bytes, size_t size) {
  const char* p = bytes;
  size_t left = size;
  while (left > 0 && !outputBroken_) {
    ssize_t n = write(outFd_, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      usleep(1000);  // someone made the terminal non-blocking; wait for room
    } else {
      outputBroken_ = true;  // hung up: the frames have nowhere to go
    }
  }
}

bool TerminalSession::StillHeld() {
  return gShared.givenBack == 0;
}

SignalReport TerminalSession::TakeSignals() {
  SignalReport report;
  if (pipeRead_ < 0) return report;
  char buf[64];
  for (;;) {
    ssize_t n = read(pipeRead_, buf, sizeof buf);
    if (n <= 0) break;  // drained (the pipe is non-blocking)
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == 'W') report.resized = true;
      if (buf[i] == 'T') report.terminate = true;
      if (buf[i] == 'C') report.continued = true;
    }
  }
  return report;
}

}  // namespace kova::host
