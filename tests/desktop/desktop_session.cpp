// Xvfb and kova are started directly (posix_spawn); xdotool types and clicks; Xlib reads
// the window's properties and pixels and sends the window manager's close.
#include "desktop_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace kova::test {
namespace fs = std::filesystem;
namespace {

// Takes the first PATH directory that holds an executable of this name, as a shell would. An empty
// result means it was not found; callers that can do without the program test for that.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::istringstream in(dirs);
  std::string dir;
  while (std::getline(in, dir, ':')) {
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

Display* Dpy(void* x) {
  return static_cast<Display*>(x);
}

// The environment of a started program, with these variables replaced or added.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    // An inherited variable that set also names is left out here and added below, so no name
    // appears twice. WAYLAND_DISPLAY is dropped so that a started program sees just the X display
    // it is given.
    if (set.count(key) == 0 && key != "WAYLAND_DISPLAY") env.push_back(entry);
  }
  for (const auto& [k, v] : set) env.push_back(k + "=" + v);
  return env;
}

// Gives the child's process id, or -1 when it could not be started. args[0] must be a path, since
// posix_spawn does not search PATH. The caller has to wait for the child, or it stays as a zombie.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& cwd, const std::string& log) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::string out = log.empty() ? "/dev/null" : log;
  // The actions run in the child in the order they are added: output must be open before
  // descriptor 2 is made a copy of it, and the log is opened before the change of directory, so a
  // relative log path counts from the parent's directory.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  // posix_spawn wants writable char pointers, so they point into these copies; the strings must
  // not change or move once their addresses are in argv and envp.
  std::vector<std::string> a = args, e = env;
  std::vector<char*> argv, envp;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// ---- VirtualDisplay ----

VirtualDisplay::VirtualDisplay() {
  std::string xvfb = FindProgram("Xvfb");
  // Each early return leaves the constructor before pid_ and name_ are set, so a display that did
  // not start has no name. xdotool is looked for here because a session could not type without it.
  if (xvfb.empty() || FindProgram("xdotool").empty()) return;
  int fds[2];
  if (pipe(fds) != 0) return;
  // The read end stays with this process. The write end must remain inheritable, because Xvfb is
  // told its descriptor number with -displayfd and reports through it.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::string fd = std::to_string(fds[1]);
  std::vector<std::string> args = {xvfb,           "-displayfd", fd,    "-screen", "0",
                                   "1280x1024x24", "-nolisten",  "tcp", "-noreset"};
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // This copy of the write end has to go before the loop below reads: while it is open, the pipe
  // would never reach its end if Xvfb died without writing, and the read would block for ever.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return;
  }
  // Xvfb picks a free display and writes its number and a newline once it accepts connections: "7"
  // and a newline become the name ":7". Reading also serves as the wait for the server to be
  // ready.
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // The pipe ended with no number, so the server is of no use: it is killed and waited for here,
  // as pid_ is not set yet and the destructor would pass over it.
  if (number.empty()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return;
  }
  pid_ = pid;
  name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  Kill();
}

// May be called before the destructor, to take the display away in mid-test; pid_ becomes -1, so
// the second call does nothing. It waits until the server has really ended.
void VirtualDisplay::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// ---- WindowProbe ----

std::vector<int> WindowProbe::Numbers(const std::string& key) const {
  std::vector<int> out;
  auto found = fields.find(key);
  if (found == fields.end()) return out;
  std::istringstream in(found->second);
  std::string word;
  while (in >> word) {
    char* end = nullptr;
    long v = std::strtol(word.c_str(), &end, 10);
    // A word counts when strtol used all of it: "12 x 7" gives 12 and 7, and "12px" gives nothing.
    // Skipped words leave no gap, so positions in the result count numbers, not words.
    if (end && *end == 0) out.push_back(static_cast<int>(v));
  }
  return out;
}

// A missing field and one with no value both give the empty string.
std::string WindowProbe::Field(const std::string& key) const {
  auto found = fields.find(key);
  return found == fields.end() ? std::string() : found->second;
}

bool WindowProbe::HasRow(const std::string& text) const {
  for (const auto& r : rows) {
    if (r.find(text) != std::string::npos) return true;
  }
  return false;
}

// Compares the leftmost bandWidth pixels of two bands that may lie at different heights, so a
// scroll can be checked: top 0 here against otherTop 16 tells whether the picture moved up by 16
// pixels.
bool Shot::SameBand(int top, const Shot& other, int otherTop, int bandHeight, int bandWidth) const {
  for (int y = 0; y < bandHeight; ++y) {
    for (int x = 0; x < bandWidth; ++x) {
      if (At(x, top + y) != other.At(x, otherTop + y)) return false;
    }
  }
  return true;
}

