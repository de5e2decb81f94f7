// The terminal back end: input to messages (keys, scroll-bar mouse, the system menu, focus),
// the picture composed with scroll bars and overlays and sent as a diff at most about 60
// times a second while output streams, the help pager and the message box as modal loops.
#include "window/terminal/terminal_back_end.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "base/ascii.h"
#include "base/charset.h"
#include "window/pacing_clock.h"
#include "window/terminal/scroll_bar.h"

namespace kova::host {
namespace {

constexpr int64_t FrameIntervalUs = 15000;  // about 60 frames a second at most
constexpr int64_t PollIntervalUs = 1000;    // input is looked at this often while busy
constexpr int EscapeWaitMs = 25;            // a lone ESC this old is the Esc key
constexpr int WheelLines = 3;

constexpr COLORREF BarFg = RGB(192, 192, 192);
constexpr COLORREF BarBg = RGB(0, 0, 0);
constexpr COLORREF ArrowFg = RGB(255, 255, 255);
constexpr COLORREF MenuFg = RGB(0, 0, 0);
constexpr COLORREF MenuBg = RGB(192, 192, 192);
constexpr COLORREF MenuGrey = RGB(128, 128, 128);
constexpr COLORREF MenuSelectFg = RGB(255, 255, 255);
constexpr COLORREF MenuSelectBg = RGB(0, 0, 128);

constexpr int MenuWidth = 9;  // "│ Close │"
constexpr int MenuHeight = 3;
constexpr char CloseBox[] = "[X]";
constexpr int CloseBoxWidth = 3;
constexpr int UnboundedScreen = 100000;  // the display size while the window's own is asked

bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == 0) continue;
    std::string v(value);
    for (char& c : v) c = LowerAscii(c);
    return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
  }
  return false;
}

bool TerminalHasTrueColour() {
  const char* value = std::getenv("COLORTERM");
  if (value == nullptr) return false;
  return std::strcmp(value, "truecolor") == 0 || std::strcmp(value, "24bit") == 0;
}

// The caps of TERM, or the defaults when they cannot be had (the caller checked before).
TerminalCaps CapsOrDefault() {
  TerminalCaps caps;
  std::string reason;
  if (!TerminalBackEnd::LoadCaps(caps, reason)) caps = TerminalCaps{};
  return caps;
}

}  // namespace

TerminalBackEnd::TerminalBackEnd(WindowSystem& windows)
    : TerminalBackEnd(windows, STDIN_FILENO, STDOUT_FILENO) {}

bool TerminalBackEnd::LoadCaps(TerminalCaps& caps, std::string& reason) {
  // Start-up asks whether the terminal will do and then builds the back end: terminfo is
  // read once for both, and again only when TERM or COLORTERM has changed.
  struct Loaded {
    std::string term;
    bool trueColour = false;
    bool ok = false;
    TerminalCaps caps;
    std::string reason;
  };
  static std::optional<Loaded> last;
  const char* env = std::getenv("TERM");
  std::string term = env == nullptr ? "" : env;
  bool trueColour = TerminalHasTrueColour();
  if (!last || last->term != term || last->trueColour != trueColour) {
    Loaded loaded{term, trueColour, false, {}, {}};
    loaded.ok = LoadTerminalCaps(term, trueColour, loaded.caps, loaded.reason);
    last = std::move(loaded);
  }
  caps = last->caps;
  reason = last->reason;
  return last->ok;
}

std::string TerminalBackEnd::CannotRunHere() {
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) {
    return "standard input and output must be a terminal";
  }
  TerminalCaps caps;
  std::string reason;
  if (!LoadCaps(caps, reason)) return reason;
  return "";
}

