// ENV, PATH, PROFILE and PROMPT: the shell's settings listed and partly saved, the DOS
// environment and search path, one section of any Windows-style settings file, and the
// prompt template. The settings-file format itself is the profile service's business.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/charset.h"
#include "commands/commands.h"
#include "commands/messages.h"
#include "services/profile.h"
#include "shell/settings.h"
#include "shell/shell.h"
#include "shell/tokeniser.h"

namespace kova::commands {
namespace {

constexpr const char* InvalidParameter = "Invalid parameter";
constexpr const char* DefaultProfile = "WIN.INI";
constexpr const char* NotFound = " not found";
constexpr const char* Scanning = "Scanning ";
constexpr const char* ScanningFor = " for [";
constexpr const char* SectionNotFound = "Section not found";
constexpr const char* DefaultPrompt = "$p$g";
constexpr size_t KeyListBytes = 255;   // the key names of a section, as one buffer
constexpr size_t ValueBytes = 256;     // one value, its terminator included
constexpr size_t PromptTextStart = 7;  // "PROMPT" and the one space after it

void ListSettings(Shell& sh) {
  for (const shell::Setting& s : shell::SettingsTable) {
    if (!shell::SettingShown(sh.settings, s)) continue;
    sh.Out().Write(s.key).Write('=').Write(shell::SettingText(sh.settings, s)).EndLine();
  }
}

// The settings that are saved (the prompt and the colours), in one replace of the file so
// that it never holds some new values beside old ones; a message for each one not saved.
// The settings in force stay. Texts go to the file in UTF-8, quoted; a text with a byte
// that UTF-8 cannot give back would be read as another text, so it is not saved. 1 when
// one was not saved.
int SaveSettings(Shell& sh) {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<const shell::Setting*> saved;
  std::vector<int> entryOf;  // for each saved setting its entry, -1 when it has none
  for (const shell::Setting& s : shell::SettingsTable) {
    if (s.saveFailure == nullptr) continue;
    saved.push_back(&s);
    std::string value = shell::SettingText(sh.settings, s);
    if (s.kind == shell::SettingKind::Text) {
      if (HasUndefinedCp1252(value)) {
        entryOf.push_back(-1);
        continue;
      }
      value = host::QuotedProfileValue(Cp1252ToUtf8(value));
    }
    entryOf.push_back(static_cast<int>(entries.size()));
    entries.emplace_back(s.key, std::move(value));
  }
  const std::vector<bool> written =
      host::WritePrivateProfileStrings(shell::SettingsSection, entries, sh.settingsHostPath);
  for (size_t i = 0; i < saved.size(); ++i) {
    if (entryOf[i] < 0 || !written[static_cast<size_t>(entryOf[i])]) {
      sh.Out().Write(saved[i]->saveFailure).EndLine();
      status = 1;
    }
  }
  return status;
}

// The value the profile service would give for one name of the key list: the first key of
// that name, any case, cut to fit its buffer, empty when there is none (a name cut short
// at the end of the list may match no key). The section is read once for all its names,
// so a section of many keys in a huge file costs one read, not one per key.
std::string ValueOf(const std::vector<std::pair<std::string, std::string>>& pairs,
                    std::string_view name) {
  name = TrimBlanks(name);
  for (const auto& [key, value] : pairs) {
    if (SameIgnoringAsciiCase(key, name)) {
      return std::string(host::UnquotedProfileValue(value)).substr(0, ValueBytes - 1);
    }
  }
  return {};
}

}  // namespace

int EnvCommand(Shell& sh) {
  const uint16_t count = sh.line.ArgCount;
  if (count == 1) {
    ListSettings(sh);
  } else if (shell::SameWord("KOVA", sh.line.ArgumentList[2])) {
    ListSettings(sh);
    if (count == 3 && shell::SameWord("SAVE", sh.line.ArgumentList[3])) return SaveSettings(sh);
  } else if (shell::SameWord("DOS", sh.line.ArgumentList[2])) {
    for (const std::string& entry : sh.dos->EnvironmentBlock()) {
      if (entry.empty()) break;  // the block ends at its empty string
      sh.Out().Write(entry).EndLine();
    }
  } else {
    sh.Out().Write(InvalidParameter).EndLine();
    return 1;
  }
  return 0;
}

int PathCommand(Shell& sh) {
  std::optional<std::string> path = sh.dos->DosGetEnvVar("PATH");
  sh.Out().Write("PATH=").Write(path.value_or(std::string())).EndLine();
  return 0;
}

// A file not found and a section not found both fail.
int ProfileCommand(Shell& sh) {
  if (sh.line.ArgCount == 1) {
    sh.Out().Write(InvalidParameterCount).EndLine();
    return 1;
  }
  std::string_view fileArg = sh.line.ArgCount >= 3 ? sh.Arg(3) : std::string_view(DefaultProfile);
  std::string full;
  std::optional<std::string> hostFile;
  int handle = 0;
  bool opened = false;
  struct stat st {};
  if (sh.line.ArgCount < 3 && stat(sh.winIniHostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // WIN.INI unnamed is the one the launcher reads, beside the executable, shown by its
    // DOS path where a drive holds it, else by its host path.
    hostFile = sh.winIniHostPath;
    full = sh.dos->DosPathOfHost(sh.winIniHostPath)
               .value_or(Utf8ToCp1252(sh.winIniHostPath).value_or(DefaultProfile));
  } else {
    std::string searchList = sh.dos->DosGetEnvVar("PATH").value_or(std::string());
    std::string found = sh.dos->DosSearchPath(fileArg, searchList);
    full = found.empty() ? std::string() : sh.dos->DosExpandPath(found);
    if (!full.empty() && sh.dos->HostPath(full)) {
      // Read through the file as opened on its drive (where no link leads out), not by its
      // name again: a link put in its place meanwhile would be followed anywhere.
      opened = sh.dos->DosOpenFile(full, handle) == 0;
      hostFile = opened ? sh.dos->HostPathOfHandle(handle) : std::string();
    }
  }
  struct Closer {
    dos::Dos& dos;
    const bool& opened;
    const int& handle;
    ~Closer() {
      if (opened) dos.DosCloseFile(handle);
    }
  } closer{*sh.dos, opened, handle};
  if (!hostFile) {
    sh.Out().Write(UpperText(fileArg)).Write(NotFound).EndLine();
    return 1;
  }
  // The section is shown upper-cased but looked up as typed: the file's own names are
  // matched with only a to z folded, so an upper-cased accented letter would miss them.
  std::string_view typedSection = sh.Arg(2);
  std::string section = UpperText(typedSection);
  sh.Out().Write(Scanning).Write(full).Write(ScanningFor).Write(section).Write(']').EndLine();
  std::string names = host::GetProfileKeyNames(*hostFile, typedSection, KeyListBytes);
  if (names.empty()) {
    sh.Out().Write(SectionNotFound).EndLine();
    return 1;
  }
  sh.Out().Write('[').Write(section).Write(']').EndLine();
  auto pairs = host::GetProfileSection(*hostFile, typedSection);
  for (size_t at = 0; at < names.size();) {
    size_t end = names.find('\0', at);
    if (end == std::string::npos) end = names.size();
    std::string_view name(names.data() + at, end - at);
    if (name.empty()) break;  // a list cut just before a name ends with two NULs
    sh.Out().Write(name).Write('=').Write(ValueOf(pairs, name)).EndLine();
    at = end + 1;
  }
  return 0;
}

// The template is the rest of the line as typed, every space kept, unchecked.
int PromptCommand(Shell& sh) {
  if (sh.line.ArgCount == 1) {
    sh.settings.Prompt = DefaultPrompt;
    return 0;
  }
  const char* raw = sh.line.RawLine;
  size_t length = std::char_traits<char>::length(raw);
  sh.settings.Prompt = length > PromptTextStart ? std::string(raw + PromptTextStart) : "";
  return 0;
}

}  // namespace kova::commands