// ---- DesktopSession ----

DesktopSession::DesktopSession(VirtualDisplay& display, const std::vector<std::string>& settings,
                               const std::string& moreIni, const DesktopSession* sameProgram,
                               const std::map<std::string, std::string>& moreEnv)
    : display_(display) {
  std::error_code ec;
  if (sameProgram) {
    // The other session's executable runs again with the files beside it, so settings and moreIni
    // have no effect here, and that session's home must last as long as this program runs. The
    // probe file is still this session's own.
    exe_ = sameProgram->exe_;
  } else {
    exe_ = home_ / "kova";
    fs::copy_file(KOVA_TERMINAL_BINARY, exe_, fs::copy_options::overwrite_existing, ec);
    fs::path hlp = fs::path(KOVA_TERMINAL_BINARY).parent_path() / "kova.hlp";
    fs::copy_file(hlp, home_ / "kova.hlp", fs::copy_options::overwrite_existing, ec);
    // The window is a module the executable loads from beside itself.
    fs::path module = fs::path(KOVA_TERMINAL_BINARY).parent_path() / "kova-window.so";
    fs::copy_file(module, home_ / "kova-window.so", fs::copy_options::overwrite_existing, ec);
    std::string ini = "[KOVA]\n";
    for (const auto& s : settings) ini += s + "\n";
    // moreIni may add lines to [KOVA] or open sections of its own. It has to end with a newline,
    // or the [Drives] heading would be joined to its last line.
    ini += moreIni;
    ini += "[Drives]\nC=" + driveC_.path() + "\n";
    home_.Write("kova.ini", ini);
  }
  probe_ = home_ / "probe.txt";
  x_ = XOpenDisplay(display.Name().c_str());
  if (x_ == nullptr) return;
  // The toolkit keeps its caches to the end: the window's own memory checks stay on, the
  // leak report at exit is left out.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asanOptions =
      std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
  // One device pixel to one of the toolkit's unless a test asks for another scale.
  std::map<std::string, std::string> vars = {{"DISPLAY", display.Name()},
                                             {"GDK_SCALE", "1"},
                                             {"NO_AT_BRIDGE", "1"},
                                             {"GDK_BACKEND", "x11"},
                                             {"GSETTINGS_BACKEND", "memory"},
                                             {"ASAN_OPTIONS", asanOptions},
                                             // a kept history and the program index
                                             // stay in the test's home
                                             {"XDG_STATE_HOME", home_ / "state"},
                                             {"XDG_CACHE_HOME", home_ / "cache"}};
  // Applied last, so a test can replace the defaults above, GDK_SCALE for example.
  for (const auto& [k, v] : moreEnv) vars[k] = v;
  std::vector<std::string> env = EnvironmentWith(vars);
  pid_ = Spawn({exe_, "--window", "--probe", probe_}, env, driveC_.path(), home_ / "kova.log");
  if (pid_ <= 0) return;
  window_ = FindWindow(10000);
  if (window_ == 0) return;
  // A window without a prompt after ten seconds counts as no window. The process may still be
  // running then; the destructor ends it.
  if (!WaitProbe([](const WindowProbe& p) { return p.HasRow(">"); }, 10000)) window_ = 0;
}

DesktopSession::~DesktopSession() {
  // status_ is -1 until the exit has been collected. After that the system may give the process id
  // to another program, so it must not be signalled.
  if (pid_ > 0 && status_ == -1) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (x_) XCloseDisplay(Dpy(x_));
}

// Polls the root's direct children for a viewable window whose _NET_WM_PID is the started process,
// and gives it the focus. The result is 0 when time runs out or the program ends first.
unsigned long DesktopSession::FindWindow(int timeoutMs) {
  Display* d = Dpy(x_);
  Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    unsigned long found = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && found == 0; ++i) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        // Xlib hands over format 32 properties as an array of longs, even where a long has 64
        // bits, hence the cast to unsigned long.
        if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &n, &after, &data) == Success &&
            data && n == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid_) {
          XWindowAttributes attrs;
          // The window must be viewable before it gets the focus: XSetInputFocus on an unmapped
          // one is an X error.
          if (XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable) {
            found = children[i];
          }
        }
        if (data) XFree(data);
      }
      if (children) XFree(children);
    }
    if (found) {
      XSetInputFocus(d, found, RevertToParent, CurrentTime);
      XSync(d, False);
      return found;
    }
    if (!Running()) return 0;
    Sleep(20);
  }
  return 0;
}

