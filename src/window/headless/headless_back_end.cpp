// The headless protocol: parsing requests into window messages, and writing the picture.
#include "window/headless/headless_back_end.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "base/ascii.h"
#include "base/charset.h"

namespace kova::host {
namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit; DecodeTyped checks for the -1 before
// it combines two digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct KeyName {
  const char* name;
  uint8_t vk;
};
// Names match in this exact case only. PGUP and PGDN are second names for PRIOR and NEXT; a name
// missing here is read as a number by Handle.
const KeyName Keys[] = {
    {"LEFT", VK_LEFT},     {"RIGHT", VK_RIGHT}, {"UP", VK_UP},       {"DOWN", VK_DOWN},
    {"HOME", VK_HOME},     {"END", VK_END},     {"PRIOR", VK_PRIOR}, {"NEXT", VK_NEXT},
    {"CANCEL", VK_CANCEL}, {"PGUP", VK_PRIOR},  {"PGDN", VK_NEXT},   {"INSERT", VK_INSERT},
    {"DELETE", VK_DELETE}, {"F3", VK_F3},       {"F7", VK_F7},       {"F8", VK_F8}};

}  // namespace

std::string DecodeTyped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    char e = text[++i];
    switch (e) {
      case 'r':
        out += '\r';
        break;
      case 'e':
        out += '\x1b';
        break;
      case 't':
        out += '\t';
        break;
      case 'b':
        out += '\b';
        break;
      case 'x':
        // Both digits must be there. For \x41, i is 1 at the x and the size is 4, so 4 * 16 + 1 =
        // 65 is added, an A. For \x4 the size is 3, the test fails, and x and then 4 come out as
        // plain text.
        if (i + 2 < text.size() + 0 && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
          out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
          i += 2;
        } else {
          out += 'x';
        }
        break;
      default:
        out += e;
        break;
    }
  }
  return out;
}

namespace {

// A size the caller asks for, held to what the terminal front end would report at most.
void ResizeCapped(WindowSystem& windows, int width, int height) {
  // A negative size becomes 0, as does one that Handle could not read as a number.
  windows.ResizeClient(std::clamp(width, 0, MostDisplayColumns),
                       std::clamp(height, 0, MostDisplayRows));
}

}  // namespace

HeadlessBackEnd::HeadlessBackEnd(WindowSystem& windows, int inFd, int outFd, int width, int height,
                                 DrawNews news)
    : WindowBackEnd(windows, news), inFd_(inFd), outFd_(outFd) {
  ResizeCapped(windows, width, height);
  windows.SetFocus(true);
}

// HELP_INDEX opens the viewer with an empty topic, and commands other than these two change
// nothing. Quitting leaves the file and topic in place, but Picture shows them only while the
// viewer is open.
void HeadlessBackEnd::WinHelp(const std::string& hostFile, unsigned command) {
  // The viewer stays "open" until HELP_QUIT, which tests read.
  if (command == HELP_QUIT) {
    helpOpen_ = false;
  } else if (command == HELP_INDEX) {
    WinHelpKey(hostFile, std::string());
  }
}

void HeadlessBackEnd::WinHelpKey(const std::string& hostFile, const std::string& key) {
  helpOpen_ = true;
  helpFile_ = hostFile;
  helpTopic_ = key;
}