TerminalBackEnd::TerminalBackEnd(WindowSystem& windows, int inFd, int outFd)
    : WindowBackEnd(windows), caps_(CapsOrDefault()), session_(inFd, outFd, caps_) {
  unicode_ = LocaleIsUtf8();
  frame_.SetCaps(caps_);
  for (int b = 0; b < 256; ++b) {
    char32_t cp = Cp1252ToUnicode(static_cast<uint8_t>(b));
    if (b < 0x20 || b == 0x7F) cp = U' ';  // a control code in a cell must not reach the tty
    if (cp == 0) cp = 0xFFFD;
    glyphs_[b] = cp;
  }
  session_.EnterDisplay();
  HandleResize(true);
  // Terminals report focus changes only; the terminal we start in has the focus.
  Windows().SetFocus(true);
}

TerminalBackEnd::~TerminalBackEnd() {
  session_.LeaveDisplay();
}

// ---- Size, signals and the ways to end ----

// The layout follows the terminal's size and, once the window exists, its size limits:
// the widest client it can use (the screen's width) and its smallest.
void TerminalBackEnd::HandleResize(bool force) {
  int cols = 0, rows = 0;
  session_.QuerySize(cols, rows);
  bool windowNew = !limitsKnown_ && Windows().WindowAlive();
  if (!force && !windowNew && cols == cols_ && rows == rows_) return;
  cols_ = cols;
  rows_ = rows;
  frame_.Resize(cols_, rows_);
  composeAll_ = true;  // the frame's cells start blank
  drag_.active = false;
  pager_.Layout(cols_, rows_);
  int widest = 0, minCols = 0, minRows = 0;
  if (Windows().WindowAlive()) {
    limitsKnown_ = true;
    measuring_ = true;  // the screen's width bounds the widest window, not the terminal's
    MINMAXINFO info = Windows().QuerySizeLimits();
    measuring_ = false;
    // Less the bars' cells, as the size formulas add them.
    widest = info.ptMaxTrackSize.x - SystemMetric(SM_CXVSCROLL);
    minCols = info.ptMinTrackSize.x - SystemMetric(SM_CXVSCROLL);
    minRows = info.ptMinTrackSize.y - SystemMetric(SM_CYHSCROLL);
  }
  layout_ = LayOutTerminal(cols_, rows_, widest, minCols, minRows);
  Windows().ResizeClient(layout_.clientCols, layout_.clientRows);
  dirty_ = true;
}

void TerminalBackEnd::HandleSignals() {
  SignalReport report = session_.TakeSignals();
  if (report.continued && !suspended_) {
    session_.Reenter();
    frame_.Invalidate();
    titleSet_ = false;
    HandleResize(true);
  }
  if (report.resized && !suspended_) HandleResize(false);
  if (report.terminate) RequestClose(true);
}

