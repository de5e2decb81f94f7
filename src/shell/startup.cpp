// Start-up finds the executable, checks it, derives the help and settings files from its
// path, reads the settings, opens the window, joins the other copies, makes the version
// texts and runs the command loop for the rest of the program's life.
#include "shell/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "base/ascii.h"
#include "base/charset.h"
#include "base/host_path.h"
#include "programs/session_keeper.h"
#include "services/profile.h"
#include "shell/line_edit_ext.h"
#include "shell/line_editor.h"
#include "shell/prompt.h"
#include "shell/settings.h"
#include "shell/shell.h"
#include "shell/tokeniser.h"

namespace kova::shell {
namespace {

// The executable can be opened and begins as a program file does; a truncated or
// replaced file fails here before anything else runs.
bool ExecutableIntact(const std::string& hostPath) {
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char magic[4] = {0, 0, 0, 0};
  ssize_t n = read(fd, magic, sizeof magic);
  close(fd);
  return n == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

// The settings file beside the executable, found whatever the case of its name; a new
// one would be created in lower case.
std::string SettingsHostPath(const std::string& exeHost, const char* ext) {
  std::string derived = DerivedFileName(exeHost, ext);
  size_t slash = derived.rfind('/');
  std::string dir = slash == std::string::npos ? "." : derived.substr(0, slash);
  std::string name = slash == std::string::npos ? derived : derived.substr(slash + 1);
  if (auto found = host::FindFileIgnoringCase(dir, name)) return *found;
  for (char& c : name) {
    c = LowerAscii(c);
  }
  return JoinHost(dir, name);
}

// The drive map: section "Drives" of the settings file, one key per letter, each value a
// host directory, an optional label after a comma, and after a second comma the word
// WideLinks when links may lead outside the drive. With none, C: is the host root.
std::vector<dos::Drive> ReadDriveMap(const std::string& settingsFile) {
  std::vector<dos::Drive> drives;
  for (const auto& [key, value] : host::GetProfileSection(settingsFile, "Drives")) {
    if (key.size() != 1) continue;
    char letter = key[0];
    letter = UpperAscii(letter);
    if (letter < 'A' || letter > 'Z') continue;
    bool taken = false;
    for (const auto& d : drives) taken = taken || d.letter == letter;
    if (taken) continue;
    dos::Drive d;
    d.letter = letter;
    size_t comma = value.find(',');
    d.hostDir = value.substr(0, comma);
    if (comma != std::string::npos) {
      std::string label = value.substr(comma + 1);
      // A label holds no comma, so what follows one is an option.
      if (size_t option = label.find(','); option != std::string::npos) {
        const std::string_view word = std::string_view(label).substr(option + 1);
        d.wideLinks = SameIgnoringAsciiCase(TrimBlanks(word), "WideLinks");
        label.resize(option);
      }
      // A DOS label is at most 11 characters, in capitals.
      d.label = Utf8ToCp1252(label).value_or(std::string());
      if (d.label.size() > 11) d.label.resize(11);
      for (char& c : d.label) c = UpperCp1252(c);
    }
    while (d.hostDir.size() > 1 && d.hostDir.back() == '/') d.hostDir.pop_back();
    if (d.hostDir.empty() || d.hostDir[0] != '/') continue;
    drives.push_back(d);
  }
  if (drives.empty()) drives.push_back(dos::Drive{'C', "/", ""});
  return drives;
}

std::string Cut(std::string s, size_t most) {
  if (s.size() > most) s.resize(most);
  return s;
}

}  // namespace

std::string DerivedFileName(const std::string& path, const char* ext) {
  size_t dot = path.find('.');
  return path.substr(0, dot) + ext;
}

void PrepareShell(Shell& shell) {
  const std::string& exe = shell.options.exeHostPath;
  if (!ExecutableIntact(shell.options.integrityPath.empty() ? exe : shell.options.integrityPath)) {
    shell.windows.MessageBox("KOVA cannot read its own program file " + exe + ".", "KOVA");
    std::exit(1);
  }
  shell.settingsHostPath = SettingsHostPath(exe, ".ini");
  shell.helpHostPath = SettingsHostPath(exe, ".hlp");
  size_t slash = exe.rfind('/');
  // WIN.INI is named as it is, in the executable's directory (whatever full stops that
  // directory's path holds), and found whatever the case of its name.
  std::string exeDir = slash == std::string::npos ? "." : exe.substr(0, slash == 0 ? 1 : slash);
  shell.winIniHostPath = host::FindFileIgnoringCase(exeDir, "win.ini")
                             .value_or(exeDir + (exeDir == "/" ? "" : "/") + "win.ini");
  std::vector<dos::Drive> drives;
  {
    host::ProfileSnapshot once;  // the settings and the drive map from one look at the file
    ReadSettings(shell.settings, shell.settingsHostPath);
    drives = ReadDriveMap(shell.settingsHostPath);
  }
  if (shell.options.extensions) shell.settings.Extensions = true;
  shell.dos = std::make_unique<dos::Dos>(std::move(drives), shell.options.hostWorkingDir);
  shell.dos->SetLongNames(shell.settings.Extensions);
  if (shell.options.frozenClock) {
    shell.dos->FreezeClock(*shell.options.frozenClock, shell.options.frozenHundredths);
  }
  shell.ExecutablePath = Cut(shell.dos->DosPathOfHost(exe).value_or(std::string()), 79);
  shell.HelpFile = Cut(DerivedFileName(shell.ExecutablePath, ".HLP"), 79);
  shell.SettingsFile = Cut(DerivedFileName(shell.ExecutablePath, ".INI"), 79);

  int major = 0, minor = 0;
  dos::Dos::DosVersion(major, minor);
  shell.DosVersionText = "DOS Version " + std::to_string(major) + "." + std::to_string(minor);
  // The platform stood in for is Windows 3.1: major 3, minor 10.
  shell.WindowsVersionText = "Windows Version 3.10";
  shell.history.Clear();
}

void StartShell(Shell& shell, CommandDispatcher dispatch) {
  PrepareShell(shell);
  shell.window.OpenTextWindow();
  shell.sharing->StartupStep();
  if (shell.options.beforeFirstPrompt != nullptr) shell.options.beforeFirstPrompt(shell);
  // What every start of a program needs is made while the first prompt waits, not by the
  // first start.
  shell.windows.WhenIdle(host::PrepareSessionKeeper);
  CommandLoop(shell, dispatch);
}

void CommandLoop(Shell& shell, CommandDispatcher dispatch) {
  for (;;) {
    shell.CurrentDirectory = shell.dos->DosGetCurDir(0);
    ExpandPrompt(shell);
    uint16_t length =
        shell.settings.Extensions ? ReadCommandLineExt(shell) : ReadCommandLine(shell);
    std::memcpy(shell.line.RawLine, shell.line.CommandLine, length + 1);
    shell.history.StoreHistory(shell.line.CommandLine, length);
    SplitWords(shell);
    // What the DOS layer found out while the prompt was shown may be stale by now: the
    // command starts afresh, and what it found out ends with it.
    shell.dos->EndCommand();
    dispatch(shell);
    shell.dos->EndCommand();
  }
}

}  // namespace kova::shell
