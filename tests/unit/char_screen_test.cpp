// The character screen on its own: writing rules, the ring of rows, view arithmetic.
#include "textwindow/char_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova::textwindow {
namespace {

struct Span {
  int row, left, right;
  bool operator==(const Span&) const = default;
};

struct Recorder : ScreenClient {
  std::vector<Span> spans;
  int scrolls = 0;
  int beeps = 0;
  void DrawRowSpan(int row, int left, int right) override { spans.push_back({row, left, right}); }
  void ScreenScrolledUp() override { ++scrolls; }
  void Beep() override { ++beeps; }
};

std::string Row(const CharScreen& s, int row) {
  std::string r(reinterpret_cast<const char*>(s.RowAt(0, row)), s.Width());
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

void Put(CharScreen& s, Recorder& rec, const std::string& text) {
  s.PutChars(reinterpret_cast<const uint8_t*>(text.data()), text.size(), rec);
}

struct WriteCase {
  const char* name;
  std::string text;
  std::vector<std::string> rows;  // first rows of a 10 x 4 screen
  int col, row;                   // cursor afterwards
};

TEST(CharScreen, WritingRules) {
  const WriteCase cases[] = {
      {"plain", "abc", {"abc"}, 3, 0},
      {"CR makes one new row; LF makes none", "ab\r\ncd", {"ab", "cd"}, 2, 1},
      {"lone LF, TAB, ESC ignored",
       "a\n\t\x1b"
       "b",
       {"ab"},
       2,
       0},
      {"BS blanks the cell to the left", "abc\bX", {"abX"}, 3, 0},
      {"BS at column 0 does nothing", "\b\bab", {"ab"}, 2, 0},
      {"BS never returns to the row above", "ab\r\b\bc", {"ab", "c"}, 1, 1},
      {"BEL takes no cell",
       "a\x07"
       "b",
       {"ab"},
       2,
       0},
      {"exact width then CR leaves an empty row", "0123456789\r\n", {"0123456789", ""}, 0, 2},
      {"high characters are printable", "\xe9\xff", {"\xe9\xff"}, 2, 0},
  };
  for (const auto& c : cases) {
    CharScreen s;
    s.Allocate(10, 4);
    Recorder rec;
    Put(s, rec, c.text);
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(Row(s, i), c.rows[i]) << c.name;
    EXPECT_EQ(s.CursorCol(), c.col) << c.name;
    EXPECT_EQ(s.CursorRow(), c.row) << c.name;
  }
}

// Every byte, at every place in a run long enough to be looked at several bytes at a time,
// is stored or handled as its own rule says.
TEST(CharScreen, EveryByteInALongRunFollowsItsRule) {
  for (int b = 0; b < 256; ++b) {
    for (size_t at = 0; at < 18; ++at) {
      std::string text(20, 'x');
      text[at] = static_cast<char>(b);
      std::vector<std::string> rows{""};
      for (char c : text) {  // the rules, one byte at a time
        auto u = static_cast<unsigned char>(c);
        std::string& r = rows[rows.size() - 1];
        if (u >= 32) r += c;
        if (u == 13) rows.push_back("");
        if (u == 8 && !r.empty()) r.pop_back();
      }
      CharScreen s;
      s.Allocate(40, 4);
      Recorder rec;
      Put(s, rec, text);
      for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(Row(s, i), rows[i]) << b << " " << at;
      EXPECT_EQ(s.CursorCol(), static_cast<int>(rows.back().size())) << b << " " << at;
      EXPECT_EQ(rec.beeps, b == 7 ? 1 : 0);
    }
  }
}

TEST(CharScreen, BellBeepsAndSpansCoverOnlyChangedCells) {
  CharScreen s;
  s.Allocate(10, 4);
  Recorder rec;
  Put(s, rec, "abcd");
  Put(s, rec, "\b\b\x07");
  EXPECT_EQ(rec.beeps, 1);
  ASSERT_EQ(rec.spans.size(), 2u);
  EXPECT_EQ(rec.spans[0], (Span{0, 0, 4}));
  EXPECT_EQ(rec.spans[1], (Span{0, 2, 4}));  // the two blanked cells only
}

TEST(CharScreen, RingScrollsWithoutCopyingAndComesBack) {
  CharScreen s;
  s.Allocate(5, 3);
  Recorder rec;
  Put(s, rec, "a\rb\rc");
  EXPECT_EQ(s.RingTop(), 0);
  Put(s, rec, "\r");  // CR on the last row scrolls
  EXPECT_EQ(rec.scrolls, 1);
  EXPECT_EQ(Row(s, 0), "b");
  EXPECT_EQ(Row(s, 1), "c");
  EXPECT_EQ(Row(s, 2), "");
  EXPECT_EQ(s.CursorRow(), 2);
  EXPECT_EQ(s.CursorCol(), 0);
  Put(s, rec, "\r\r");  // three scrolls in all on a 3-row screen
  EXPECT_EQ(s.RingTop(), 0);
}

TEST(CharScreen, CursorPlacementClamps) {
  CharScreen s;
  s.Allocate(10, 4);
  Recorder rec;
  Put(s, rec, "hello");
  EXPECT_EQ(s.CurrentColumn(), 6);
  EXPECT_EQ(s.CurrentRow(), 1);
  s.PlaceCursor(1, 1);
  EXPECT_EQ(s.CursorCol(), 0);
  s.PlaceCursor(99, 99);
  EXPECT_EQ(s.CursorCol(), 9);
  EXPECT_EQ(s.CursorRow(), 3);
}

TEST(CharScreen, ViewArithmetic) {
  CharScreen s;
  s.Allocate(80, 100);
  s.SetVisible(45, 20);
  EXPECT_EQ(s.MaxViewCol(), 35);
  EXPECT_EQ(s.MaxViewRow(), 80);
  // The least move that shows the cursor.
  s.PlaceCursor(1, 30);
  ViewPos v = s.ViewShowingCursor();
  EXPECT_EQ(v.row, 10);
  EXPECT_EQ(v.col, 0);
  s.SetViewPos(0, 50);
  EXPECT_EQ(s.ViewShowingCursor().row, 29);
  s.SetViewPos(0, 20);  // already shown: stays
  EXPECT_EQ(s.ViewShowingCursor().row, 20);
  // Clamping, and a larger window lowering the view.
  EXPECT_EQ(s.ClampView(-5, 500).row, 80);
  EXPECT_EQ(s.ClampView(-5, 500).col, 0);
  s.SetViewPos(35, 80);
  s.SetVisible(60, 50);
  EXPECT_EQ(s.ViewCol(), 20);
  EXPECT_EQ(s.ViewRow(), 50);
  s.SetVisible(100, 200);  // the whole screen fits
  EXPECT_EQ(s.ViewCol(), 0);
  EXPECT_EQ(s.MaxViewRow(), 0);
}

}  // namespace
}  // namespace kova::textwindow
