// Test support: a whole shell on the headless front end in a child process, with
// temporary directories as its drives and a settings file written for the test. Keys go
// in, the picture comes back as rows of text.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kova::test {

// What the window shows.
struct Picture {
  std::string title;
  bool caretOn = false;
  int caretX = 0, caretY = 0;
  int hbarMin = 0, hbarMax = 0, hbarPos = 0;
  int vbarMin = 0, vbarMax = 0, vbarPos = 0;
  int beeps = 0;
  bool closeEnabled = true;
  bool helpOpen = false;
  std::string helpFile;           // the help file shown, while helpOpen
  std::string helpTopic;          // the topic it was opened at (empty: its index)
  std::vector<std::string> rows;  // client rows, trailing blanks trimmed, UTF-8
};

struct SessionOptions {
  // Lines of section [KOVA]; [Drives] is made from `drives` unless `rawSettings` is set.
  std::vector<std::string> settings{};
  std::map<char, std::string> drives{};  // letter -> host directory (",LABEL" may follow)
  std::string rawSettings{};             // the whole settings file, when set
  bool noSettingsFile = false;
  std::string cwd{};                             // host working directory (default: drive C's)
  int width = 80, height = 25;                   // client area
  std::string clock = "1991-03-07 09:05:03.07";  // "" for the live clock
  std::string registryDir{};  // shares the class words with the copies registered there
  std::string winIni{};       // WIN.INI beside the executable, when set
  std::vector<std::pair<std::string, std::string>> env{};  // replaces the environment when set
  bool keepEnvironment = false;  // pass the test's own environment instead
  std::string exeIn{};           // the executable in this directory of the home, not in the home
  std::vector<std::pair<std::string, std::string>> homeFiles{};  // written before the start
  std::vector<std::string> args{};  // more arguments for kova-headless (--extensions)
  std::string programIndex{};       // the program index file; none when empty
};

class ShellSession {
 public:
  explicit ShellSession(const SessionOptions& options = {});
  ~ShellSession();
  ShellSession(const ShellSession&) = delete;
  ShellSession& operator=(const ShellSession&) = delete;

  // Where the shell lives: the executable's directory, with its settings file.
  const TempDir& home() const { return home_; }
  // The directory of drive C (a temporary one unless the options named one).
  const std::string& driveC() const { return driveC_; }

  void Type(const std::string& text);   // plain characters; "\r" is Enter, "\x1b" Esc
  void Paste(const std::string& text);  // the same, as a paste hands them over
  void Key(const std::string& name, bool ctrl = false);
  void ShiftKey(const std::string& name);
  void Scroll(bool vertical, unsigned code, int pos = 0);
  void Resize(int w, int h);
  void Focus(bool on);
  void Close();
  // Types a line and Enter, then gives the picture once the shell waits again.
  Picture Run(const std::string& line);
  Picture Dump();
  std::vector<std::string> Colours();
  std::vector<std::string> Screen();  // every row of the character screen
  std::string Ask(const std::string& question);
  std::vector<std::string> Limits();

  // The rows the command of the last Run wrote: those after the row of the typed line
  // up to the row of the next prompt, from the character screen.
  std::vector<std::string> Output(const std::string& line);

  // Ends the input and gives the exit code (or -1 when the shell does not end within
  // a few seconds; it is killed then).
  int Finish();
  bool Running();
  pid_t pid() const { return pid_; }

 private:
  std::string Request(const std::string& line, const std::string& terminator);
  void Send(const std::string& line);

  TempDir home_;
  std::unique_ptr<TempDir> ownC_;
  std::string driveC_;
  pid_t pid_ = -1;
  int toShell_ = -1;
  int fromShell_ = -1;
  std::string pending_;
  int exitCode_ = -2;
};

// Rows of a picture, joined with '\n', for readable failure messages.
std::string Joined(const std::vector<std::string>& rows);

}  // namespace kova::test
