// The three icons under resources/icons: 32 by 32, at most 16 colours, and only the
// colours each is meant to be drawn in.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kova::test {
namespace {

struct Xpm {
  int width = 0, height = 0, colours = 0;
  std::map<char, std::string> palette;  // pixel character -> #RRGGBB
  std::vector<std::string> rows;
};

// The quoted strings of an XPM file, in order: values, colours, then the pixel rows.
bool LoadXpm(const std::string& path, Xpm& xpm) {
  std::ifstream in(path);
  std::vector<std::string> strings;
  std::string line;
  while (std::getline(in, line)) {
    size_t open = line.find('"');
    size_t close = line.rfind('"');
    if (open != std::string::npos && close > open) {
      strings.push_back(line.substr(open + 1, close - open - 1));
    }
  }
  if (strings.empty()) return false;
  int perPixel = 0;
  std::istringstream values(strings[0]);
  values >> xpm.width >> xpm.height >> xpm.colours >> perPixel;
  if (perPixel != 1 || static_cast<int>(strings.size()) != 1 + xpm.colours + xpm.height) {
    return false;
  }
  for (int i = 1; i <= xpm.colours; ++i) {
    const std::string& s = strings[i];
    if (s.size() < 5 || s.compare(1, 3, " c ") != 0) return false;
    xpm.palette[s[0]] = s.substr(4);
  }
  xpm.rows.assign(strings.begin() + 1 + xpm.colours, strings.end());
  return true;
}

TEST(Icons, EachIs32By32InItsOwnColours) {
  const std::string black = "#000000", white = "#FFFFFF", grey = "#808080", silver = "#C0C0C0",
                    red = "#FF0000", blue = "#0000FF";
  struct Case {
    const char* file;
    std::set<std::string> allowed;
    std::set<std::string> required;
  };
  const Case cases[] = {
      {"color", {black, grey, silver, white, red, blue}, {black, white, red, blue}},
      {"gray", {black, grey, silver, white}, {black, white}},
      {"mono", {black, white}, {black, white}},
  };
  for (const Case& c : cases) {
    Xpm xpm;
    ASSERT_TRUE(LoadXpm(std::string(KOVA_SOURCE_DIR) + "/resources/icons/" + c.file + ".xpm", xpm))
        << c.file;
    EXPECT_EQ(xpm.width, 32) << c.file;
    EXPECT_EQ(xpm.height, 32) << c.file;
    EXPECT_LE(xpm.colours, 16) << c.file;
    std::set<std::string> used;
    for (const std::string& row : xpm.rows) {
      ASSERT_EQ(row.size(), 32u) << c.file;
      for (char p : row) {
        ASSERT_TRUE(xpm.palette.count(p)) << c.file << " pixel '" << p << "'";
        used.insert(xpm.palette[p]);
      }
    }
    for (const std::string& colour : used) EXPECT_TRUE(c.allowed.count(colour)) << c.file << colour;
    for (const std::string& colour : c.required)
      EXPECT_TRUE(used.count(colour)) << c.file << colour;
    // GRAY shows some grey: it is the colour picture, not the black-and-white one.
    if (std::string(c.file) == "gray") {
      EXPECT_TRUE(used.count(grey) || used.count(silver));
    }
  }
}

}  // namespace
}  // namespace kova::test