bool HeadlessBackEnd::ReadLine(std::string& line, bool block) {
  for (;;) {
    // Buffered lines come before the end-of-input test, so a request that RunForeground put back
    // is still answered after the input has closed.
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return true;
    }
    if (eof_) return false;
    if (!block) {
      // A timeout of 0 only looks. Nothing to read leaves eof_ unset, so a later call tries again.
      pollfd p{inFd_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return false;
    }
    char buf[65536];
    ssize_t n = read(inFd_, buf, sizeof buf);
    // End of input and a read error are treated alike. A last line without its line break is still
    // handed out once; the next call then finds eof_ set and gives false.
    if (n <= 0) {
      eof_ = true;
      if (!pending_.empty()) {
        line = pending_;
        pending_.clear();
        return true;
      }
      return false;
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
}

void HeadlessBackEnd::PumpInput(bool block) {
  // Requests are read only while the shell waits, so every reply shows a finished command.
  if (!block) return;
  // Done before any request is answered, so that what the shell holds is the same for
  // every request a test makes once the shell waits.
  Windows().RunIdleTask();
  std::string line;
  while (ReadLine(line, true)) {
    // True sends control back to the shell, so that it acts on this request before the next one is
    // read. A request that only replies gives false, and the loop reads on.
    if (Handle(line)) return;
  }
  // The driver went away: close the window as the system menu would, whatever its state.
  static bool closing = false;
  // eof_ stays set, so if the shell comes back to wait after WM_CLOSE was posted, the second pass
  // ends the process with status 3 instead of waiting forever.
  if (!closing) {
    closing = true;
    Windows().PostMessage(WM_CLOSE);
    return;
  }
  std::exit(3);
}

// One write may take only part of the text, so the rest is sent from where it stopped; a failed
// write ends the reply there.
void HeadlessBackEnd::Reply(const std::string& text) {
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = write(outFd_, text.data() + off, text.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

bool HeadlessBackEnd::Handle(const std::string& line) {
  std::string verb = line.substr(0, line.find(' '));
  // Only the first space separates, so further spaces belong to the typed text. The size test
  // covers a line with no space, where substr would start past the end and throw.
  std::string rest = line.size() > verb.size() ? line.substr(verb.size() + 1) : std::string();
  std::istringstream args(rest);
  if (verb == "type") {
    for (char c : DecodeTyped(rest)) Windows().PostChar(static_cast<uint8_t>(c));
    return true;
  }
  if (verb == "paste") {  // as a front end hands over a paste
    for (char c : DecodeTyped(rest)) Windows().PostChar(static_cast<uint8_t>(c), true);
    return true;
  }
  if (verb == "key") {
    std::string name, mod;
    args >> name >> mod;
    int vk = -1;
    for (const KeyName& k : Keys) {
      if (name == k.name) vk = k.vk;
    }
    // Other keys are given by number, cut to one byte: 112 stays 112, 300 becomes 44, and a word
    // that is no number gives 0.
    if (vk < 0) vk = std::atoi(name.c_str()) & 0xFF;
    Windows().PostKey(static_cast<uint8_t>(vk), mod == "ctrl", mod == "shift");
    return true;
  }
  if (verb == "scroll") {
    std::string bar;
    unsigned code = 0;
    int pos = 0;
    args >> bar >> code >> pos;
    // Any bar other than h means the vertical one. The position is cut to 16 bits, so -1 is sent
    // as 65535.
    Windows().PostMessage(bar == "h" ? WM_HSCROLL : WM_VSCROLL, code,
                          static_cast<intptr_t>(pos & 0xFFFF));
    return true;
  }
  if (verb == "resize") {
    int w = 0, h = 0;
    args >> w >> h;
    ResizeCapped(Windows(), w, h);
    return true;
  }
  if (verb == "focus") {
    int on = 0;
    args >> on;
    Windows().SetFocus(on != 0);
    return true;
  }
  if (verb == "close") {
    Windows().PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
  }
  // The requests from here on answer at once and give false.
  if (verb == "dump") {
    Reply(Picture());
  } else if (verb == "colors") {
    Reply(Colours());
  } else if (verb == "limits") {
    MINMAXINFO m = Windows().QuerySizeLimits();
    char buf[160];
    std::snprintf(buf, sizeof buf, "max %d %d\nmintrack %d %d\nmaxtrack %d %d\nend\n",
                  m.ptMaxSize.x, m.ptMaxSize.y, m.ptMinTrackSize.x, m.ptMinTrackSize.y,
                  m.ptMaxTrackSize.x, m.ptMaxTrackSize.y);
    Reply(buf);
  } else if (verb == "ask") {
    std::string out;
    // The handler must end its text with a line break, or the closing "end" would join its last
    // line. With no handler the reply is just "end".
    if (query_) query_(rest, out);
    Reply(out + "end\n");
  } else if (verb == "sync") {
    Reply("ok\n");
  } else {
    Reply("unknown request\nend\n");
  }
  return false;
}

std::string HeadlessBackEnd::Picture() {
  const WindowSystem& ws = Windows();
  std::string out;
  char buf[200];
  out += "title " + Cp1252ToUtf8(ws.WindowText()) + "\n";
  std::snprintf(buf, sizeof buf, "caret %s %d %d\n", ws.CaretVisible() ? "on" : "off",
                ws.CaretPos().x, ws.CaretPos().y);
  out += buf;
  const ScrollBarState& h = ws.ScrollBar(SB_HORZ);
  const ScrollBarState& v = ws.ScrollBar(SB_VERT);
  std::snprintf(buf, sizeof buf, "hbar %d %d %d\nvbar %d %d %d\nbeeps %d\nclose %s\n", h.min, h.max,
                h.pos, v.min, v.max, v.pos, BeepCount(),
                ws.CloseEnabled() ? "enabled" : "disabled");
  out += buf;
  out += "help ";
  out += HelpOpen() ? "open " + HelpFileShown() : std::string("closed");
  out += '\n';
  if (HelpOpen() && !HelpTopicShown().empty()) out += "helptopic " + HelpTopicShown() + "\n";
  std::snprintf(buf, sizeof buf, "size %d %d\n", ws.ClientWidth(), ws.ClientHeight());
  out += buf;
  for (int y = 0; y < ws.ClientRows(); ++y) {
    std::string row;
    // Cells are gathered as single bytes and converted only once the row is trimmed. The leading
    // bar keeps blank rows visible and a row that reads "end" distinct from the closing line.
    for (int x = 0; x < ws.ClientColumns(); ++x) row += static_cast<char>(ws.ClientCell(x, y).ch);
    out += '|';
    out += Cp1252ToUtf8(TrimTrailingSpaces(row));
    out += '\n';
  }
  out += "end\n";
  return out;
}

std::string HeadlessBackEnd::Colours() {
  const WindowSystem& ws = Windows();
  std::string out;
  char buf[64];
  for (int y = 0; y < ws.ClientRows(); ++y) {
    int x = 0;
    while (x < ws.ClientColumns()) {
      const Cell& c = ws.ClientCell(x, y);
      // Starting at 1 counts the cell at x itself, so x always moves on and the loop ends. A row
      // of 80 cells, all with text 0 and background 0xffffff, gives 000000/ffffff*80.
      int run = 1;
      while (x + run < ws.ClientColumns() && ws.ClientCell(x + run, y).fg == c.fg &&
             ws.ClientCell(x + run, y).bg == c.bg) {
        ++run;
      }
      std::snprintf(buf, sizeof buf, "%s%06x/%06x*%d", x == 0 ? "" : " ", c.fg, c.bg, run);
      out += buf;
      x += run;
    }
    out += "\n";
  }
  out += "end\n";
  return out;
}

}  // namespace kova::host
