// The settings table and the reading of the settings file's section "KOVA": a missing
// file or key gives the built-in default, and values too long for their fields are cut.
#include "shell/settings.h"

#include <cstring>

#include "base/ascii.h"
#include "base/charset.h"
#include "services/profile.h"
#include "shell/number_list_parser.h"

namespace kova::shell {
namespace {

using S = ShellSettings;
using K = SettingKind;

// One maker per kind, so each row of the table names only the field it fills.
constexpr Setting Switch(const char* key, bool S::*flag) {
  Setting s{key, K::Switch};
  s.flag = flag;
  return s;
}
constexpr Setting Text(const char* key, std::string S::*text, size_t most,
                       const char* saveFailure = nullptr) {
  Setting s{key, K::Text, most};
  s.text = text;
  s.saveFailure = saveFailure;
  return s;
}
constexpr Setting Colour(const char* key, uint16_t (S::*colour)[3], const char* saveFailure) {
  Setting s{key, K::Colour};
  s.colour = colour;
  s.saveFailure = saveFailure;
  return s;
}
constexpr Setting Key(const char* key, uint8_t S::*code) {
  Setting s{key, K::Key};
  s.code = code;
  return s;
}
constexpr Setting ScreenSize(const char* key, int16_t S::*size) {
  Setting s{key, K::ScreenSize};
  s.size = size;
  return s;
}

}  // namespace

const Setting SettingsTable[12] = {
    Switch("AutoTracking", &S::AutoTracking),
    Switch("CheckBreak", &S::CheckBreak),
    Text("IconName", &S::IconName, 79),
    Text("Prompt", &S::Prompt, 255, "Unable to save Prompt string"),
    Colour("TextColor", &S::TextColor, "Unable to save TextColor string"),
    Colour("BackgroundColor", &S::BackgroundColor, "Unable to save BackGroundColor string"),
    ScreenSize("ScreenWidth", &S::ScreenWidth),
    ScreenSize("ScreenHeight", &S::ScreenHeight),
    Text("WindowTitle", &S::WindowTitle, 79),
    Key("HistoryDownKey", &S::HistoryDownKey),
    Key("HistoryUpKey", &S::HistoryUpKey),
    Key("HistorySearchKey", &S::HistorySearchKey),
};

// The switch for the shell's additions (line editing, completion, the kept history). Read
// beside the table, not in it, so that the settings ENV lists stay the twelve.
constexpr Setting ExtensionsSetting = Switch("Extensions", &S::Extensions);

const Setting* FindSetting(const char* key) {
  for (const Setting& s : SettingsTable) {
    if (std::strcmp(s.key, key) == 0) return &s;
  }
  return nullptr;
}

std::string SettingText(const ShellSettings& st, const Setting& s) {
  switch (s.kind) {
    case K::Switch:
      return st.*s.flag ? "TRUE" : "FALSE";
    case K::Text:
      return st.*s.text;
    case K::Colour: {
      const uint16_t* rgb = st.*s.colour;
      return std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " + std::to_string(rgb[2]);
    }
    case K::Key:
      return std::to_string(st.*s.code);
    case K::ScreenSize:
      return std::to_string(st.*s.size);
  }
  return {};
}

void ReadSetting(ShellSettings& st, const Setting& s, const std::string& file) {
  static const ShellSettings defaults;
  const std::string fallback = SettingText(defaults, s);
  switch (s.kind) {
    case K::Switch: {
      std::string v = host::GetPrivateProfileString(SettingsSection, s.key, fallback, 256, file);
      st.*s.flag = !SameIgnoringAsciiCase(v, "FALSE");
      break;
    }
    case K::Text: {
      // The host keeps its files in UTF-8, so a value that is UTF-8 is converted; any
      // other value is taken byte for byte. Read whole and cut once converted: cut in
      // bytes, a value could end inside a character and so no longer be UTF-8.
      std::string v =
          host::GetPrivateProfileString(SettingsSection, s.key, fallback, std::string::npos, file);
      std::string text = Utf8ToCp1252(v).value_or(v);
      if (text.size() > s.most) text.resize(s.most);
      st.*s.text = text;
      break;
    }
    case K::Colour: {
      std::string v = host::GetPrivateProfileString(SettingsSection, s.key, fallback, 256, file);
      ParsedNumbers p;
      NumberListParser(v.c_str(), 3, p);
      for (int i = 0; i < 3; ++i) (st.*s.colour)[i] = p.slot[i + 1];
      break;
    }
    case K::Key:
      st.*s.code = static_cast<uint8_t>(
          host::GetPrivateProfileInt(SettingsSection, s.key, defaults.*s.code, file));
      break;
    case K::ScreenSize:
      // A value past 16 bits or 0 and below comes to the default through the limit.
      st.*s.size = static_cast<int16_t>(static_cast<uint16_t>(
          host::GetPrivateProfileInt(SettingsSection, s.key, defaults.*s.size, file)));
      break;
  }
}

void ReadSettings(ShellSettings& st, const std::string& file) {
  host::ProfileSnapshot once;  // all the settings from one look at the file
  for (const Setting& s : SettingsTable) ReadSetting(st, s, file);
  ReadSetting(st, ExtensionsSetting, file);
  LimitScreenSize(st.ScreenWidth, st.ScreenHeight);
}

}  // namespace kova::shell
