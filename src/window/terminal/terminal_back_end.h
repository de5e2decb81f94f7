// The terminal back end of the host window system, the one the real program uses: the
// client area is the terminal less its last row and, when there is a column to spare, its
// last column, where the scroll bars are drawn; keys, mouse and focus come from the terminal; the
// picture reaches the terminal coalesced, as a diff of what it already shows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "window/paste_queue.h"
#include "window/terminal/frame_writer.h"
#include "window/terminal/help_pager.h"
#include "window/terminal/input_decoder.h"
#include "window/terminal/scroll_bar.h"
#include "window/terminal/terminal_session.h"
#include "window/window_back_end.h"
#include "window/window_system.h"

namespace kova::host {

class TerminalBackEnd : public WindowBackEnd {
 public:
  // Takes over the terminal on stdin and stdout: raw mode, the alternate screen, mouse and
  // focus reports; the client area gets the terminal's size less the scroll bars.
  explicit TerminalBackEnd(WindowSystem& windows);
  TerminalBackEnd(WindowSystem& windows, int inFd, int outFd);
  ~TerminalBackEnd() override;

  // False when stdin is not a terminal (the back end then reads it as plain bytes).
  bool IsTerminal() const { return session_.IsTerminal(); }

  // Why the terminal front end cannot run on stdin and stdout, in one line ("" when it
  // can): either is not a terminal, or TERM names no terminal that can move the cursor.
  static std::string CannotRunHere();
  // The capabilities of the terminal TERM names, COLORTERM considered.
  static bool LoadCaps(TerminalCaps& caps, std::string& reason);

  void PumpInput(bool block) override;
  void PictureChanged() override { dirty_ = true; }
  CellSize ProgramDisplaySize() const override { return CellSize{cols_, rows_}; }
  void RunForeground(ProgramRun& run) override;  // in terminal_program.cpp
  void SuspendDisplay() override;
  void ResumeDisplay() override;
  void WinHelp(const std::string& hostFile, unsigned command) override;
  void WinHelpKey(const std::string& hostFile, const std::string& key) override;
  int SystemMetric(int index) const override;
  void MessageBeep(unsigned type) override;
  void MessageBox(const std::string& text, const std::string& caption) override;

  // Sends the picture to the terminal now, if anything changed.
  void Present();

 private:
  enum class Mode : uint8_t { Shell, Pager, Box };
  struct Drag {
    bool active = false;
    int bar = SB_VERT;
    int cell = 0;  // the track cell the thumb is drawn in while dragged
    int pos = 0;   // the position last reported with SB_THUMBTRACK
  };

  // Waits up to timeoutMs (-1: no limit) for input or a signal and decodes what came.
  void WaitForInput(int timeoutMs);
  void RunModal(Mode mode, const std::function<bool(const InputEvent&)>& handle);
  void ReadStdin();
  void HandleSignals();
  void HandleResize(bool force);
  void RequestClose(bool fromSignal);
  [[noreturn]] void ForceEnd(int status);
  size_t BurstCut(int64_t now);  // where an unbracketed burst past the type-ahead is cut
  void PostShellEvents();
  // Hands the shell the next pasted keys when it waits for one; false when none wait.
  bool FeedPaste();
  void HandleMouse(const InputEvent& e);
  void HandleMenuEvent(const InputEvent& e);
  void SetReportedFocus(bool focus);
  void PostScroll(int bar, uint32_t code, int pos);

  void Compose();
  void ComposeShell();
  void DrawBar(int bar);
  void DrawMenu();
  void DrawBox();
  void DrawInactiveCaption();
  void PutCell(int x, int y, char32_t ch, COLORREF fg, COLORREF bg);
  void PutString(int x, int y, const std::string& text, COLORREF fg, COLORREF bg);
  void PutUnicode(int x, int y, const std::u32string& text, COLORREF fg, COLORREF bg);

  TerminalCaps caps_;  // before session_, which is made from it
  TerminalSession session_;
  FrameWriter frame_;
  InputDecoder decoder_;
  HelpPager pager_;
  PasteQueue paste_;                // pasted keys the shell has not taken yet
  std::vector<InputEvent> events_;  // decoded, not yet handled
  std::string out_;                 // the frame being built, kept for its capacity
  char32_t glyphs_[256];            // cp1252 byte to what the terminal shows
  bool unicode_ = true;             // the locale is UTF-8: box and bar glyphs may be used
  int cols_ = 0;
  int rows_ = 0;
  TerminalLayout layout_;     // the client area and the bars in the terminal
  bool limitsKnown_ = false;  // layout_ follows the window's size limits
  bool measuring_ = false;    // the window's limits are being asked for
  bool dirty_ = true;
  bool composeAll_ = true;      // every row of the frame is composed again next time
  bool plainComposed_ = false;  // the last frame composed was the shell with no overlay
  int bells_ = 0;
  std::string titleShown_;  // the title last sent (cp1252)
  bool titleSet_ = false;
  Mode mode_ = Mode::Shell;
  bool menuOpen_ = false;
  std::string boxText_;
  std::string boxCaption_;
  Drag drag_;
  bool focusReported_ = true;  // assumed at start; terminals report only changes
  bool suspended_ = false;
  bool inputEnded_ = false;   // stdin reached its end or failed
  bool closePosted_ = false;  // SC_CLOSE posted for a signal or the end of input
  bool leaveModal_ = false;   // the pager or box must close (a close request came)
  int64_t lastPresentUs_ = 0;
  int64_t dirtySinceUs_ = 0;  // when the picture first changed after the last frame (0: not)
  int64_t lastPollUs_ = 0;
  // The burst of keys being read (see BurstCut).
  int64_t burstLastUs_ = 0;     // when its last piece came
  size_t burstKeys_ = 0;        // keys of it handed to the shell
  bool burstDropping_ = false;  // it went past the type-ahead: the rest goes
  bool burstLineOpen_ = false;  // its last key handed over was no Enter
};

}  // namespace kova::host
