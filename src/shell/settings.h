// The thirteen settings, once: the table of their keys in the settings file's section
// "KOVA", what kind of value each holds, how long a text may be, which field of the
// settings record it fills, and whether ENV KOVA SAVE writes it back. The defaults are
// the record's own initialisers. Reading the file, ENV's listing and its save, and the
// headless front end's settings query all go through this table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/shell_settings.h"

namespace kova::shell {

constexpr const char* SettingsSection = "KOVA";

enum class SettingKind : uint8_t {
  Switch,      // TRUE unless the file says FALSE (any case); missing, the default
  Text,        // in the shell's character set, cut to `most` characters
  Colour,      // three numbers: red, green, blue
  Key,         // a key code, 0 to 255
  ScreenSize,  // a width or height, limited as LimitScreenSize says
};

struct Setting {
  const char* key;
  SettingKind kind;
  size_t most = 0;  // Text: the longest value kept
  // Where it lands: the one field its kind uses.
  bool ShellSettings::*flag = nullptr;
  std::string ShellSettings::*text = nullptr;
  uint16_t (ShellSettings::*colour)[3] = nullptr;
  uint8_t ShellSettings::*code = nullptr;
  int16_t ShellSettings::*size = nullptr;
  // Written back by ENV KOVA SAVE, with this report when the write fails; nullptr: never
  // saved.
  const char* saveFailure = nullptr;
  // Listed (by ENV and the settings query) only while on: a switch that, off, leaves the
  // listing as it was before the switch existed.
  bool listedOnlyWhenOn = false;
};

// In the order ENV lists them.
extern const Setting SettingsTable[13];

// Whether ENV lists this setting now.
bool SettingShown(const ShellSettings& settings, const Setting& setting);

// The setting of this key (exact case), or nullptr.
const Setting* FindSetting(const char* key);

// The value as ENV lists it: TRUE/FALSE, the text, "R G B", or the number.
std::string SettingText(const ShellSettings& settings, const Setting& setting);

// Reads every setting from file; a missing file or key gives the built-in default.
void ReadSettings(ShellSettings& settings, const std::string& file);
// Reads one setting from file, as ReadSettings would.
void ReadSetting(ShellSettings& settings, const Setting& setting, const std::string& file);

}  // namespace kova::shell
