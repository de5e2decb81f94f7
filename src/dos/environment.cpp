// The DOS environment: the host's own, in the shell's character set, with PATH in DOS
// form (each host directory through the drive map; those on no drive are left out).
#include <unistd.h>

#include "base/ascii.h"
#include "base/charset.h"
#include "dos/dos_internal.h"

extern char** environ;

namespace kova::dos {
namespace {}  // namespace

// The value of one environment entry as DOS shows it.
static std::string DosValue(Dos& dos, std::string_view name, std::string_view value) {
  if (!SameIgnoringAsciiCase(name, "PATH")) return Utf8ToCp1252Replacing(value);
  std::vector<std::string> dirs;
  while (!value.empty()) {
    size_t colon = value.find(':');
    std::string dir(value.substr(0, colon));
    value = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
    if (!dir.empty() && dir[0] == '/') dirs.push_back(std::move(dir));
  }
  std::string out;
  for (const std::optional<std::string>& text : dos.DosPathsOfHost(dirs)) {
    if (!text) continue;
    if (!out.empty()) out += ';';
    out += *text;
  }
  return out;
}

std::optional<std::string> Dos::DosGetEnvVar(std::string_view name) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    std::string dosName = Utf8ToCp1252Replacing(text.substr(0, eq));
    if (SameIgnoringAsciiCase(dosName, name)) return DosValue(*this, dosName, text.substr(eq + 1));
  }
  return std::nullopt;
}

std::vector<std::string> Dos::EnvironmentBlock() {
  std::vector<std::string> block;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    std::string dosName = Utf8ToCp1252Replacing(text.substr(0, eq));
    block.push_back(dosName + "=" + DosValue(*this, dosName, text.substr(eq + 1)));
  }
  return block;
}

}  // namespace kova::dos
