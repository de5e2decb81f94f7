// Test support: the real `kova` in a tmux pane of its own (a private tmux server per
// session), with keys sent and the pane read back as text.
#pragma once

#include <string>
#include <vector>

#include "support/shell_session.h"

namespace kova::test {

// Runs a program directly (no shell) and gives its standard output.
std::string RunProgram(const std::vector<std::string>& args);

// Ends the private tmux server on this socket: its panes hang up, as a terminal that
// closes does. What ran in them (with its children) has a few seconds to end and is then
// killed, so that no test leaves a process behind.
void EndTmuxServer(const std::string& socket);

class TmuxSession {
 public:
  // Copies the kova binary and its help file into a temporary home with a settings file
  // (section [KOVA] from `settings`, drive C: a temporary directory) and starts it in a
  // pane of cols x rows.
  TmuxSession(int cols, int rows, const std::vector<std::string>& settings = {},
              const std::string& term = "xterm-256color");
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  const TempDir& home() const { return home_; }
  const TempDir& driveC() const { return driveC_; }

  void SendLiteral(const std::string& text);  // characters as typed
  void SendKeys(const std::string& keys);     // tmux key names: Enter, Escape, C-c, PageUp...
  void Paste(const std::string& text);        // as the terminal pastes: bracketed when asked
  std::vector<std::string> Capture();         // the pane's rows, trailing blanks trimmed
  // Waits until some row contains text; false after the timeout.
  bool WaitFor(const std::string& text, int timeoutMs = 5000);
  bool WaitGone(const std::string& text, int timeoutMs = 5000);
  bool PaneDead();   // the program in the pane has ended
  int ExitStatus();  // of the ended program (-1 while it runs)
  std::string Tmux(const std::vector<std::string>& args);  // runs tmux on this server

 private:
  TempDir home_;
  TempDir driveC_;
  std::string socket_;
};

}  // namespace kova::test
