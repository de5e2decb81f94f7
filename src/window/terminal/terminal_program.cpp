// A started program in the terminal: it has the terminal live while it runs (its bytes
// passed through as they come, keys passed in raw, size changes forwarded to its pty) and
// the shell's screen comes back when it ends. Its bytes reach the terminal through a
// description of the terminal of our own that does not block, so libvterm reads the next
// piece while the terminal is still drawing the last one.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "base/charset.h"
#include "base/monotonic_clock.h"
#include "programs/program_run.h"
#include "window/terminal/alt_screen_filter.h"
#include "window/terminal/terminal_back_end.h"

namespace kova::host {
namespace {

constexpr size_t MostPendingOutput = 1 << 20;  // past this the program's output waits in its pty
constexpr size_t WriteChunk = 64 * 1024;
constexpr size_t PassThroughHelping = 16 * 1024;
constexpr int64_t HandOverDelayUs = 30000;

// The terminal on fd opened again, non-blocking: the flag is the open description's, so
// the shared one (which the user's shell also has) is never changed. -1 when fd is no
// terminal or cannot be opened again.
int OpenOwnDescription(int fd) {
  char name[256];
  struct stat was {
  }, now{};
  if (isatty(fd) != 1 || ttyname_r(fd, name, sizeof name) != 0 || fstat(fd, &was) != 0) {
    return -1;
  }
  int own = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return -1;
  if (fstat(own, &now) != 0 || now.st_rdev != was.st_rdev) {
    close(own);
    return -1;
  }
  return own;
}

// Output on its way to the terminal.
struct PendingOutput {
  std::string bytes;
  size_t sent = 0;

  size_t Left() const { return bytes.size() - sent; }
  // Writes what the terminal takes now; false when the terminal is gone.
  bool WriteSome(int fd) {
    while (Left() > 0) {
      ssize_t n = write(fd, bytes.data() + sent, std::min(Left(), WriteChunk));
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        if (n < 0 && errno == EAGAIN) break;
        bytes.clear();
        sent = 0;
        return false;
      }
    }
    if (sent == bytes.size()) {
      bytes.clear();
      sent = 0;
    } else if (sent >= MostPendingOutput) {
      bytes.erase(0, sent);
      sent = 0;
    }
    return true;
  }
  // Writes all of it, waiting for the terminal.
  void WriteAll(int fd) {
    while (Left() > 0) {
      if (!WriteSome(fd)) return;
      if (Left() == 0) return;
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 1000);
    }
  }
};

// What stands for a program's switch of screens, on the one screen it has: on, a cleared
// screen (the cursor saved first for 1049); back, its main screen drawn again from
// libvterm's copy (text only, its colours dropped), as a terminal brings it back, and the
// cursor restored (1049) or left where it was.
constexpr std::string_view SaveCursor =
                               "\x1b"
                               "7",
                           RestoreCursor =
                               "\x1b"
                               "8";

void WriteSwitch(ProgramRun& run, const AltScreenFilter::Switch& s, std::string& out) {
  if (s.on) {
    if (s.saveCursor) out += SaveCursor;
    out += "\x1b[2J";
    return;
  }
  // libvterm has read all output before this read, and the main screen does not change
  // while the alternate one is shown: its copy is the screen to bring back.
  const ProgramScreen& screen = run.Screen();
  if (!s.saveCursor) out += SaveCursor;  // where the cursor was on the alternate screen
  out += "\x1b[m\x1b[2J";
  for (int r = 0; r < screen.Rows(); ++r) {
    int end = screen.Cols();
    auto blank = [&](int c) {
      char32_t ch = screen.MainCellAt(c, r).ch;
      return ch == U' ' || ch == 0;
    };
    while (end > 0 && blank(end - 1)) --end;
    if (end == 0) continue;
    out += "\x1b[" + std::to_string(r + 1) + "H";
    for (int c = 0; c < end; ++c) {
      char32_t ch = screen.MainCellAt(c, r).ch;
      if (ch == 0) continue;  // the right half of a wide character
      AppendUtf8(out, ch < 0x20 ? U' ' : ch);
    }
  }
  out += RestoreCursor;
}

}  // namespace

