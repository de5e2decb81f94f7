// The desktop window's cell painter, on an image surface (no display): rows drawn from the
// glyphs it keeps look exactly as the same text laid out by Pango itself, whatever the
// characters and colours, and a font that lacks a character still draws it.
#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/charset.h"
#include "window/gtk/cell_painter.h"

namespace kova::test {
namespace {

using host::CellPainter;
using host::COLORREF;
using host::PaintCell;
using host::RGB;

constexpr COLORREF Grey = RGB(192, 192, 192), Black = RGB(0, 0, 0);
constexpr COLORREF Yellow = RGB(255, 255, 0), Blue = RGB(0, 0, 128);

struct Surface {
  cairo_surface_t* s;
  explicit Surface(int w, int h) : s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h)) {}
  ~Surface() { cairo_surface_destroy(s); }
  std::vector<uint32_t> Pixels() const {
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    std::vector<uint32_t> out;
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
      for (int x = 0; x < w; ++x) out.push_back(row[x] & 0xFFFFFF);
    }
    return out;
  }
};

void Rgb(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                       ((c >> 16) & 0xFF) / 255.0);
}

// One run of cells of one colour, as Pango lays the text out: the reference. Gives whether
// the glyphs kept the grid (else the painter rightly draws the run a cell at a time).
bool LayOut(cairo_t* cr, const std::string& font, int x, int width, int height,
            const std::u32string& text, COLORREF fg, COLORREF bg) {
  Rgb(cr, bg);
  cairo_rectangle(cr, x, 0, width, height);
  cairo_fill(cr);
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* d = pango_font_description_from_string(font.c_str());
  pango_layout_set_font_description(layout, d);
  std::string utf8;
  for (char32_t c : text) AppendUtf8(utf8, c);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  int laidWidth = 0;
  pango_layout_get_pixel_size(layout, &laidWidth, nullptr);
  cairo_save(cr);
  cairo_rectangle(cr, x, 0, width, height);
  cairo_clip(cr);
  Rgb(cr, fg);
  cairo_move_to(cr, x, 0);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  pango_font_description_free(d);
  g_object_unref(layout);
  g_object_unref(context);
  return laidWidth == width;
}

// The font machinery keeps its caches to the end of the process: the rows are drawn in a
// child process, which ends without the leak report. Each row that looks wrong is told.
void DrawAndCompareRows() {
  CellPainter painter;
  std::string font = painter.Load("Monospace 12", "");
  int cw = painter.CellWidth(), ch = painter.CellHeight();
  struct Run {
    std::u32string text;
    COLORREF fg, bg;
  };
  struct Row {
    const char* what;
    std::vector<Run> runs;
    bool otherFont = false;  // a character from another font than the one asked for
  };
  const Row rows[] = {
      {"a prompt and a command", {{U"C:\\>TYPE BIG.TXT", Grey, Black}}},
      {"a line of TYPE",
       {{U"00012345 abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ", Grey, Black}}},
      {"blanks around words", {{U"   two  words   ", Grey, Black}}},
      {"the Windows character set",
       {{U"\u00c4\u00d6\u00dc \u00e9\u00e8 \u00bd \u20ac \u2014 \u201cq\u201d \u2122", Grey,
         Black}}},
      {"runs of colours",
       {{U"DIR ", Grey, Black}, {U"<DIR>", Yellow, Blue}, {U" 1,234 bytes", Black, Grey}}},
      {"box drawing", {{U"box \u2500\u2502\u253c line \u2588", Grey, Black}}},
      {"a character the font lacks", {{U"ok \u2713 \u263a \u2665 done", Grey, Black}}, true},
  };
  bool ok = true;
  for (const Row& row : rows) {
    int cells = 0;
    for (const Run& r : row.runs) cells += static_cast<int>(r.text.size());
    Surface drawn(cells * cw, ch), expected(cells * cw, ch);
    std::vector<PaintCell> line;
    for (const Run& r : row.runs) {
      for (char32_t c : r.text) line.push_back(PaintCell{c, r.fg, r.bg});
    }
    cairo_t* cr = cairo_create(drawn.s);
    // Twice: the second from the glyphs the first found.
    painter.DrawPaintCells(cr, 0, 0, line.data(), cells);
    painter.DrawPaintCells(cr, 0, 0, line.data(), cells);
    cairo_destroy(cr);
    cr = cairo_create(expected.s);
    int x = 0;
    bool grid = true;
    for (const Run& r : row.runs) {
      int w = static_cast<int>(r.text.size()) * cw;
      grid = LayOut(cr, font, x, w, ch, r.text, r.fg, r.bg) && grid;
      x += w;
    }
    cairo_destroy(cr);
    std::vector<uint32_t> got = drawn.Pixels(), want = expected.Pixels();
    size_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i) differ += got[i] != want[i] ? 1 : 0;
    // Another font on some machine may not keep the grid; the one asked for does.
    if (differ != 0 && (grid || !row.otherFont)) {
      std::fprintf(stderr, "%s: %zu pixels differ\n", row.what, differ);
      ok = false;
    }
    // Something was drawn in the text's colour, not only its background.
    if (std::count(got.begin(), got.end(), got[0]) == static_cast<long>(got.size())) {
      std::fprintf(stderr, "%s: nothing drawn\n", row.what);
      ok = false;
    }
  }
  _exit(ok ? 0 : 1);
}

TEST(CellPainter, RowsLookAsPangoLaysTheTextOut) {
  EXPECT_EXIT(DrawAndCompareRows(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kova::test
