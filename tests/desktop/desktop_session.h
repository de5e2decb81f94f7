// Test support: the real `kova --window` on a virtual X display (Xvfb) of the test's own,
// driven with xdotool and read back three ways: the window's X properties (title, icon),
// its real pixels (XGetImage), and the probe file in which the window writes its picture.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/shell_session.h"

namespace kova::test {

// A virtual display for this test process; Available() is false where Xvfb is missing.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  bool Available() const { return pid_ > 0; }
  const std::string& Name() const { return name_; }  // ":N"
  void Kill();                                       // the display goes away

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// The picture the window writes after each frame.
struct WindowProbe {
  std::map<std::string, std::string> fields;  // "title" -> "KOVA", "vbar" -> "0 75 25", ...
  std::vector<std::string> rows;              // client rows, trailing blanks trimmed
  bool valid = false;
  std::vector<int> Numbers(const std::string& key) const;
  std::string Field(const std::string& key) const;  // empty when missing
  bool HasRow(const std::string& text) const;
};

// One screenshot of the window's client area and bars, 0xRRGGBB per pixel.
struct Shot {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // The pixels of band [top, top + height) across [0, width) equal another's band.
  bool SameBand(int top, const Shot& other, int otherTop, int bandHeight, int bandWidth) const;
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
};

class DesktopSession {
 public:
  // Copies kova and its help file into a temporary home with a settings file (section
  // [KOVA] from `settings`, then `moreIni`, drive C: a temporary directory) and starts it
  // with --window on the display. `home` of another session runs a second copy of the
  // same executable.
  // `moreEnv` is added to the window's environment (GDK_SCALE=2, say).
  DesktopSession(VirtualDisplay& display, const std::vector<std::string>& settings = {},
                 const std::string& moreIni = "", const DesktopSession* sameProgram = nullptr,
                 const std::map<std::string, std::string>& moreEnv = {});
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // The window is mapped and has written its first picture.
  bool Ready() const { return window_ != 0; }
  const TempDir& driveC() const { return driveC_; }
  const std::string& ExePath() const { return exe_; }
  unsigned long Window() const { return window_; }

  WindowProbe Probe() const;
  bool WaitProbe(const std::function<bool(const WindowProbe&)>& ok, int timeoutMs = 8000);
  bool WaitRow(const std::string& text, int timeoutMs = 8000);
  // The probe tells a picture the display has drawn: the shell waits, and what it sent is
  // on the screen. (A probe written while output streams can run ahead of the pixels.)
  bool WaitDrawn(int timeoutMs = 8000);

  void Type(const std::string& text);        // characters, as xdotool types them
  void Key(const std::string& keys);         // xdotool key names: Return, Page_Up, ctrl+c
  void Click(int x, int y, int button = 1);  // client pixels of the toplevel
  void Drag(int x1, int y1, int x2, int y2);
  void Button(int x, int y, int button, bool down);  // a press or a release alone
  void Resize(int width, int height);
  void Move(int x, int y);
  // Closes the test's own connection, before the display is made to go away.
  void Disconnect();
  void SendClose();  // the window manager's close: WM_DELETE_WINDOW
  void Signal(int sig);
  void FocusAway();  // the keyboard focus goes to the root window
  void FocusBack();
  void Geometry(int& width, int& height) const;

  // The text of a selection ("primary", "clipboard") as xclip reads it; nullopt where
  // xclip is missing.
  std::optional<std::string> ReadSelection(const std::string& which) const;
  std::string Title() const;        // _NET_WM_NAME
  WindowIcon Icon(int size) const;  // the image of _NET_WM_ICON that is size x size
  Shot Screenshot() const;

  bool Running();
  int WaitExit(int timeoutMs = 8000);  // exit status, -1 still running, -2 by a signal
  // Every top-level window of the display with this title.
  int CountWindowsTitled(const std::string& title) const;

 private:
  void Xdotool(const std::vector<std::string>& args) const;
  unsigned long FindWindow(int timeoutMs);

  VirtualDisplay& display_;
  TempDir home_;
  TempDir driveC_;
  std::string exe_;
  std::string probe_;
  pid_t pid_ = -1;
  int status_ = -1;
  unsigned long window_ = 0;
  void* x_ = nullptr;  // the test's own connection to the display
};

}  // namespace kova::test