// Reads the state the program writes: "|text" is a screen row, other lines are a key, a space and
// a value. A missing file, or one caught before its "end" line, leaves valid unset, and WaitProbe
// tries again.
WindowProbe DesktopSession::Probe() const {
  WindowProbe p;
  std::ifstream in(probe_);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "end") {
      p.valid = true;
      break;
    }
    if (!line.empty() && line[0] == '|') {
      p.rows.push_back(line.substr(1));
    } else {
      size_t sp = line.find(' ');
      p.fields[line.substr(0, sp)] = sp == std::string::npos ? "" : line.substr(sp + 1);
    }
  }
  return p;
}

bool DesktopSession::WaitProbe(const std::function<bool(const WindowProbe&)>& ok, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    WindowProbe p = Probe();
    if (p.valid && ok(p)) return true;
    // The deadline is tested after the probe, so the condition is checked at least once, even with
    // a timeout of 0.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(20);
  }
}

bool DesktopSession::WaitRow(const std::string& text, int timeoutMs) {
  return WaitProbe([&](const WindowProbe& p) { return p.HasRow(text); }, timeoutMs);
}

bool DesktopSession::WaitDrawn(int timeoutMs) {
  return WaitProbe([](const WindowProbe& p) { return p.Field("drawn") == "1"; }, timeoutMs);
}

void DesktopSession::Xdotool(const std::vector<std::string>& args) const {
  std::vector<std::string> all = {FindProgram("xdotool")};
  all.insert(all.end(), args.begin(), args.end());
  pid_t pid = Spawn(all, EnvironmentWith({{"DISPLAY", display_.Name()}}), "", "");
  // Waiting for xdotool keeps the input of successive calls in order. It does not mean the window
  // has handled that input; tests wait for this through the probe.
  if (pid > 0) waitpid(pid, nullptr, 0);
}

void DesktopSession::Type(const std::string& text) {
  XSetInputFocus(Dpy(x_), window_, RevertToParent, CurrentTime);
  // xdotool types into whatever has the focus, over a connection of its own. The sync makes sure
  // the server has dealt with the focus change before the first key arrives.
  XSync(Dpy(x_), False);
  Xdotool({"type", "--delay", "8", text});
}

void DesktopSession::Key(const std::string& keys) {
  XSetInputFocus(Dpy(x_), window_, RevertToParent, CurrentTime);
  XSync(Dpy(x_), False);
  Xdotool({"key", keys});
}

void DesktopSession::Click(int x, int y, int button) {
  std::string w = std::to_string(window_);
  Xdotool({"mousemove", "--window", w, std::to_string(x), std::to_string(y), "click",
           std::to_string(button)});
}

void DesktopSession::Drag(int x1, int y1, int x2, int y2) {
  std::string w = std::to_string(window_);
  // The pointer stops halfway across with the button held, so the drag has a motion before its
  // last point: from (10, 20) to (50, 60) it passes (30, 60). One xdotool run carries the whole
  // gesture.
  Xdotool({"mousemove", "--window", w, std::to_string(x1), std::to_string(y1), "mousedown", "1",
           "mousemove", "--window", w, std::to_string((x1 + x2) / 2), std::to_string(y2),
           "mousemove", "--window", w, std::to_string(x2), std::to_string(y2), "mouseup", "1"});
}

// Leaves the button as it was put, so other steps can come between a press and its release; the
// caller sends both.
void DesktopSession::Button(int x, int y, int button, bool down) {
  Xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y),
           down ? "mousedown" : "mouseup", std::to_string(button)});
}

void DesktopSession::Resize(int width, int height) {
  XResizeWindow(Dpy(x_), window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // After the sync the server has the new size, but the program may not have redrawn yet.
  XSync(Dpy(x_), False);
}

void DesktopSession::Move(int x, int y) {
  XMoveWindow(Dpy(x_), window_, x, y);
  XSync(Dpy(x_), False);
}

// Closes the test's own connection, for use before the display goes away, as Xlib ends a process
// whose connection breaks. Methods that use x_ must not be called afterwards; the null keeps the
// destructor from closing twice.
void DesktopSession::Disconnect() {
  if (x_) XCloseDisplay(Dpy(x_));
  x_ = nullptr;
}

void DesktopSession::Signal(int sig) {
  if (pid_ > 0 && status_ == -1) kill(pid_, sig);
}

void DesktopSession::FocusAway() {
  // With the focus on None the server discards keys until a window gets it again, through
  // FocusBack, Type or Key.
  XSetInputFocus(Dpy(x_), None, RevertToNone, CurrentTime);
  XSync(Dpy(x_), False);
}

void DesktopSession::FocusBack() {
  XSetInputFocus(Dpy(x_), window_, RevertToParent, CurrentTime);
  XSync(Dpy(x_), False);
}

// Sends the message a window manager sends for its close button. It is a request the program may
// answer in its own way, unlike a signal. With an empty event mask it goes to the client that
// created the window.
void DesktopSession::SendClose() {
  Display* d = Dpy(x_);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window_;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window_, False, NoEventMask, &e);
  XSync(d, False);
}

