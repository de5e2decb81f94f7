// The desktop window's text: one monospace font (Pango) measured into the character
// metrics, and rows of picture cells drawn with it and its bold and italic faces on Cairo,
// each cell in its own rectangle so the grid stays exact whatever the font's glyphs do,
// underlined or struck through. Each character is laid out once per face; a row is then
// drawn from those glyphs, with no layout of its own.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "window/window_system.h"

namespace kova::host {

// One cell to draw: a character (0: the right half of a wide one, drawn with it), a
// combining mark drawn over it, its colours and its style.
struct PaintCell {
  enum : uint8_t { Bold = 1, Italic = 2, Underline = 4, Strike = 8 };
  char32_t ch = U' ';
  COLORREF fg = 0;
  COLORREF bg = 0;
  char32_t mark = 0;
  uint8_t style = 0;
};

class CellPainter {
 public:
  CellPainter();
  ~CellPainter();
  CellPainter(const CellPainter&) = delete;
  CellPainter& operator=(const CellPainter&) = delete;

  // Loads a font by its Pango name ("Monospace 12"). A family the system lacks, an empty
  // name or a size out of reason falls back to the default; so does a name that says
  // nothing usable. Gives the name of the font used.
  std::string Load(const std::string& wanted, const std::string& fallback);
  const std::string& FontName() const { return fontName_; }

  int CellWidth() const { return cellWidth_; }
  int CellHeight() const { return cellHeight_; }
  int CellAscent() const { return cellAscent_; }

  // Draws count cells of one picture row with their top left at pixel (x, y); inverted
  // swaps each cell's colours (a selection).
  void DrawCells(cairo_t* cr, int x, int y, const Cell* cells, int count, const bool* inverted);
  // The same for cells of any character (a started program's screen).
  void DrawPaintCells(cairo_t* cr, int x, int y, const PaintCell* cells, int count);

 private:
  // How one character is drawn in its cell, found by laying it out on its own.
  struct CellGlyph {
    bool known = false;
    bool fits = false;  // one glyph one cell wide: drawn from here
    PangoFont* font = nullptr;
    PangoGlyphInfo glyph{};
    int baseline = 0;  // Pango units below the cell's top
  };

  static constexpr int Faces = 4;  // regular, bold, italic, bold italic: style & 3

  bool FamilyExists(const char* family) const;
  void Measure();
  void ForgetGlyphs();
  void UseFace(int face);  // the layout's font from now on
  const CellGlyph& GlyphOf(char32_t ch, int face);
  void DrawLines(cairo_t* cr, int x, int y, uint8_t style, int count);
  bool DrawGlyphs(cairo_t* cr, int x, int y, const PaintCell* cells, int count);
  void DrawRun(cairo_t* cr, int x, int y, const std::string& utf8, int count);
  void DrawWide(cairo_t* cr, int x, int y, const PaintCell* cells, int count);

  PangoContext* context_ = nullptr;
  PangoLayout* layout_ = nullptr;
  PangoFontDescription* font_ = nullptr;
  PangoFontDescription* faces_[Faces] = {};
  int face_ = 0;  // the layout's font now
  std::string fontName_;
  std::vector<PaintCell> paint_;  // a row being drawn, kept for its capacity
  // By face: the characters a cell mostly holds, and the others.
  std::array<std::array<CellGlyph, 256>, Faces> latin_{};
  std::array<std::unordered_map<char32_t, CellGlyph>, Faces> others_;
  std::vector<const CellGlyph*> runGlyphs_;  // a run being drawn
  PangoGlyphString* glyphs_ = nullptr;
  int cellWidth_ = 8;
  int cellHeight_ = 16;
  int cellAscent_ = 12;
  double underlineAt_ = 14, strikeAt_ = 8, lineThickness_ = 1;  // below the cell's top
};

}  // namespace kova::host