// SIGTERM, SIGHUP and the end of input count as choosing Close. When Close cannot be
// chosen (disabled, or no window yet) the program still ends, with the terminal restored;
// so does a second signal when the first one's Close did not end it.
void TerminalBackEnd::RequestClose(bool fromSignal) {
  leaveModal_ = true;
  int status = fromSignal ? 128 + SIGTERM : 0;
  if (!Windows().WindowAlive() || !Windows().CloseEnabled()) ForceEnd(status);
  if (closePosted_) {
    if (fromSignal) ForceEnd(status);
    return;
  }
  closePosted_ = true;
  Windows().PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void TerminalBackEnd::ForceEnd(int status) {
  session_.LeaveDisplay();
  // _exit: the end hooks would run a message loop on a terminal that is gone.
  _exit(status);
}

// ---- Input ----

void TerminalBackEnd::ReadStdin() {
  char buf[4096];
  ssize_t n = read(session_.InputFd(), buf, sizeof buf);
  if (n > 0) {
    decoder_.FeedRead(buf, static_cast<size_t>(n), n == static_cast<ssize_t>(sizeof buf), events_);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    inputEnded_ = true;
    decoder_.Flush(events_);
    RequestClose(false);
  }
}

void TerminalBackEnd::WaitForInput(int timeoutMs) {
  struct pollfd fds[2];
  int count = 0;
  bool readInput = !inputEnded_ && !suspended_;
  if (readInput) fds[count++] = pollfd{session_.InputFd(), POLLIN, 0};
  int signalAt = -1;
  if (session_.SignalFd() >= 0) {
    signalAt = count;
    fds[count++] = pollfd{session_.SignalFd(), POLLIN, 0};
  }
  if (count == 0) {
    if (timeoutMs != 0) usleep(20000);
    return;
  }
  int ready = poll(fds, static_cast<nfds_t>(count), timeoutMs);
  if (ready <= 0) return;
  // A size change that came with the keys is handled before them, or their echo would
  // land in the old layout, below what the new one shows. Its signal may not have reached
  // the pipe yet when the keys did, so the size itself is looked at too. The pipe is read
  // only when it has something: a key's echo waits for no empty read. A signal reported
  // after this poll leaves the pipe readable for the next one.
  if (signalAt >= 0 && fds[signalAt].revents != 0) HandleSignals();
  if (!suspended_) HandleResize(false);
  if (readInput && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) ReadStdin();
  // The rest of an escape sequence comes at once; a lone ESC waits no longer than this.
  while (decoder_.Pending() && !inputEnded_) {
    struct pollfd more {
      session_.InputFd(), POLLIN, 0
    };
    if (poll(&more, 1, EscapeWaitMs) > 0) {
      ReadStdin();
    } else {
      decoder_.Flush(events_);
    }
  }
}

void TerminalBackEnd::PumpInput(bool block) {
  int64_t now = PacingNowUs();
  if (!limitsKnown_ && !suspended_) HandleResize(false);  // the window has come since
  // While a paste is being handed over the shell is as busy as while output streams.
  bool busy = !block;
  if (block && FeedPaste()) {
    busy = true;
    lastPollUs_ = now;
  } else if (block) {
    burstKeys_ = 0;  // the shell waits for a key: its queue is empty
    Present();
    Windows().RunIdleTask();
    // Input that can never come again: the shell would wait for ever.
    if (inputEnded_ && closePosted_) ForceEnd(0);
    WaitForInput(suspended_ ? 50 : -1);
    now = PacingNowUs();
    lastPollUs_ = now;  // everything waiting was just read: no need to look again at once
  } else if (now - lastPollUs_ >= PollIntervalUs) {
    lastPollUs_ = now;
    WaitForInput(0);
  }
  PostShellEvents();
  // While the shell is busy, a changed picture waits up to one frame interval: a key's
  // echo then reaches the terminal in one frame with the caret, when the shell waits
  // again, and streaming output still shows about 60 frames a second.
  if (busy && dirty_) {
    if (dirtySinceUs_ == 0) dirtySinceUs_ = now;
    if (now - dirtySinceUs_ >= FrameIntervalUs && now - lastPresentUs_ >= FrameIntervalUs) {
      Present();
    }
  }
}

// The shell waits for a key, so its key queue is empty: the next pasted keys fit. Mouse
// reports and keys that came meanwhile are handled first; typed characters join the
// paste's end, so they come after it as they were typed.
bool TerminalBackEnd::FeedPaste() {
  if (paste_.Empty() || suspended_ || menuOpen_ || !Windows().WindowAlive()) return false;
  WaitForInput(0);
  PostShellEvents();
  for (char c : paste_.TakeKeys()) Windows().PostChar(static_cast<uint8_t>(c), true);
  return true;
}

void TerminalBackEnd::SetReportedFocus(bool focus) {
  if (focus == focusReported_) return;
  focusReported_ = focus;
  Windows().SetFocus(focus);
}

void TerminalBackEnd::PostScroll(int bar, uint32_t code, int pos) {
  Windows().PostMessage(
      bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, code,
      static_cast<intptr_t>(MakeLong(static_cast<uint32_t>(std::max(0, pos)), 0)));
}

// Keys beyond what the shell keeps typed ahead (64 since it last waited with an empty
// queue) that come unbracketed are a paste from a terminal that cannot mark one: the
// shell's queue would keep the first of them and cut a line in two, which would then join
// the next command typed. So the whole lines that fit are kept and the rest of the burst
// (what comes less than BurstGapUs apart) goes, with one beep; a line begun before and
// not ended among the keys kept is erased (Esc) rather than left half. Gives the index of
// the first event of events_ dropped (the end when none is).
size_t TerminalBackEnd::BurstCut(int64_t now) {
  constexpr size_t TypeAhead = 63;       // the shell's 64 keys, one kept for the Esc
  constexpr int64_t BurstGapUs = 10000;  // far quicker than keys typed or repeated
  if (now - burstLastUs_ > BurstGapUs) burstDropping_ = false;
  size_t keys = 0, afterLastEnter = 0;
  bool sawKey = false;
  size_t cut = events_.size();
  for (size_t i = 0; i < events_.size(); ++i) {
    const InputEvent& e = events_[i];
    if (e.kind != InputEvent::Kind::Char && e.kind != InputEvent::Kind::Key) continue;
    sawKey = true;
    if (burstDropping_) {
      burstLastUs_ = now;  // the rest of the burst goes too
      return 0;
    }
    if (burstKeys_ + ++keys > TypeAhead) {
      cut = afterLastEnter;
      break;
    }
    if (e.kind == InputEvent::Kind::Char && e.code == 13) afterLastEnter = i + 1;
  }
  if (sawKey) burstLastUs_ = now;
  // The keys kept are counted, and whether they leave a line open.
  for (size_t i = 0; i < cut; ++i) {
    const InputEvent& e = events_[i];
    if (e.kind != InputEvent::Kind::Char && e.kind != InputEvent::Kind::Key) continue;
    ++burstKeys_;
    burstLineOpen_ = !(e.kind == InputEvent::Kind::Char && e.code == 13);
  }
  if (cut == events_.size()) return cut;
  burstDropping_ = true;
  MessageBeep(0);
  if (burstLineOpen_) {
    Windows().PostChar(27);  // before the keys kept, of which there are none then
    burstLineOpen_ = false;
  }
  return cut;
}

void TerminalBackEnd::PostShellEvents() {
  size_t cut = menuOpen_ ? events_.size() : BurstCut(PacingNowUs());
  for (size_t i = 0; i < events_.size(); ++i) {
    const InputEvent& e = events_[i];
    bool key = e.kind == InputEvent::Kind::Char || e.kind == InputEvent::Kind::Key;
    // Ctrl+C still stops the shell, wherever in the burst it came.
    if (i >= cut && key && !(e.kind == InputEvent::Kind::Char && e.code == 3)) continue;
    switch (e.kind) {
      case InputEvent::Kind::Paste:
        if (paste_.Add(e.text) > 0) MessageBeep(0);
        break;
      case InputEvent::Kind::Unmapped:
        MessageBeep(0);
        break;
      case InputEvent::Kind::FocusIn:
      case InputEvent::Kind::FocusOut:
        SetReportedFocus(e.kind == InputEvent::Kind::FocusIn);
        break;
      case InputEvent::Kind::SystemMenu:
        menuOpen_ = !menuOpen_;
        dirty_ = true;
        break;
      default:
        if (menuOpen_) {
          HandleMenuEvent(e);
        } else if (e.kind == InputEvent::Kind::Char) {
          if (e.code == 3) paste_.Clear();  // Ctrl+C also stops a paste that is still waiting
          if (paste_.Empty()) {
            Windows().PostChar(e.code);
          } else {
            paste_.AddKey(e.code);
          }
        } else if (e.kind == InputEvent::Kind::Key) {
          Windows().PostKey(e.code, e.ctrl, e.shift);
        } else if (e.kind == InputEvent::Kind::Mouse) {
          HandleMouse(e);
        }
        break;
    }
  }
  events_.clear();
}

void TerminalBackEnd::HandleMenuEvent(const InputEvent& e) {
  bool choose = false;
  bool leave = false;
  if (e.kind == InputEvent::Kind::Char) {
    if (e.code == 13 || e.code == 'c' || e.code == 'C') choose = true;
    if (e.code == 27) leave = true;
  } else if (e.kind == InputEvent::Kind::Mouse && e.button == 0 && !e.release && !e.motion) {
    bool onItem = e.y == 1 && e.x >= 1 && e.x < MenuWidth - 1;
    choose = onItem;
    leave = !onItem;
  }
  if (choose) {
    // A greyed Close cannot be chosen; the menu stays until Esc.
    if (!Windows().CloseEnabled()) return;
    Windows().PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    leave = true;
  }
  if (leave) {
    menuOpen_ = false;
    dirty_ = true;
  }
}

void TerminalBackEnd::HandleMouse(const InputEvent& e) {
  if (e.button >= 64) {
    if (e.release) return;
    int bar = e.button >= 66 ? SB_HORZ : SB_VERT;
    uint32_t code = (e.button == 64 || e.button == 66) ? SB_LINEUP : SB_LINEDOWN;
    for (int i = 0; i < WheelLines; ++i) PostScroll(bar, code, Windows().ScrollBar(bar).pos);
    return;
  }
  if (drag_.active) {
    const ScrollBarState& state = Windows().ScrollBar(drag_.bar);
    ScrollBarLayout layout{drag_.bar == SB_VERT ? layout_.shownRows : layout_.shownCols};
    int along = drag_.bar == SB_VERT ? e.y : e.x;
    int cell = std::clamp(along - 1, 0, std::max(0, layout.TrackCells() - 1));
    int pos = PositionAtTrackCell(layout, state, cell);
    if (e.release) {
      drag_.active = false;
      PostScroll(drag_.bar, SB_THUMBPOSITION, drag_.pos);
      PostScroll(drag_.bar, SB_ENDSCROLL, drag_.pos);
      dirty_ = true;
    } else if (cell != drag_.cell) {
      drag_.cell = cell;
      dirty_ = true;
      if (pos != drag_.pos) {
        drag_.pos = pos;
        PostScroll(drag_.bar, SB_THUMBTRACK, pos);
      }
    }
    return;
  }
  if (e.button != 0 || e.release || e.motion) return;
  if (Windows().Inactive() && e.y == rows_ - 1) {
    // The caption row of an inactive window: its close box closes it.
    if (e.x >= cols_ - CloseBoxWidth && Windows().CloseEnabled()) {
      Windows().PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    return;
  }
  int bar = -1, index = 0;
  ScrollBarLayout layout;
  if (layout_.verticalBar && e.x == cols_ - 1 && e.y < layout_.shownRows) {
    bar = SB_VERT;
    index = e.y;
    layout.length = layout_.shownRows;
  } else if (layout_.horizontalBar && e.y == rows_ - 1 && e.x < layout_.shownCols) {
    bar = SB_HORZ;
    index = e.x;
    layout.length = layout_.shownCols;
  }
  if (bar < 0) return;  // the client area and the corner do not answer the mouse
  const ScrollBarState& state = Windows().ScrollBar(bar);
  switch (HitScrollBar(layout, state, index).part) {
    case ScrollBarHit::Part::LineUp:
      PostScroll(bar, SB_LINEUP, state.pos);
      break;
    case ScrollBarHit::Part::LineDown:
      PostScroll(bar, SB_LINEDOWN, state.pos);
      break;
    case ScrollBarHit::Part::PageUp:
      PostScroll(bar, SB_PAGEUP, state.pos);
      break;
    case ScrollBarHit::Part::PageDown:
      PostScroll(bar, SB_PAGEDOWN, state.pos);
      break;
    case ScrollBarHit::Part::Thumb:
      drag_ = Drag{true, bar, ThumbCell(layout, state), state.pos};
      dirty_ = true;
      break;
    case ScrollBarHit::Part::None:
      break;
  }
}

// ---- The display handed to a program ----

void TerminalBackEnd::SuspendDisplay() {
  if (suspended_) return;
  suspended_ = true;
  menuOpen_ = false;
  drag_.active = false;
  session_.LeaveDisplay();
}

void TerminalBackEnd::ResumeDisplay() {
  if (!suspended_) return;
  suspended_ = false;
  session_.EnterDisplay();
  frame_.Invalidate();
  titleSet_ = false;  // leaving popped our title
  HandleSignals();    // a resize while the program ran
  HandleResize(false);
  dirty_ = true;
  Present();
}

// ---- Metrics, beep, help, message box ----

int TerminalBackEnd::SystemMetric(int index) const {
  switch (index) {
    case SM_CXSCREEN:
      return measuring_ ? UnboundedScreen : cols_;
    case SM_CYSCREEN:
      return measuring_ ? UnboundedScreen : rows_;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 1;
    default:
      return 0;
  }
}

void TerminalBackEnd::MessageBeep(unsigned) {
  ++bells_;
  dirty_ = true;
}

void TerminalBackEnd::WinHelp(const std::string& hostFile, unsigned command) {
  if (command != HELP_INDEX) return;
  WinHelpKey(hostFile, std::string());
}

void TerminalBackEnd::WinHelpKey(const std::string& hostFile, const std::string& key) {
  if (suspended_ || !session_.DisplayActive()) return;
  pager_.Layout(cols_, rows_);  // first, so that a topic is found in rows of this size
  pager_.Load(hostFile, key);
  if (!pager_.Loaded()) ++bells_;
  RunModal(Mode::Pager, [this](const InputEvent& e) { return pager_.Handle(e); });
}

void TerminalBackEnd::MessageBox(const std::string& text, const std::string& caption) {
  if (suspended_ || !session_.DisplayActive() || !IsTerminal()) {
    WindowBackEnd::MessageBox(text, caption);
    return;
  }
  boxText_ = text;
  boxCaption_ = caption;
  RunModal(Mode::Box, [](const InputEvent& e) {
    bool key = e.kind == InputEvent::Kind::Char && (e.code == 13 || e.code == 27 || e.code == ' ');
    bool click = e.kind == InputEvent::Kind::Mouse && e.button == 0 && e.release;
    return !key && !click;
  });
}

// A modal loop of its own over the shell's picture: input goes to `handle` (false ends
// the loop) until then, focus reports excepted; the shell's screen comes back afterwards.
void TerminalBackEnd::RunModal(Mode mode, const std::function<bool(const InputEvent&)>& handle) {
  mode_ = mode;
  leaveModal_ = false;
  dirty_ = true;
  bool open = true;
  while (open && !leaveModal_) {
    Present();
    WaitForInput(-1);
    for (const InputEvent& e : events_) {
      if (e.kind == InputEvent::Kind::FocusIn || e.kind == InputEvent::Kind::FocusOut) {
        SetReportedFocus(e.kind == InputEvent::Kind::FocusIn);
      } else if (open && !handle(e)) {
        open = false;
      }
    }
    events_.clear();
    dirty_ = true;
  }
  mode_ = Mode::Shell;
  dirty_ = true;
  Present();
}

// ---- Output ----

void TerminalBackEnd::PutCell(int x, int y, char32_t ch, COLORREF fg, COLORREF bg) {
  if (x < 0 || y < 0 || x >= cols_ || y >= rows_) return;
  frame_.Put(x, y, ScreenCell{ch, fg, bg});
}

void TerminalBackEnd::PutString(int x, int y, const std::string& text, COLORREF fg, COLORREF bg) {
  for (unsigned char c : text) PutCell(x++, y, glyphs_[c], fg, bg);
}

void TerminalBackEnd::PutUnicode(int x, int y, const std::u32string& text, COLORREF fg,
                                 COLORREF bg) {
  for (char32_t c : text) PutCell(x++, y, c, fg, bg);
}

void TerminalBackEnd::DrawBar(int bar) {
  bool vertical = bar == SB_VERT;
  if (!(vertical ? layout_.verticalBar : layout_.horizontalBar)) return;
  ScrollBarLayout layout{vertical ? layout_.shownRows : layout_.shownCols};
  if (layout.length <= 0) return;
  const ScrollBarState& state = Windows().ScrollBar(bar);
  int thumb = (drag_.active && drag_.bar == bar) ? drag_.cell : ThumbCell(layout, state);
  char32_t up = unicode_ ? (vertical ? U'▲' : U'◄') : (vertical ? U'^' : U'<');
  char32_t down = unicode_ ? (vertical ? U'▼' : U'►') : (vertical ? U'v' : U'>');
  char32_t track = unicode_ ? U'░' : U'.';
  char32_t block = unicode_ ? U'█' : U'#';
  for (int i = 0; i < layout.length; ++i) {
    char32_t ch = track;
    COLORREF fg = BarFg;
    if (i == 0) {
      ch = up, fg = ArrowFg;
    } else if (i == layout.length - 1) {
      ch = down, fg = ArrowFg;
    } else if (i - 1 == thumb) {
      ch = block;
    }
    if (vertical) {
      PutCell(cols_ - 1, i, ch, fg, BarBg);
    } else {
      PutCell(i, rows_ - 1, ch, fg, BarBg);
    }
  }
}

void TerminalBackEnd::DrawMenu() {
  bool enabled = Windows().CloseEnabled();
  std::u32string top, bottom, side;
  if (unicode_) {
    top = U"┌───────┐", bottom = U"└───────┘", side = U"│";
  } else {
    top = U"+-------+", bottom = U"+-------+", side = U"|";
  }
  PutUnicode(0, 0, top, MenuFg, MenuBg);
  PutUnicode(0, 1, side, MenuFg, MenuBg);
  PutString(1, 1, " Close ", enabled ? MenuSelectFg : MenuGrey, enabled ? MenuSelectBg : MenuBg);
  PutUnicode(MenuWidth - 1, 1, side, MenuFg, MenuBg);
  PutUnicode(0, MenuHeight - 1, bottom, MenuFg, MenuBg);
}

void TerminalBackEnd::DrawBox() {
  // Caption, text and an OK line in a box in the middle, cut to the terminal's width.
  int inner = static_cast<int>(std::max(boxText_.size(), boxCaption_.size()));
  inner = std::min(std::max(inner, 6), std::max(0, cols_ - 4));
  int width = inner + 4, height = 5;
  int left = std::max(0, (cols_ - width) / 2), top = std::max(0, (rows_ - height) / 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) PutCell(left + x, top + y, U' ', MenuFg, MenuBg);
  }
  PutString(left + 2, top, boxCaption_.substr(0, static_cast<size_t>(inner)), MenuSelectFg,
            MenuSelectBg);
  PutString(left + 2, top + 2, boxText_.substr(0, static_cast<size_t>(inner)), MenuFg, MenuBg);
  PutString(left + (width - 4) / 2, top + 4, "[OK]", MenuFg, MenuBg);
}

// Many terminals show no title, so an inactive window says so on its bottom row, with
// how to close it and a close box for the mouse.
void TerminalBackEnd::DrawInactiveCaption() {
  if (rows_ <= 0 || cols_ <= 0) return;
  // Dark on light, as an inactive caption is drawn (and reverse video without colours).
  int y = rows_ - 1;
  for (int x = 0; x < cols_; ++x) PutCell(x, y, U' ', MenuFg, MenuBg);
  std::string text =
      " " + Windows().WindowText() + "  Click " + CloseBox + " or press Alt+Space, Enter to close";
  int room = std::max(0, cols_ - CloseBoxWidth - 1);
  PutString(0, y, text.substr(0, static_cast<size_t>(room)), MenuFg, MenuBg);
  PutString(std::max(0, cols_ - CloseBoxWidth), y, CloseBox, MenuSelectFg, MenuSelectBg);
}

void TerminalBackEnd::ComposeShell() {
  WindowSystem& ws = Windows();
  const ScreenCell blank{U' ', BarFg, BarBg};
  int w = std::max(0, std::min({ws.ClientColumns(), layout_.shownCols, cols_}));
  int h = std::max(0, std::min({ws.ClientRows(), layout_.shownRows, rows_}));
  WindowSystem::RowSpan changed = ws.TakeChangedRows();
  bool overlays = ws.Inactive() || menuOpen_ || mode_ == Mode::Box;
  // This runs for every echoed key: when the last frame was the plain shell too, only the
  // client rows that changed since are composed again (the bars are drawn every time,
  // through Put, which marks a row only where a cell differs).
  int top = 0, bottom = rows_;
  if (!composeAll_ && !overlays && plainComposed_) {
    top = changed.top;
    bottom = std::min(changed.bottom, h);
  }
  composeAll_ = false;
  plainComposed_ = !overlays;
  for (int y = top; y < std::min(bottom, h); ++y) {
    ScreenCell* row = frame_.NextRow(y);
    if (w > 0) {
      const Cell* client = &ws.ClientCell(0, y);  // a row of the ring is contiguous
      for (int x = 0; x < w; ++x) {
        row[x] = ScreenCell{glyphs_[client[x].ch], client[x].fg, client[x].bg};
      }
    }
    std::fill(row + w, row + cols_, blank);
  }
  for (int y = h; y < bottom; ++y) std::fill_n(frame_.NextRow(y), cols_, blank);
  DrawBar(SB_VERT);
  DrawBar(SB_HORZ);
  if (ws.Inactive()) DrawInactiveCaption();
  if (menuOpen_) DrawMenu();
  if (mode_ == Mode::Box) DrawBox();
}

void TerminalBackEnd::Compose() {
  if (mode_ == Mode::Pager) {
    pager_.Render(frame_.Next());
    plainComposed_ = false;
  } else {
    ComposeShell();
  }
}

void TerminalBackEnd::Present() {
  const WindowSystem& ws = Windows();
  if (suspended_ || !session_.DisplayActive()) return;
  bool titleChanged = !titleSet_ || titleShown_ != ws.WindowText();
  if (!dirty_ && bells_ == 0 && !titleChanged) return;
  out_.clear();
  if (titleChanged && !ws.WindowText().empty() && !caps_.titleStart.empty()) {
    out_ += caps_.titleStart;
    for (unsigned char c : ws.WindowText()) {
      char32_t cp = Cp1252ToUnicode(c);
      if (cp >= 0x20 && cp != 0x7F) AppendUtf8(out_, cp);  // no control codes in a title
    }
    out_ += caps_.titleEnd;
  }
  titleShown_ = ws.WindowText();
  titleSet_ = true;
  if (bells_ > 0) out_ += caps_.beep;  // one bell a frame, however many beeps it holds
  bells_ = 0;
  if (dirty_) {
    Compose();
    bool caret = mode_ == Mode::Shell && !menuOpen_ && ws.CaretVisible();
    POINT at = ws.CaretPos();
    if (at.x < 0 || at.y < 0 || at.x >= std::min(ws.ClientColumns(), layout_.shownCols) ||
        at.y >= std::min(ws.ClientRows(), layout_.shownRows)) {
      caret = false;
    }
    frame_.Render(out_, caret, at.x, at.y);
  }
  dirty_ = false;
  dirtySinceUs_ = 0;
  lastPresentUs_ = PacingNowUs();
  if (!out_.empty()) session_.Write(out_);
}

}  // namespace kova::host