void DesktopSession::Geometry(int& width, int& height) const {
  XWindowAttributes attrs{};
  XGetWindowAttributes(Dpy(x_), window_, &attrs);
  width = attrs.width;
  height = attrs.height;
}

std::optional<std::string> DesktopSession::ReadSelection(const std::string& which) const {
  std::string xclip = FindProgram("xclip");
  // No value means xclip is not installed, so a test can tell that from an empty selection.
  if (xclip.empty()) return std::nullopt;
  std::string out = home_ / ("selection-" + which + ".txt");
  // Spawn appends to its log, so text from an earlier read of the same selection has to go first.
  fs::remove(out);
  pid_t pid = Spawn({xclip, "-o", "-selection", which},
                    EnvironmentWith({{"DISPLAY", display_.Name()}}), "", out);
  if (pid > 0) waitpid(pid, nullptr, 0);
  std::ifstream in(out);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string DesktopSession::Title() const {
  Display* d = Dpy(x_);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string title;
  // The length limit counts units of four bytes, so up to 4096 bytes of title are read.
  if (XGetWindowProperty(d, window_, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &after,
                         &data) == Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), n);
  }
  if (data) XFree(data);
  return title;
}

WindowIcon DesktopSession::Icon(int size) const {
  Display* d = Dpy(x_);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  WindowIcon icon;
  if (XGetWindowProperty(d, window_, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False,
                         XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
      data) {
    // Format 32 properties come as longs: width, height, then the pixels, image by image.
    auto* v = reinterpret_cast<unsigned long*>(data);
    size_t i = 0;
    while (i + 2 <= n) {
      size_t w = v[i], h = v[i + 1];
      // Stops before an image whose pixels would run past the data; the loop condition keeps n - i
      // - 2 from wrapping below zero. A 16 by 16 image takes 258 entries, so the next one starts
      // at i = 258.
      if (w * h > n - i - 2) break;
      if (static_cast<int>(w) == size && static_cast<int>(h) == size) {
        icon.width = icon.height = size;
        for (size_t k = 0; k < w * h; ++k) icon.argb.push_back(static_cast<uint32_t>(v[i + 2 + k]));
        break;
      }
      i += 2 + w * h;
    }
  }
  if (data) XFree(data);
  return icon;
}

Shot DesktopSession::Screenshot() const {
  Shot shot;
  int w = 0, h = 0;
  Geometry(w, h);
  XImage* image = XGetImage(Dpy(x_), window_, 0, 0, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  // A failed capture gives the shot as constructed, with no size or pixels filled in.
  if (image == nullptr) return shot;
  shot.width = w;
  shot.height = h;
  shot.pixels.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The mask drops the byte above the 24 colour bits, so that comparing pixels compares
      // colours alone.
      shot.pixels[static_cast<size_t>(y) * w + x] =
          static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    }
  }
  XDestroyImage(image);
  return shot;
}

// Also collects the exit: the first call after the program ends stores its exit code in status_,
// or -2 when a signal ended it. A process can be waited for just once, so later calls go by
// status_.
bool DesktopSession::Running() {
  if (pid_ <= 0 || status_ != -1) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  return false;
}

// Gives the exit code, -2 for an end by signal, or -1 when the program is still running at the
// deadline. Once it has ended, further calls give the same answer.
int DesktopSession::WaitExit(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    Sleep(20);
  }
  return status_;
}

// Counts viewable top-level windows of whatever process whose title matches byte for byte, so
// dialogs and second windows are found too; hidden ones are passed over.
int DesktopSession::CountWindowsTitled(const std::string& title) const {
  Display* d = Dpy(x_);
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  int found = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attrs;
      if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable) continue;
      Atom type;
      int format;
      unsigned long n, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, children[i], XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                             XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &after,
                             &data) == Success &&
          data && std::string(reinterpret_cast<char*>(data), n) == title) {
        ++found;
      }
      if (data) XFree(data);
    }
    if (children) XFree(children);
  }
  return found;
}

}  // namespace kova::test
