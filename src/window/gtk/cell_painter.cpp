// Font loading, measuring and drawing of cell rows. A run of cells with the same colours
// is drawn as one string of glyphs, each character's glyph found once by laying it out
// alone, when every glyph is one cell wide (a monospace font's are). A run with another
// character is laid out whole when its glyphs keep the grid, else drawn a cell at a time.
#include "window/gtk/cell_painter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "base/ascii.h"
#include "base/charset.h"

namespace kova::host {
namespace {

constexpr int SmallestPoints = 4;
constexpr int LargestPoints = 96;
constexpr int SmallestPixels = 6;
constexpr int LargestPixels = 128;

void SetColour(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                       ((c >> 16) & 0xFF) / 255.0);
}

// What a cell's character looks like: cp1252 to Unicode; undefined codes and control
// codes show as blanks.
char32_t Glyph(uint8_t ch) {
  char32_t cp = Cp1252ToUnicode(ch);
  if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return U' ';
  return cp;
}

// A character a started program's screen or a cell holds, as it is drawn.
char32_t Shown(char32_t g) {
  if (g < 0x20 || g == 0x7F || (g >= 0x80 && g < 0xA0)) return U' ';
  return g;
}

}  // namespace

CellPainter::CellPainter() {
  context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
  // Whole-pixel advances, so a run of glyphs lands on the cell grid.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
  layout_ = pango_layout_new(context_);
  glyphs_ = pango_glyph_string_new();
}

CellPainter::~CellPainter() {
  ForgetGlyphs();
  pango_glyph_string_free(glyphs_);
  if (font_) pango_font_description_free(font_);
  for (PangoFontDescription* f : faces_) {
    if (f) pango_font_description_free(f);
  }
  g_object_unref(layout_);
  g_object_unref(context_);
}

bool CellPainter::FamilyExists(const char* family) const {
  if (family == nullptr || *family == 0) return false;
  // The generic names are always there: fontconfig picks a font for them.
  for (const char* generic : {"monospace", "mono", "sans", "sans-serif", "serif"}) {
    if (SameIgnoringAsciiCase(family, generic)) return true;
  }
  PangoFontFamily** families = nullptr;
  int count = 0;
  pango_font_map_list_families(pango_context_get_font_map(context_), &families, &count);
  bool found = false;
  for (int i = 0; i < count && !found; ++i) {
    found = SameIgnoringAsciiCase(pango_font_family_get_name(families[i]), family);
  }
  g_free(families);
  return found;
}

std::string CellPainter::Load(const std::string& wanted, const std::string& fallback) {
  PangoFontDescription* chosen = nullptr;
  for (const std::string* name : {&wanted, &fallback}) {
    if (name->empty()) continue;
    PangoFontDescription* d = pango_font_description_from_string(name->c_str());
    const char* family = pango_font_description_get_family(d);
    int size = pango_font_description_get_size(d);
    // Points, or pixels when the name says px; either within reason.
    bool absolute = pango_font_description_get_size_is_absolute(d);
    int smallest = (absolute ? SmallestPixels : SmallestPoints) * PANGO_SCALE;
    int largest = (absolute ? LargestPixels : LargestPoints) * PANGO_SCALE;
    bool sizeOk = size == 0 || (size >= smallest && size <= largest);
    // A list of families ("A, B") is taken when its first family exists.
    std::string first = family ? std::string(family).substr(0, std::string(family).find(',')) : "";
    if (FamilyExists(first.c_str()) && sizeOk) {
      if (size == 0) pango_font_description_set_size(d, 11 * PANGO_SCALE);
      chosen = d;
      break;
    }
    pango_font_description_free(d);
  }
  if (chosen == nullptr) chosen = pango_font_description_from_string("Monospace 11");
  if (font_) pango_font_description_free(font_);
  font_ = chosen;
  char* text = pango_font_description_to_string(font_);
  fontName_ = text;
  g_free(text);
  // The bold and italic faces of the same family: the font's own, or what fontconfig
  // makes of it.
  for (int face = 0; face < Faces; ++face) {
    if (faces_[face]) pango_font_description_free(faces_[face]);
    faces_[face] = pango_font_description_copy(font_);
    if (face & PaintCell::Bold) pango_font_description_set_weight(faces_[face], PANGO_WEIGHT_BOLD);
    if (face & PaintCell::Italic)
      pango_font_description_set_style(faces_[face], PANGO_STYLE_ITALIC);
  }
  pango_layout_set_font_description(layout_, font_);
  face_ = 0;
  Measure();
  ForgetGlyphs();
  return fontName_;
}

void CellPainter::ForgetGlyphs() {
  for (int face = 0; face < Faces; ++face) {
    for (CellGlyph& g : latin_[face]) {
      if (g.font) g_object_unref(g.font);
      g = CellGlyph{};
    }
    for (auto& [ch, g] : others_[face]) {
      if (g.font) g_object_unref(g.font);
    }
    others_[face].clear();
  }
}

void CellPainter::UseFace(int face) {
  face &= Faces - 1;
  if (face == face_ || faces_[face] == nullptr) return;
  face_ = face;
  pango_layout_set_font_description(layout_, faces_[face]);
}

