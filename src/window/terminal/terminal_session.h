// The terminal itself: raw mode and the alternate screen with mouse and focus reports,
// the window size, writing whole frames, and the signals that concern the display.
// The terminal is put back on every way out: exit, the end of the session, a stop signal,
// and crash signals (restored with async-signal-safe calls before the signal goes on).
#pragma once

#include <string>

#include "window/terminal/terminal_caps.h"

namespace kova::host {

// What the signal handlers have reported since the last look.
struct SignalReport {
  bool resized = false;    // SIGWINCH
  bool terminate = false;  // SIGTERM or SIGHUP
  bool continued = false;  // SIGCONT: the terminal may have been changed meanwhile
};

class TerminalSession {
 public:
  TerminalSession(int inFd, int outFd, const TerminalCaps& caps);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Raw mode and the display modes on; leaves them off again.
  void EnterDisplay();
  void LeaveDisplay();
  // After a stop and continue: the modes again (the screen must be repainted).
  void Reenter();
  // Gives the screen to a started program while input stays raw, so that its keys pass
  // through byte for byte: the display modes off, as on leaving, but the screen kept and
  // cleared (the main screen stays the user's). TakeBack turns them on again; AfterStop
  // restores raw input after a stop.
  void HandOver();
  void TakeBack();
  void AfterStop();
  bool DisplayActive() const { return active_; }
  bool IsTerminal() const { return isTerminal_; }

  // The terminal's size in cells, limited to sane bounds (80 by 24 when it cannot tell).
  void QuerySize(int& cols, int& rows) const;

  // Writes all of text (one write unless the terminal takes it in parts).
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  void Write(const char* bytes, size_t size);

  // False from the moment a stop or crash signal gave the terminal back until it is taken
  // again: another thread writing to the terminal holds back meanwhile.
  static bool StillHeld();

  int InputFd() const { return inFd_; }
  int OutputFd() const { return outFd_; }
  int SignalFd() const { return pipeRead_; }  // readable when a signal was reported
  SignalReport TakeSignals();

 private:
  void ApplyRawMode(bool saveFirst);

  std::string enter_;     // the display modes on, from the terminal's capabilities
  std::string modes_;     // the input modes alone, for taking the terminal back
  std::string leave_;     // everything off again
  std::string handOver_;  // everything off but the screen, cleared for a program
  int inFd_;
  int outFd_;
  int pipeRead_ = -1;
  bool isTerminal_ = false;
  bool active_ = false;
  bool outputBroken_ = false;  // the terminal went away; writing is pointless
  bool owner_ = false;         // this session installed the process's signal handlers
};

}  // namespace kova::host
