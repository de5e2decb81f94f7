// A started program in the terminal: it has the terminal live while it runs (its bytes
// passed through as they come, keys passed in raw but pastes as its modes say, size
// changes forwarded to its pty) and the shell's screen comes back when it ends. Its bytes
// reach the terminal through a writer thread of their own, so the program is read while
// the terminal is still drawing what came before.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "base/charset.h"
#include "base/monotonic_clock.h"
#include "programs/program_run.h"
#include "window/terminal/alt_screen_filter.h"
#include "window/terminal/pass_through_writer.h"
#include "window/terminal/paste_unwrapper.h"
#include "window/terminal/terminal_back_end.h"

namespace kova::host {
namespace {

constexpr size_t MostPendingOutput = 1 << 20;  // past this the program's output waits in its pty
// The most a round of filtering adds to what it was given (a switch played).
constexpr size_t FilteredRoom = 256 * 1024;
constexpr int64_t HandOverDelayUs = 30000;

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
  PassThroughWriter writer;
  auto handOver = [&] {
    if (handedOver) return;
    handedOver = true;
    menuOpen_ = false;
    drag_.active = false;
    suspended_ = true;  // no frames while the program has the terminal
    session_.HandOver();
    // Without a writer (no memory or thread for it) the output is written as it comes,
    // waiting for the terminal.
    writer.Start(session_.OutputFd(), TerminalSession::StillHeld);
  };
  int64_t handOverBy = MonotonicUs() + HandOverDelayUs;
  // With an alternate screen the program runs on it, and its own switches are played
  // there; without one it has the main screen as KOVA had, switches and all.
  bool filterSwitches = !caps_.enterScreen.empty();
  AltScreenFilter switches;
  std::string filtered;
  filtered.reserve(FilteredRoom);
  auto toTerminal = [&](const char* bytes, size_t size) {
    if (writer.Started() && !writer.Append(bytes, size)) writer.Finish();  // it has gone
    if (!writer.Started()) session_.Write(bytes, size);
  };
  run.SetPassThrough([&](const char* bytes, size_t size) {
    handOver();
    // Text with no escape in it holds no switch: it goes on as it is, uncopied.
    if (filterSwitches && (switches.Holding() || std::memchr(bytes, 0x1b, size) != nullptr)) {
      filtered.clear();
      switches.Feed(bytes, size, filtered, [&](const AltScreenFilter::Switch& s, std::string& out) {
        WriteSwitch(run, s, out);
      });
      toTerminal(filtered.data(), filtered.size());
      return;
    }
    toTerminal(bytes, size);
  });
  // A paste comes bracketed whenever the terminal's bracketed paste is on: KOVA's own
  // (until the terminal has taken the hand-over) or the program's. It is sent on as the
  // program's modes say, so the program sees markers only if it asked for them.
  PasteUnwrapper pastes;
  auto sendKeys = [&](std::string_view keys) { run.SendKeys(keys.data(), keys.size()); };
  auto sendPaste = [&](std::string_view text) { run.SendPaste(text); };
  bool closeAfter = false;
  bool fromSignal = false;
  while (!run.Ended()) {
    pollfd fds[3];
    int count = 0, in = -1, sig = -1, room = -1;
    if (!inputEnded_) {
      in = count;
      fds[count++] = pollfd{session_.InputFd(), POLLIN, 0};
    }
    if (session_.SignalFd() >= 0) {
      sig = count;
      fds[count++] = pollfd{session_.SignalFd(), POLLIN, 0};
    }
    // A terminal behind the program leaves its output waiting in the pty, not in our
    // memory; the writer says when it has caught up.
    bool takeOutput = writer.Pending() < MostPendingOutput;
    int timeoutMs = -1;
    if (!takeOutput) {
      writer.WantRoomBelow(MostPendingOutput / 2);
      if (writer.RoomFd() >= 0) {
        room = count;
        fds[count++] = pollfd{writer.RoomFd(), POLLIN, 0};
      } else {
        timeoutMs = 1;
      }
    }
    if (!handedOver) {
      timeoutMs = static_cast<int>(std::max<int64_t>(0, handOverBy - MonotonicUs()) / 1000);
    }
    run.Wait(fds, count, timeoutMs, takeOutput);
    // What this round read goes now, however little: an echoed key shows at once.
    writer.Flush();
    if (room >= 0 && (fds[room].revents & POLLIN)) writer.TakeRoomSignal();
    if (!handedOver && !run.Ended() && MonotonicUs() >= handOverBy) handOver();
    if (in >= 0 && (fds[in].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[4096];
      ssize_t n = read(session_.InputFd(), buf, sizeof buf);
      if (n > 0) {
        handOver();  // before the program's answer to the key shows
        pastes.Feed(buf, static_cast<size_t>(n), sendKeys, sendPaste);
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
  if (!held.empty()) toTerminal(held.data(), held.size());
  writer.Finish();  // everything written before the shell's screen comes back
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
