// The twelve settings, read in their fixed order; a missing file or key gives the
// built-in default, and values too long for their buffers are cut.
#include "shell/settings.h"
#include "base/ascii.h"

#include "base/charset.h"
#include "host/profile.h"
#include "textwindow/text_window.h"

namespace kova::shell {
namespace {

bool ReadSwitch(const std::string& file, const char* key) {
  std::string v = host::GetPrivateProfileString(SettingsSection, key, "TRUE", 256, file);
  return !SameIgnoringAsciiCase(v, "FALSE");
}

// A text setting in the shell's character set: the host keeps its files in UTF-8, so a
// value that is UTF-8 is converted; any other value is taken byte for byte. Cut to `most`.
std::string ReadText(const std::string& file, const char* key, const char* fallback, size_t most) {
  std::string v =
      host::GetPrivateProfileString(SettingsSection, key, fallback, 4 * (most + 1), file);
  std::string text = Utf8ToCp1252(v).value_or(v);
  if (text.size() > most) text.resize(most);
  return text;
}

void ReadColour(const std::string& file, const char* key, const char* fallback, uint16_t rgb[3]) {
  std::string v = host::GetPrivateProfileString(SettingsSection, key, fallback, 256, file);
  ParsedNumbers p;
  NumberListParser(v.c_str(), 3, p);
  for (int i = 0; i < 3; ++i) rgb[i] = p.slot[i + 1];
}

}  // namespace

int NumberListParser(const char* text, int n, ParsedNumbers& numbers) {
  int count = 0;
  const char* p = text;
  if (n > 10) n = 10;
  for (int i = 1; i <= n; ++i) {
    numbers.slot[i] = 0;
    if (*p == 0) continue;
    while (*p != 0 && (*p < '0' || *p > '9')) ++p;
    while (*p >= '0' && *p <= '9') {
      numbers.slot[i] = static_cast<uint16_t>(numbers.slot[i] * 10 + (*p - '0'));
      count = i;
      ++p;
    }
  }
  return count;
}

void ReadTextColor(ShellSettings& s, const std::string& file) {
  ReadColour(file, "TextColor", "192 192 192", s.TextColor);
}

void ReadBackgroundColor(ShellSettings& s, const std::string& file) {
  ReadColour(file, "BackgroundColor", "0 0 0", s.BackgroundColor);
}

void ReadSettings(ShellSettings& s, const std::string& file) {
  s.AutoTracking = ReadSwitch(file, "AutoTracking");
  s.CheckBreak = ReadSwitch(file, "CheckBreak");
  s.IconName = ReadText(file, "IconName", "color", 79);
  s.Prompt = ReadText(file, "Prompt", "$p$g", 255);
  ReadTextColor(s, file);
  ReadBackgroundColor(s, file);
  s.HistoryUpKey =
      static_cast<uint8_t>(host::GetPrivateProfileInt(SettingsSection, "HistoryUpKey", 5, file));
  s.HistoryDownKey =
      static_cast<uint8_t>(host::GetPrivateProfileInt(SettingsSection, "HistoryDownKey", 24, file));
  s.HistorySearchKey = static_cast<uint8_t>(
      host::GetPrivateProfileInt(SettingsSection, "HistorySearchKey", 9, file));
  auto width =
      static_cast<uint16_t>(host::GetPrivateProfileInt(SettingsSection, "ScreenWidth", 80, file));
  auto height =
      static_cast<uint16_t>(host::GetPrivateProfileInt(SettingsSection, "ScreenHeight", 100, file));
  s.ScreenWidth = static_cast<int16_t>(width == 0 ? 80 : width);
  s.ScreenHeight = static_cast<int16_t>(height == 0 ? 100 : height);
  textwindow::LimitScreenSize(s.ScreenWidth, s.ScreenHeight);
  s.WindowTitle = ReadText(file, "WindowTitle", "KOVA", 79);
}

}  // namespace kova::shell
