// The XPM drawings in resources/icons are C source: they are compiled in here and read
// with the small part of the XPM form they use (one or two characters a pixel, #RRGGBB).
#include "window/gtk/icons.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "base/ascii.h"

namespace kova::host {
namespace {

#include "icons/color.xpm"
#include "icons/gray.xpm"
#include "icons/mono.xpm"

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The colour of a colour line's "c" entry (the text after the pixel's characters); false
// when it is not one we read.
bool ParseColour(const char* c, uint32_t& argb) {
  while (*c == ' ' || *c == '\t') ++c;
  if (*c != 'c' || (c[1] != ' ' && c[1] != '\t')) return false;
  c += 2;
  while (*c == ' ' || *c == '\t') ++c;
  if (std::strncmp(c, "None", 4) == 0 || std::strncmp(c, "none", 4) == 0) {
    argb = 0;
    return true;
  }
  if (*c != '#') return false;
  uint32_t rgb = 0;
  for (int i = 1; i <= 6; ++i) {
    int v = HexValue(c[i]);
    if (v < 0) return false;
    rgb = rgb * 16 + static_cast<uint32_t>(v);
  }
  argb = 0xFF000000u | rgb;
  return true;
}

}  // namespace

IconPicture ReadXpm(const char* const* lines, int lineCount) {
  IconPicture none;
  if (lineCount < 1 || lines[0] == nullptr) return none;
  int w = 0, h = 0, colours = 0, per = 0;
  if (std::sscanf(lines[0], "%d %d %d %d", &w, &h, &colours, &per) != 4) return none;
  if (w <= 0 || h <= 0 || w > 1024 || h > 1024 || colours <= 0 || per < 1 || per > 2 ||
      lineCount < 1 + colours + h) {
    return none;
  }
  std::map<std::string, uint32_t> table;
  for (int i = 0; i < colours; ++i) {
    const char* line = lines[1 + i];
    if (line == nullptr || std::strlen(line) < static_cast<size_t>(per)) return none;
    uint32_t argb = 0;
    if (!ParseColour(line + per, argb)) return none;
    table[std::string(line, static_cast<size_t>(per))] = argb;
  }
  IconPicture pic;
  pic.width = w;
  pic.height = h;
  pic.argb.assign(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    const char* row = lines[1 + colours + y];
    if (row == nullptr || std::strlen(row) < static_cast<size_t>(w * per)) return none;
    for (int x = 0; x < w; ++x) {
      auto found = table.find(std::string(row + x * per, static_cast<size_t>(per)));
      if (found == table.end()) return none;
      pic.argb[static_cast<size_t>(y) * w + x] = found->second;
    }
  }
  return pic;
}

IconPicture ProgramIcon(const std::string& name) {
  std::string upper;
  for (char c : name) upper += UpperAscii(c);
  auto read = [](const char* const* lines, size_t count) {
    return ReadXpm(lines, static_cast<int>(count));
  };
  if (upper == "COLOR") return read(color_icon, sizeof color_icon / sizeof color_icon[0]);
  if (upper == "GRAY") return read(gray_icon, sizeof gray_icon / sizeof gray_icon[0]);
  if (upper == "MONO") return read(mono_icon, sizeof mono_icon / sizeof mono_icon[0]);
  return IconPicture{};
}

}  // namespace kova::host