const CellPainter::CellGlyph& CellPainter::GlyphOf(char32_t ch, int face) {
  face &= Faces - 1;
  CellGlyph& g = ch < latin_[face].size() ? latin_[face][ch] : others_[face][ch];
  if (g.known) return g;
  g.known = true;
  if (ch == U' ') {
    // A blank draws nothing: an empty glyph keeps its place.
    g.fits = true;
    g.glyph.glyph = PANGO_GLYPH_EMPTY;
    g.glyph.geometry.width = cellWidth_ * PANGO_SCALE;
    g.glyph.attr.is_cluster_start = 1;
    return g;
  }
  std::string utf8;
  AppendUtf8(utf8, ch);
  UseFace(face);
  pango_layout_set_text(layout_, utf8.data(), static_cast<int>(utf8.size()));
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout_, 0);
  if (line == nullptr || line->runs == nullptr || line->runs->next != nullptr) return g;
  const auto* run = static_cast<const PangoGlyphItem*>(line->runs->data);
  if (run->glyphs == nullptr || run->glyphs->num_glyphs != 1 || run->item == nullptr ||
      run->item->analysis.font == nullptr) {
    return g;
  }
  const PangoGlyphInfo& info = run->glyphs->glyphs[0];
  if (info.geometry.width != cellWidth_ * PANGO_SCALE || (info.glyph & PANGO_GLYPH_UNKNOWN_FLAG)) {
    return g;  // narrower or wider than a cell, or a box for a missing glyph
  }
  g.fits = true;
  g.font = PANGO_FONT(g_object_ref(run->item->analysis.font));
  g.glyph = info;
  g.baseline = pango_layout_get_baseline(layout_);
  return g;
}

// A run of one colour from the glyphs found before, as Pango would draw the run's text laid
// out: on the baseline of its tallest font. False, drawing nothing, when a character's
// glyph does not fill exactly one cell.
bool CellPainter::DrawGlyphs(cairo_t* cr, int x, int y, const PaintCell* cells, int count) {
  runGlyphs_.clear();
  int baseline = 0;
  for (int i = 0; i < count; ++i) {
    const CellGlyph& g = GlyphOf(Shown(cells[i].ch), cells[i].style);
    if (!g.fits) return false;
    runGlyphs_.push_back(&g);
    if (g.font) baseline = std::max(baseline, g.baseline);
  }
  int i = 0;
  while (i < count) {
    // A piece in one font; the blanks around it go with it.
    while (i < count && runGlyphs_[i]->font == nullptr) ++i;
    if (i == count) break;
    PangoFont* font = runGlyphs_[i]->font;
    int end = i + 1;
    while (end < count && (runGlyphs_[end]->font == font || runGlyphs_[end]->font == nullptr)) {
      ++end;
    }
    while (runGlyphs_[end - 1]->font == nullptr) --end;
    pango_glyph_string_set_size(glyphs_, end - i);
    for (int k = i; k < end; ++k) {
      glyphs_->glyphs[k - i] = runGlyphs_[k]->glyph;
      glyphs_->log_clusters[k - i] = k - i;
    }
    cairo_move_to(cr, x + i * cellWidth_, y + static_cast<double>(baseline) / PANGO_SCALE);
    pango_cairo_show_glyph_string(cr, font, glyphs_);
    i = end;
  }
  return true;
}

void CellPainter::Measure() {
  PangoFontMetrics* metrics = pango_context_get_metrics(context_, font_, nullptr);
  int ascent = pango_font_metrics_get_ascent(metrics);
  int descent = pango_font_metrics_get_descent(metrics);
  // Pango gives the lines' places above the baseline, and their thickness.
  double baseline = PANGO_PIXELS_CEIL(ascent);
  lineThickness_ = std::max(
      1.0, std::round(pango_font_metrics_get_underline_thickness(metrics) / double(PANGO_SCALE)));
  underlineAt_ =
      baseline - pango_font_metrics_get_underline_position(metrics) / double(PANGO_SCALE);
  strikeAt_ =
      baseline - pango_font_metrics_get_strikethrough_position(metrics) / double(PANGO_SCALE);
  pango_font_metrics_unref(metrics);
  // The widest of the characters a cell usually holds stands for the font's widest.
  int widest = 0;
  for (const char* sample : {"M", "W", "0", "@", "#"}) {
    pango_layout_set_text(layout_, sample, -1);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout_, nullptr, &logical);
    widest = std::max(widest, logical.width);
  }
  cellWidth_ = std::clamp(widest, 1, 512);
  cellAscent_ = std::clamp(PANGO_PIXELS_CEIL(ascent), 1, 512);
  cellHeight_ = std::clamp(PANGO_PIXELS_CEIL(ascent) + PANGO_PIXELS_CEIL(descent), 2, 1024);
  // Whole pixels, inside the cell.
  underlineAt_ = std::clamp(std::round(underlineAt_), 0.0, cellHeight_ - lineThickness_);
  strikeAt_ = std::clamp(std::round(strikeAt_), 0.0, cellHeight_ - lineThickness_);
}

