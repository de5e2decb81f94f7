// The three icons of the program (COLOR, GRAY and MONO) as pictures for the desktop: our
// own XPM drawings, built into the program and read here, so no image loader or file
// lookup stands between the settings and the icon.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kova::host {

// An icon in 32-bit ARGB, row by row from the top left.
struct IconPicture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
};

// Reads an XPM drawing (its strings, as the C form holds them); an empty picture when the
// drawing is malformed. Colours are #RRGGBB or None (transparent).
IconPicture ReadXpm(const char* const* lines, int lineCount);

// The icon named COLOR, GRAY or MONO (case ignored); an empty picture for any other name.
IconPicture ProgramIcon(const std::string& name);

}  // namespace kova::host
