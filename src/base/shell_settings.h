// The twelve settings in force, each known by its key in the settings file. A plain
// record shared by the layers; its initialisers are the built-in defaults. Which key
// fills which field, and how, is the settings table's (shell/settings.h).
#pragma once

#include <cstdint>
#include <string>

namespace kova {

constexpr int16_t DefaultScreenWidth = 80;
constexpr int16_t DefaultScreenHeight = 100;

struct ShellSettings {
  bool AutoTracking = true;  // output brings the cursor into view
  bool CheckBreak = true;    // Ctrl+C and Ctrl+Break stop the shell; Close is available
  std::string IconName = "color";
  std::string Prompt = "$p$g";  // at most 255 characters
  uint16_t TextColor[3] = {192, 192, 192};
  uint16_t BackgroundColor[3] = {0, 0, 0};
  uint8_t HistoryUpKey = 5;
  uint8_t HistoryDownKey = 24;
  uint8_t HistorySearchKey = 9;
  int16_t ScreenWidth = DefaultScreenWidth;
  int16_t ScreenHeight = DefaultScreenHeight;
  std::string WindowTitle = "KOVA";  // at most 79 characters
  bool Extensions = false;
};

// Screen sizes are limited so the buffer stays small: a size of 0 or below takes the
// default, and the height is lowered until width x height fits in 16 bits.
void LimitScreenSize(int16_t& width, int16_t& height);

}  // namespace kova
