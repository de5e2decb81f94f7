// The shell's state for its whole run, owned by one object that every command handler
// receives: settings, the text window and console, the DOS services, the command line
// and its words, the history, and the values made at start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/shell_settings.h"
#include "dos/dos.h"
#include "shell/history.h"
#include "textwindow/colors.h"
#include "textwindow/console.h"
#include "textwindow/text_window.h"
#include "window/window_system.h"

namespace kova::shell {

class KeptHistory;

constexpr const char* VersionLine = "KOVA Version 1.00";
constexpr int MaxWords = 100;  // ArgumentList holds words 1 to 100

class Shell;

// How a front end starts the shell. The shell itself takes no command-line arguments;
// these say where it runs.
struct ShellOptions {
  std::string exeHostPath;     // the executable, as the host names it
  std::string integrityPath;   // the file the start-up check reads (the running program)
  std::string hostWorkingDir;  // picks the current drive and directory
  bool firstCopy = true;       // no other copy runs (the instance registry decides)
  std::string registryDir;     // where the copies' registry is (front ends: empty default)
  bool extensions = false;     // --extensions: Extensions on for this run, whatever the file says
  std::string programIndex;    // the program index file (front ends: ProgramIndexPath); "": none
  std::optional<dos::FileDateTime> frozenClock;  // tests: a clock that stands still
  int frozenHundredths = 0;
  // Run once with the window open, before the first prompt (the start file).
  void (*beforeFirstPrompt)(Shell&) = nullptr;
};

// The entered line and its words. Words point into CommandLine, cut in place.
struct CommandLineState {
  char CommandLine[256] = {};
  char RawLine[256] = {};
  const char* ArgumentList[MaxWords + 1] = {};  // 1 to ArgCount
  uint16_t ArgCount = 1;
};

// The shell also joins its text window's two listeners, the console and instance sharing.
class Shell : private textwindow::TextWindowEvents {
 public:
  Shell(host::WindowSystem& windows, ShellOptions options);
  ~Shell();

  // Word i of the line (1 is the command word); empty past ArgCount.
  std::string_view Arg(int i) const;
  textwindow::ConsoleOutput& Out() { return console.Out(); }

  // Runs one dispatch with the commands' output going to sink, then gives the output back
  // to the sink it had (what was written has reached sink by then); gives the status.
  int DispatchTo(textwindow::OutputSink& sink, void (*dispatch)(Shell&));

  host::WindowSystem& windows;
  ShellOptions options;
  ShellSettings settings;
  textwindow::TextWindow window;
  textwindow::Console console;
  std::unique_ptr<textwindow::InstanceSharing> sharing;
  std::unique_ptr<dos::Dos> dos;
  CommandLineState line;
  History history;
  std::unique_ptr<KeptHistory> keptHistory;  // the extended editor's, made when first used
  dos::FindRecord search;                    // the search record the file commands share
  // The status the last command left: 0 done, non-zero failed (a started program's exit
  // status, 128 + N when signal N ended it).
  int lastStatus = 0;
  bool stopped = false;  // the user stopped the running command from the keyboard
  // A batch file or a one-shot run is going: nobody sits at a prompt, so COPY and MOVE
  // replace a file without asking unless told to (/-Y), as batch files always did.
  bool scripted = false;
  // Where a run with no window (kova /C, kova FILE.BAT) takes the answer to a question such
  // as DEL's: given the question, the answer letters and the one that means no. Empty in a
  // window, where the keys answer.
  std::function<char(std::string_view question, std::string_view answers, char no)> askElsewhere;

  // Made at start-up. DOS forms for the shell's own texts, host forms for the services.
  std::string ExecutablePath;  // DOS form through the drive map
  std::string HelpFile;        // DOS forms
  std::string SettingsFile;
  std::string helpHostPath;      // where the help file is on the host
  std::string settingsHostPath;  // the settings file found (or to be created)
  std::string winIniHostPath;    // WIN.INI beside the executable
  std::string CurrentDirectory;
  std::string DosVersionText;
  std::string WindowsVersionText;

 private:
  void OnCreate() override { console.OnCreate(); }
  void OnDestroy() override { sharing->OnDestroy(); }
  void OnPaint() override { sharing->OnPaint(); }
  void OnChar(uint8_t ch, bool pasted) override { console.OnChar(ch, pasted); }
  bool OnKeyDown(uint8_t vk) override { return console.OnKeyDown(vk); }
  void OnFocus(bool gained) override { console.OnFocus(gained); }
  bool CaretWanted() const override { return console.CaretWanted(); }
};

}  // namespace kova::shell