void TerminalBackEnd::RunForeground(ProgramRun& run) {
  // The terminal is handed over when the program first writes, a key is typed or a
  // moment has gone by: a program that ends at once and silently (true, mkdir) never
  // makes the screen flicker.
  bool handedOver = false;
  int own = -1;
  auto handOver = [&] {
    if (handedOver) return;
    handedOver = true;
    menuOpen_ = false;
    drag_.active = false;
    suspended_ = true;  // no frames while the program has the terminal
    session_.HandOver();
    own = OpenOwnDescription(session_.OutputFd());
  };
  int64_t handOverBy = MonotonicUs() + HandOverDelayUs;
  PendingOutput pending;
  bool readSinceWrite = false;  // output came in the last round
  // With an alternate screen the program runs on it, and its own switches are played
  // there; without one it has the main screen as KOVA had, switches and all.
  bool filterSwitches = !caps_.enterScreen.empty();
  AltScreenFilter switches;
  std::string filtered;
  run.SetPassThrough([&](const char* rawBytes, size_t rawSize) {
    handOver();
    const char* bytes = rawBytes;
    size_t size = rawSize;
    if (filterSwitches) {
      filtered.clear();
      switches.Feed(
          rawBytes, rawSize, filtered,
          [&](const AltScreenFilter::Switch& s, std::string& out) { WriteSwitch(run, s, out); });
      bytes = filtered.data();
      size = filtered.size();
    }
    if (own < 0) {
      session_.Write(std::string(bytes, size));
      return;
    }
    // On to the terminal in helpings as it is read, so that it never waits while the
    // pty is read, but not in the pty's small pieces: a terminal fed a few hundred bytes
    // at a time spends its time waking up. The rest goes once the program has paused
    // for a moment (a millisecond: an echoed key shows at once to the eye).
    readSinceWrite = true;
    pending.bytes.append(bytes, size);
    if (pending.Left() >= PassThroughHelping && !pending.WriteSome(own)) {
      close(own);
      own = -1;
    }
  });
  bool closeAfter = false;
  bool fromSignal = false;
  while (!run.Ended()) {
    pollfd fds[3];
    int count = 0, in = -1, sig = -1;
    if (!inputEnded_) {
      in = count;
      fds[count++] = pollfd{session_.InputFd(), POLLIN, 0};
    }
    if (session_.SignalFd() >= 0) {
      sig = count;
      fds[count++] = pollfd{session_.SignalFd(), POLLIN, 0};
    }
    // Output held back for a helping is written once the terminal has room and the
    // program paused; while it waits, the wait is short. A whole helping the terminal had
    // no room for goes the moment it has: a terminal left waiting on us would draw less.
    bool holding = own >= 0 && pending.Left() > 0;
    bool helping = holding && pending.Left() >= PassThroughHelping;
    int out = -1;
    if (holding && (helping || !readSinceWrite)) {
      out = count;
      fds[count++] = pollfd{own, POLLOUT, 0};
    }
    int timeoutMs = holding ? 1 : -1;
    if (!handedOver) {
      timeoutMs = static_cast<int>(std::max<int64_t>(0, handOverBy - MonotonicUs()) / 1000);
    }
    readSinceWrite = false;
    run.Wait(fds, count, timeoutMs, pending.Left() < MostPendingOutput);
    bool room = out >= 0 && (fds[out].revents & POLLOUT) != 0;
    if (holding && (!readSinceWrite || (helping && room)) && own >= 0 && !pending.WriteSome(own)) {
      close(own);
      own = -1;
    }
    if (!handedOver && !run.Ended() && MonotonicUs() >= handOverBy) handOver();
    if (in >= 0 && (fds[in].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[4096];
      ssize_t n = read(session_.InputFd(), buf, sizeof buf);
      if (n > 0) {
        handOver();  // before the program's answer to the key shows
        run.SendKeys(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The terminal is gone: the program is hung up as a closed terminal hangs it up.
        inputEnded_ = true;
        closeAfter = true;
        run.HangUp();
      }
    }
    if (sig >= 0 && (fds[sig].revents & POLLIN)) {
      SignalReport report = session_.TakeSignals();
      if (report.continued) session_.AfterStop();
      if (report.resized) {
        int cols = 0, rows = 0;
        session_.QuerySize(cols, rows);
        run.Resize(cols, rows);
        if (!handedOver) HandleResize(false);
      }
      if (report.terminate) {
        closeAfter = fromSignal = true;
        run.HangUp();
      }
    }
  }
  std::string held;
  switches.Flush(held);
  if (!held.empty()) {
    if (own >= 0) {
      pending.bytes += held;
    } else {
      session_.Write(held);
    }
  }
  if (own >= 0) {
    pending.WriteAll(own);
    close(own);
  }
  run.SetPassThrough(nullptr);
  if (handedOver) {
    session_.TakeBack();
    suspended_ = false;
    frame_.Invalidate();
    titleSet_ = false;  // leaving popped our title
    HandleResize(true);
    dirty_ = true;
  }
  if (closeAfter) RequestClose(fromSignal);
}

}  // namespace kova::host
