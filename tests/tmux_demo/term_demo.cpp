// term_demo: a tiny program on the terminal back end, run in tmux by its tests. It echoes
// typed characters (control codes as ^X), names the keys, scroll requests and sizes it
// receives, and ends on 'q'. 'h' opens the help pager on the file named by argv[1],
// 'x' toggles the system menu's Close, 'b' beeps, 'r' runs "stty -a" in the foreground.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "window/terminal/terminal_back_end.h"

using namespace kova::host;

namespace {

struct Demo {
  WindowSystem ws;
  TerminalBackEnd terminal{ws};
  std::string text;  // everything shown, wrapped at the client width when drawn
  std::string helpFile;

  void Add(const std::string& s) {
    text += s;
    ws.InvalidateRect(nullptr, true);
    ws.UpdateWindow();
  }

  void Paint() {
    RECT r;
    DC dc = ws.BeginPaint(r);
    int w = ws.ClientWidth(), h = ws.ClientHeight();
    // Rows break at '\n' and at the width; the last rows that fit are shown.
    std::vector<std::string> rows(1);
    for (char c : text) {
      if (c == '\n' || (w > 0 && static_cast<int>(rows.back().size()) >= w)) rows.emplace_back();
      if (c != '\n') rows.back() += c;
    }
    int first = std::max(0, static_cast<int>(rows.size()) - h);
    for (int y = 0; y < h && first + y < static_cast<int>(rows.size()); ++y) {
      const std::string& row = rows[first + y];
      ws.TextOut(dc, 0, y, reinterpret_cast<const uint8_t*>(row.data()),
                 static_cast<int>(row.size()));
    }
    int lastRow = static_cast<int>(rows.size()) - 1 - first;
    ws.SetCaretPos(static_cast<int>(rows.back().size()), lastRow);
    ws.EndPaint(dc);
  }

  // A program with the terminal handed over, as the shell runs one.
  void RunForeground() {
    ws.SuspendDisplay();
    char prog[] = "stty", arg[] = "-a";
    char* argv[] = {prog, arg, nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
    }
    ws.ResumeDisplay();
    Add("[back]");
  }

  static std::string KeyName(uintptr_t wParam) {
    bool ctrl = (wParam & 0x10000u) != 0;
    std::string name;
    switch (wParam & 0xFF) {
      case VK_UP:
        name = "UP";
        break;
      case VK_DOWN:
        name = "DOWN";
        break;
      case VK_LEFT:
        name = "LEFT";
        break;
      case VK_RIGHT:
        name = "RIGHT";
        break;
      case VK_HOME:
        name = "HOME";
        break;
      case VK_END:
        name = "END";
        break;
      case VK_PRIOR:
        name = "PGUP";
        break;
      case VK_NEXT:
        name = "PGDN";
        break;
      case VK_CANCEL:
        name = "BRK";
        break;
      default:
        name = std::to_string(wParam & 0xFF);
        break;
    }
    return std::string("<") + (ctrl ? "^" : "") + name + ">";
  }

  intptr_t Proc(HWND hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
      case WM_CREATE:
        ws.CreateCaret(1, 1);
        ws.ShowCaret();
        return 0;
      case WM_PAINT:
        Paint();
        return 0;
      case WM_SIZE:
        Add("{" + std::to_string(lParam & 0xFFFF) + "x" + std::to_string((lParam >> 16) & 0xFFFF) +
            "}");
        return 0;
      case WM_CHAR: {
        auto ch = static_cast<uint8_t>(wParam);
        if (ch == 'q') {
          ws.DestroyWindow();
        } else if (ch == 'h') {
          ws.WinHelp(helpFile, HELP_INDEX);
        } else if (ch == 'x') {
          ws.EnableClose(!ws.CloseEnabled());
          Add(ws.CloseEnabled() ? "[close on]" : "[close off]");
        } else if (ch == 'r') {
          RunForeground();
        } else if (ch == 'b') {
          ws.MessageBeep(0);
        } else if (ch == 13) {
          Add("\n");
        } else if (ch < 32) {
          Add(std::string("^") + static_cast<char>(ch + 64));
        } else {
          Add(std::string(1, static_cast<char>(ch)));
        }
        return 0;
      }
      case WM_KEYDOWN:
        Add(KeyName(wParam));
        return 0;
      case WM_VSCROLL:
      case WM_HSCROLL:
        Add(std::string("[") + (msg == WM_VSCROLL ? "V" : "H") + std::to_string(wParam) + ":" +
            std::to_string(lParam & 0xFFFF) + "]");
        return 0;
      case WM_DESTROY:
        ws.PostQuitMessage(0);
        return 0;
      default:
        return ws.DefWindowProc(hwnd, msg, wParam, lParam);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  Demo demo;
  if (argc > 1) demo.helpFile = argv[1];
  WindowClass wc;
  wc.name = "TermDemo";
  wc.proc = [&demo](HWND h, uint32_t m, uintptr_t w, intptr_t l) { return demo.Proc(h, m, w, l); };
  demo.ws.RegisterClass(wc);
  demo.ws.CreateWindow("Term Demo");
  demo.ws.SetScrollRange(SB_VERT, 0, 100, false);
  demo.ws.SetScrollRange(SB_HORZ, 0, 50, false);
  demo.ws.ShowWindow();
  demo.Add("term_demo ready pid=" + std::to_string(getpid()) + "\n");
  Message msg;
  while (demo.ws.GetMessage(msg)) {
    demo.ws.TranslateMessage(msg);
    demo.ws.DispatchMessage(msg);
  }
  return 0;
}