// Underline and strike-through across count cells, in the colour set.
void CellPainter::DrawLines(cairo_t* cr, int x, int y, uint8_t style, int count) {
  if (style & PaintCell::Underline) {
    cairo_rectangle(cr, x, y + underlineAt_, count * cellWidth_, lineThickness_);
  }
  if (style & PaintCell::Strike) {
    cairo_rectangle(cr, x, y + strikeAt_, count * cellWidth_, lineThickness_);
  }
  cairo_fill(cr);
}

void CellPainter::DrawRun(cairo_t* cr, int x, int y, const std::string& utf8, int count) {
  pango_layout_set_text(layout_, utf8.data(), static_cast<int>(utf8.size()));
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout_, &width, &height);
  if (width == count * cellWidth_) {
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout_);
    return;
  }
  // The glyphs do not keep the grid (a fallback font): each cell on its own, centred.
  size_t at = 0;
  for (int i = 0; i < count && at < utf8.size(); ++i) {
    char32_t cp = 0;
    int len = DecodeUtf8(std::string_view(utf8).substr(at), cp);
    if (len <= 0) len = 1;
    pango_layout_set_text(layout_, utf8.data() + at, len);
    at += static_cast<size_t>(len);
    if (cp == U' ') continue;
    pango_layout_get_pixel_size(layout_, &width, &height);
    cairo_save(cr);
    cairo_rectangle(cr, x + i * cellWidth_, y, cellWidth_, cellHeight_);
    cairo_clip(cr);
    cairo_move_to(cr, x + i * cellWidth_ + (cellWidth_ - width) / 2, y);
    pango_cairo_show_layout(cr, layout_);
    cairo_restore(cr);
  }
}

void CellPainter::DrawCells(cairo_t* cr, int x, int y, const Cell* cells, int count,
                            const bool* inverted) {
  paint_.resize(static_cast<size_t>(std::max(0, count)));
  for (int i = 0; i < count; ++i) {
    bool inv = inverted && inverted[i];
    paint_[i] = PaintCell{Glyph(cells[i].ch), inv ? cells[i].bg : cells[i].fg,
                          inv ? cells[i].fg : cells[i].bg};
  }
  DrawPaintCells(cr, x, y, paint_.data(), count);
}

void CellPainter::DrawPaintCells(cairo_t* cr, int x, int y, const PaintCell* cells, int count) {
  int i = 0;
  std::string utf8;
  while (i < count) {
    COLORREF fg = cells[i].fg, bg = cells[i].bg;
    uint8_t style = cells[i].style;
    int run = 1;
    while (i + run < count && cells[i + run].fg == fg && cells[i + run].bg == bg &&
           cells[i + run].style == style) {
      ++run;
    }
    UseFace(style);
    int left = x + i * cellWidth_;
    SetColour(cr, bg);
    cairo_rectangle(cr, left, y, run * cellWidth_, cellHeight_);
    cairo_fill(cr);
    bool blank = true, plain = true;
    for (int k = 0; k < run; ++k) {
      char32_t g = cells[i + k].ch;
      if (g == 0 || cells[i + k].mark != 0) {
        // A wide character before it, or a mark over it: the run cannot be one layout.
        plain = false;
        blank = false;
      } else if (Shown(g) != U' ') {
        blank = false;
      }
    }
    if (style & (PaintCell::Underline | PaintCell::Strike)) {
      SetColour(cr, fg);
      DrawLines(cr, left, y, style, run);
    }
    if (!blank) {
      SetColour(cr, fg);
      cairo_save(cr);
      cairo_rectangle(cr, left, y, run * cellWidth_, cellHeight_);
      cairo_clip(cr);
      if (!plain) {
        DrawWide(cr, left, y, cells + i, run);
      } else if (!DrawGlyphs(cr, left, y, cells + i, run)) {
        utf8.clear();
        for (int k = 0; k < run; ++k) AppendUtf8(utf8, Shown(cells[i + k].ch));
        DrawRun(cr, left, y, utf8, run);
      }
      cairo_restore(cr);
    }
    i += run;
  }
}

// Cells one at a time, a wide character across its two cells, a mark over its letter.
void CellPainter::DrawWide(cairo_t* cr, int x, int y, const PaintCell* cells, int count) {
  std::string one;
  for (int i = 0; i < count; ++i) {
    char32_t g = cells[i].ch, mark = cells[i].mark;
    if (g == 0 || ((g == U' ' || g < 0x20) && mark == 0)) continue;
    int span = (i + 1 < count && cells[i + 1].ch == 0) ? 2 : 1;
    one.clear();
    AppendUtf8(one, Shown(g));
    if (mark >= 0x20) AppendUtf8(one, mark);
    pango_layout_set_text(layout_, one.data(), static_cast<int>(one.size()));
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout_, &width, &height);
    cairo_save(cr);
    cairo_rectangle(cr, x + i * cellWidth_, y, span * cellWidth_, cellHeight_);
    cairo_clip(cr);
    cairo_move_to(cr, x + i * cellWidth_ + (span * cellWidth_ - width) / 2, y);
    pango_cairo_show_layout(cr, layout_);
    cairo_restore(cr);
  }
}

}  // namespace kova::host
