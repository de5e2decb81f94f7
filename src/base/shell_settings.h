// The twelve settings in force, each known by its key in the settings file. A plain
// record shared by the layers; reading and saving them is the shell's job.
#pragma once

#include <cstdint>
#include <string>

namespace kova {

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
  int16_t ScreenWidth = 80;
  int16_t ScreenHeight = 100;
  std::string WindowTitle = "KOVA";  // at most 79 characters
};

}  // namespace kova
