// Variables live in the process environment itself, so started programs (by the pty
// path or directly) get exactly what SET shows, and the launcher's program search reads
// PATH afresh each time.
#include "extensions/variables.h"

#include <cstdlib>

#include "base/ascii.h"
#include "base/charset.h"
#include "dos/dos.h"
#include "extensions/extension_state.h"
#include "services/profile.h"
#include "shell/date_time_text.h"
#include "shell/shell.h"

// Looks up and changes shell variables, converting between the shell's character set and the
// host's UTF-8. Lookup asks the DOS layer first and computes a few names itself; setting goes
// straight to the process environment. The settings section is applied through the same setter, so
// its entries get the same checks and PATH conversion. The parser reaches lookup through a
// callback.
extern char** environ;

namespace kova::extensions {
namespace {

// The host name of an existing variable that matches ignoring case.
std::optional<std::string> ExistingName(std::string_view hostName) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    // Returned as a copy, since the caller unsets this very entry and still needs its spelling.
    if (SameIgnoringAsciiCase(text.substr(0, eq), hostName)) return std::string(text.substr(0, eq));
  }
  return std::nullopt;
}

// DOS directories separated by ';' as host ones separated by ':'; those on no drive
// are left out.
std::string HostPathList(shell::Shell& shell, std::string_view list) {
  std::string out;
  while (!list.empty()) {
    size_t semi = list.find(';');
    std::string dir(TrimBlanks(list.substr(0, semi)));
    list = semi == std::string_view::npos ? std::string_view() : list.substr(semi + 1);
    if (dir.empty()) continue;
    std::optional<std::string> host = shell.dos->HostPath(dir);
    // A host path containing ':' would read as two directories in the joined list, so it is
    // dropped.
    if (!host || host->find(':') != std::string::npos) continue;
    if (!out.empty()) out += ':';
    out += *host;
  }
  return out;
}

}  // namespace

std::optional<std::string> VariableValue(shell::Shell& shell, std::string_view name) {
  // A variable really set under one of the names below hides the computed value.
  if (std::optional<std::string> v = shell.dos->DosGetEnvVar(name)) return v;
  if (SameIgnoringAsciiCase(name, "CD")) return shell.dos->DosGetCurDir(0);
  if (SameIgnoringAsciiCase(name, "DATE")) return shell::DateText(shell.dos->DosGetDate());
  if (SameIgnoringAsciiCase(name, "TIME")) return shell::TimeText(shell.dos->DosGetTime());
  if (SameIgnoringAsciiCase(name, "ERRORLEVEL")) return std::to_string(shell.lastStatus);
  return std::nullopt;
}

bool SetVariable(shell::Shell& shell, std::string_view name, std::string_view value) {
  // '=' would end the name early in the environment entry, and a NUL would cut the C strings given
  // to setenv.
  if (name.empty() || name.find('=') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos || value.find('\0') != std::string_view::npos) {
    return false;
  }
  std::string hostName = Cp1252ToUtf8(name);
  if (std::optional<std::string> existing = ExistingName(hostName)) {
    // The spelling already there is kept: setting "path" where PATH exists changes PATH and adds
    // no second entry.
    hostName = *existing;
    unsetenv(existing->c_str());
  }
  // Tested on the typed value, so a PATH whose directories are all left out is set empty, not
  // removed.
  if (value.empty()) return true;
  std::string hostValue =
      SameIgnoringAsciiCase(name, "PATH") ? HostPathList(shell, value) : Cp1252ToUtf8(value);
  return setenv(hostName.c_str(), hostValue.c_str(), 1) == 0;
}

void LoadEnvironmentSection(shell::Shell& shell) {
  ExtensionState& st = StateOf(shell);
  if (st.environmentLoaded) return;
  // Marked before the checks, so a call that finds no settings path or DOS layer also counts as
  // the one load.
  st.environmentLoaded = true;
  if (shell.settingsHostPath.empty() || !shell.dos) return;
  for (const auto& [key, value] : host::GetProfileSection(shell.settingsHostPath, "Environment")) {
    std::string name = Utf8ToCp1252(key).value_or(key);
    SetVariable(shell, name, Utf8ToCp1252(value).value_or(value));
  }
}

ParseOptions ShellParseOptions(shell::Shell& shell) {
  ParseOptions o;
  // Holds the shell by reference, so the options must not outlive it; values are read at each
  // expansion.
  o.variable = [&shell](std::string_view name) { return VariableValue(shell, name); };
  return o;
}

}  // namespace kova::extensions
