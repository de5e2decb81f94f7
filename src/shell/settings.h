// Reading the settings file's section "KOVA" into the settings in force, and the small
// parser that pulls numbers out of a text (colours, COLOR, DATE and TIME).
#pragma once

#include <cstdint>
#include <string>

#include "base/shell_settings.h"

namespace kova::shell {

constexpr const char* SettingsSection = "KOVA";

// Slots 1 to 10; slot 0 is unused.
struct ParsedNumbers {
  uint16_t slot[11] = {};
};

// Up to n (1 to 10) unsigned 16-bit numbers out of text, any non-digit separating them;
// gives how many were found. Slots after the last found (up to n) become 0.
int NumberListParser(const char* text, int n, ParsedNumbers& numbers);

void ReadSettings(ShellSettings& settings, const std::string& file);
void ReadTextColor(ShellSettings& settings, const std::string& file);
void ReadBackgroundColor(ShellSettings& settings, const std::string& file);

}  // namespace kova::shell
