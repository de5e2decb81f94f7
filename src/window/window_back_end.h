// The window back-end interface: the few hooks a front end provides so that the window
// system can reach a display. The window system (window_system.h) keeps the class, the
// window, the queue and the picture; a back end brings input into its queue, shows its
// picture, and offers the services that need a display (help viewer, message box, beep,
// metrics, handing the display to a started program). Terminal and headless implement
// it; so can a desktop window, whose metrics are a real font's.
#pragma once

#include <memory>
#include <string>

#include "window/window_codes.h"

namespace kova::host {

class WindowSystem;

// The largest display a text back end lays out, in cells: a larger size (from a terminal
// or a caller gone wrong) is taken as this, never turned into memory to allocate.
constexpr int MostDisplayColumns = 1000;
constexpr int MostDisplayRows = 1000;

// The display size, in character cells, that a started program's terminal gets.
struct CellSize {
  int columns = 0;
  int rows = 0;
};

class ProgramRun;  // a started program on its pty (program_run.h)

// Whether a back end wants TextDrawn and PaintBegun; without them the window system
// saves the calls on its busiest path.
enum class DrawNews : bool { No, Yes };

class WindowBackEnd;

// Stands in while no back end is attached: no input, no display; reports go to stderr.
std::unique_ptr<WindowBackEnd> MakeQuietBackEnd(WindowSystem& windows);

class WindowBackEnd {
 public:
  virtual ~WindowBackEnd();
  WindowBackEnd(const WindowBackEnd&) = delete;
  WindowBackEnd& operator=(const WindowBackEnd&) = delete;

  // ---- Input ----
  // Brings outside events (keys, mouse, focus, size, close) into the window system's
  // queue through its Post* and ResizeClient calls; blocks until one arrives when block
  // is true.
  virtual void PumpInput(bool block) = 0;
  // Whether a key is held now, for back ends that know (GetKeyState also reads the Ctrl
  // state a key message carried).
  virtual bool KeyHeld(int /*vk*/) { return false; }

  // ---- Output ----
  // The picture (cells, caret, scroll bars, title, Close item, icon) changed; show it now
  // or later (coalescing). Client cells are read back from the window system.
  virtual void PictureChanged() = 0;
  // Finer news for back ends that redraw regions: text drawn over a client rectangle,
  // and a paint that erased the damaged one (pixels). Sent only to a back end made with
  // DrawNews::Yes.
  virtual void TextDrawn(const RECT& /*area*/) {}
  virtual void PaintBegun(const RECT& /*damaged*/) {}
  // The fixed font: a cell's width, height and ascent in pixels. The default cell is one
  // pixel, as a character display has it.
  virtual TEXTMETRIC TextMetrics() const { return TEXTMETRIC{}; }
  // The system metrics the size formulas use (screen size, scroll bar and frame widths).
  virtual int SystemMetric(int index) const;

  // ---- Started programs ----
  // Hands the display over to a program sharing the front end's terminal, and takes it
  // back.
  virtual void SuspendDisplay() {}
  virtual void ResumeDisplay() {}
  // The size a started program's terminal gets: by default the client area in cells.
  virtual CellSize ProgramDisplaySize() const;
  // Runs a started program until it has ended, waiting on its pty together with the
  // front end's own input: a terminal passes its bytes and keys through live, a window
  // draws its screen, tests type into it. The default shows nothing and passes no keys.
  virtual void RunForeground(ProgramRun& run);

  // ---- Services ----
  // The help viewer: HELP_INDEX shows the help file (a host path) at its index,
  // HELP_QUIT closes a viewer that is still open.
  virtual void WinHelp(const std::string& hostFile, unsigned command) = 0;
  // HELP_KEY: the help file at the topic of a key word (a command word). A viewer that
  // cannot find topics shows the index.
  virtual void WinHelpKey(const std::string& hostFile, const std::string& key) {
    (void)key;
    WinHelp(hostFile, HELP_INDEX);
  }
  // A message box for the few reports made outside the window (start-up failures). The
  // default, for back ends with no display of their own, writes it to stderr.
  virtual void MessageBox(const std::string& text, const std::string& caption);
  virtual void MessageBeep(unsigned type) = 0;

 protected:
  // A back end serves one window system from its construction to its end.
  explicit WindowBackEnd(WindowSystem& windows, DrawNews news = DrawNews::No);
  WindowSystem& Windows() const { return windows_; }
  // Draw news wanted from now on, or no longer: a back end that needs them only at times
  // (while a selection is shown) spares the busiest path the calls meanwhile.
  void WantDrawNews(bool yes);

 private:
  friend class WindowSystem;
  WindowSystem& windows_;
  DrawNews news_;
};

}  // namespace kova::host
