// A started program in the desktop window: its pty is waited on together with the
// display, its screen (libvterm's cells, colours kept) is drawn in the client area at
// most about 60 times a second, and keys reach it as a terminal would send them. When it
// ends the shell's own picture comes back whole.
#include <poll.h>

#include <algorithm>

#include "base/monotonic_clock.h"
#include "programs/program_run.h"
#include "window/gtk/gtk_back_end.h"

namespace kova::host {
namespace {

constexpr int64_t ProgramFrameUs = 16000;  // a frame of the program's screen at most this often
constexpr int ProgramWaitMs = 10;          // timers and signals are looked at this often

using K = ProgramKeyName;
struct KeyOfValue {
  guint keyval;
  ProgramKeyName key;
};
// The keys that are not characters; what each sends is the program's terminal's affair.
const KeyOfValue ProgramKeys[] = {
    {GDK_KEY_Return, K::Enter},
    {GDK_KEY_BackSpace, K::Backspace},
    {GDK_KEY_Tab, K::Tab},
    {GDK_KEY_ISO_Left_Tab, K::Tab},
    {GDK_KEY_Escape, K::Escape},
    {GDK_KEY_Up, K::Up},
    {GDK_KEY_Down, K::Down},
    {GDK_KEY_Right, K::Right},
    {GDK_KEY_Left, K::Left},
    {GDK_KEY_Home, K::Home},
    {GDK_KEY_End, K::End},
    {GDK_KEY_Page_Up, K::PageUp},
    {GDK_KEY_Page_Down, K::PageDown},
    {GDK_KEY_Insert, K::Insert},
    {GDK_KEY_Delete, K::Delete},
    {GDK_KEY_KP_Up, K::Up},
    {GDK_KEY_KP_Down, K::Down},
    {GDK_KEY_KP_Right, K::Right},
    {GDK_KEY_KP_Left, K::Left},
    {GDK_KEY_KP_Home, K::Home},
    {GDK_KEY_KP_End, K::End},
    {GDK_KEY_KP_Page_Up, K::PageUp},
    {GDK_KEY_KP_Page_Down, K::PageDown},
    {GDK_KEY_KP_Insert, K::Insert},
    {GDK_KEY_KP_Delete, K::Delete},
    {GDK_KEY_F1, K::F1},
    {GDK_KEY_F2, K::F2},
    {GDK_KEY_F3, K::F3},
    {GDK_KEY_F4, K::F4},
    {GDK_KEY_F5, K::F5},
    {GDK_KEY_F6, K::F6},
    {GDK_KEY_F7, K::F7},
    {GDK_KEY_F8, K::F8},
    {GDK_KEY_F9, K::F9},
    {GDK_KEY_F10, K::F10},
    {GDK_KEY_F11, K::F11},
    {GDK_KEY_F12, K::F12},
    {GDK_KEY_KP_0, K::Kp0},
    {GDK_KEY_KP_1, K::Kp1},
    {GDK_KEY_KP_2, K::Kp2},
    {GDK_KEY_KP_3, K::Kp3},
    {GDK_KEY_KP_4, K::Kp4},
    {GDK_KEY_KP_5, K::Kp5},
    {GDK_KEY_KP_6, K::Kp6},
    {GDK_KEY_KP_7, K::Kp7},
    {GDK_KEY_KP_8, K::Kp8},
    {GDK_KEY_KP_9, K::Kp9},
    {GDK_KEY_KP_Multiply, K::KpMultiply},
    {GDK_KEY_KP_Add, K::KpPlus},
    {GDK_KEY_KP_Separator, K::KpComma},
    {GDK_KEY_KP_Subtract, K::KpMinus},
    {GDK_KEY_KP_Decimal, K::KpPeriod},
    {GDK_KEY_KP_Divide, K::KpDivide},
    {GDK_KEY_KP_Enter, K::KpEnter},
    {GDK_KEY_KP_Equal, K::KpEqual},
};

// A cell of the program's screen as it is drawn, as xterm draws it: reverse swaps the
// colours, dim takes the text colour halfway to the background, invisible shows the
// background alone; bold and italic are the font's faces.
PaintCell ProgramPaintCell(const ProgramCell& pc, COLORREF defaultFg, COLORREF defaultBg) {
  COLORREF fg = (pc.flags & ProgramCell::DefaultFg) ? defaultFg : pc.fg;
  COLORREF bg = (pc.flags & ProgramCell::DefaultBg) ? defaultBg : pc.bg;
  if (pc.flags & ProgramCell::Reverse) std::swap(fg, bg);
  if (pc.flags & ProgramCell::Invisible) return PaintCell{pc.ch == 0 ? 0 : U' ', fg, bg};
  if (pc.flags & ProgramCell::Dim) {
    fg = RGB(((fg & 0xFF) + (bg & 0xFF)) / 2, (((fg >> 8) & 0xFF) + ((bg >> 8) & 0xFF)) / 2,
             (((fg >> 16) & 0xFF) + ((bg >> 16) & 0xFF)) / 2);
  }
  uint8_t style = 0;
  if (pc.flags & ProgramCell::Bold) style |= PaintCell::Bold;
  if (pc.flags & ProgramCell::Italic) style |= PaintCell::Italic;
  if (pc.flags & ProgramCell::Underline) style |= PaintCell::Underline;
  if (pc.flags & ProgramCell::Strike) style |= PaintCell::Strike;
  return PaintCell{pc.ch, fg, bg, pc.mark, style};
}

}  // namespace

CellSize GtkBackEnd::ProgramDisplaySize() const {
  EnsureFont();
  // Whole cells only: a program writes to every column it is told it has.
  return CellSize{std::max(1, Windows().ClientWidth() / painter_->CellWidth()),
                  std::max(1, Windows().ClientHeight() / painter_->CellHeight())};
}

void GtkBackEnd::RunForeground(ProgramRun& run) {
  run.AnswerQueries();  // no terminal behind the window: the screen answers the program
  program_ = &run;
  programDirty_ = true;
  ClearSelection();
  int64_t lastFrame = 0;
  while (!run.Ended()) {
    pollfd display{displayFd_, POLLIN, 0};
    run.Wait(&display, displayFd_ >= 0 ? 1 : 0, ProgramWaitMs);
    for (int i = 0; i < 16 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    if (hangUp_) {
      hangUp_ = false;
      run.HangUp();
    }
    CellSize size = ProgramDisplaySize();
    if (size.columns != run.Screen().Cols() || size.rows != run.Screen().Rows()) {
      run.Resize(size.columns, size.rows);
    }
    if (run.Screen().TakeChanged()) programDirty_ = true;
    int64_t now = MonotonicUs();
    if (programDirty_ && now - lastFrame >= ProgramFrameUs) {
      lastFrame = now;
      DrawProgram();
    }
  }
  program_ = nullptr;
  ClearSelection();  // it was of the program's screen
  programCursor_ = POINT{-1, -1};
  shadowCols_ = shadowRows_ = 0;  // the shell's own picture is drawn again, whole
  dirty_ = true;
}

void GtkBackEnd::DrawProgram() {
  programDirty_ = false;
  if (program_ == nullptr || !built_ || lost_) return;
  if (!EnsureBacking()) return;
  WindowSystem& ws = Windows();
  COLORREF defaultBg = ws.BrushColour(ws.GetClassWord(GCW_HBRBACKGROUND));
  COLORREF defaultFg = options_.textColour ? options_.textColour() : RGB(192, 192, 192);
  const ProgramScreen& screen = program_->Screen();
  int cw = painter_->CellWidth(), ch = painter_->CellHeight();
  cairo_t* cr = cairo_create(backing_);
  cairo_set_source_rgb(cr, (defaultBg & 0xFF) / 255.0, ((defaultBg >> 8) & 0xFF) / 255.0,
                       ((defaultBg >> 16) & 0xFF) / 255.0);
  cairo_paint(cr);
  if (!SelectionStillThere()) ClearSelection();
  std::vector<PaintCell> row(static_cast<size_t>(screen.Cols()));
  for (int r = 0; r < screen.Rows(); ++r) {
    for (int c = 0; c < screen.Cols(); ++c) {
      const ProgramCell& pc = screen.CellAt(c, r);
      row[c] = ProgramPaintCell(pc, defaultFg, defaultBg);
      if (Selected(c, r)) std::swap(row[c].fg, row[c].bg);  // a selection shows inverted
    }
    painter_->DrawPaintCells(cr, 0, r * ch, row.data(), screen.Cols());
  }
  cairo_destroy(cr);
  cairo_surface_flush(backing_);
  programCursor_ = screen.CursorVisible() ? POINT{screen.CursorCol() * cw,
                                                  screen.CursorRow() * ch + painter_->CellAscent()}
                                          : POINT{-1, -1};
  gtk_widget_queue_draw(area_);
  if (!options_.probeFile.empty()) probePending_ = true;
}

void GtkBackEnd::SendToProgram(const std::string& utf8) {
  if (program_) program_->SendKeys(utf8.data(), utf8.size());
}

// Keys for the program, as a terminal in the program's modes sends them (Ctrl+C reaches
// the program through its terminal, never the shell).
bool GtkBackEnd::ProgramKey(const GdkEventKey* e) {
  guint kv = e->keyval;
  bool ctrl = (e->state & GDK_CONTROL_MASK) != 0;
  bool alt = (e->state & GDK_MOD1_MASK) != 0;
  bool shift = (e->state & GDK_SHIFT_MASK) != 0;
  if ((kv == GDK_KEY_Insert || kv == GDK_KEY_KP_Insert) && shift) {
    Paste(GDK_SELECTION_CLIPBOARD);
    return true;
  }
  if (program_ == nullptr) return false;
  if (ctrl && (kv == GDK_KEY_Break || kv == GDK_KEY_Pause || kv == GDK_KEY_Cancel)) {
    program_->SendKey({K::Character, U'\\', KeyCtrl});  // Ctrl+Break is the terminal's quit key
    return true;
  }
  uint8_t mods = static_cast<uint8_t>((shift || kv == GDK_KEY_ISO_Left_Tab ? KeyShift : 0) |
                                      (alt ? KeyAlt : 0) | (ctrl ? KeyCtrl : 0));
  for (const KeyOfValue& k : ProgramKeys) {
    if (k.keyval == kv) {
      program_->SendKey({k.key, 0, mods});
      return true;
    }
  }
  if (!alt && !ctrl && im_ && gtk_im_context_filter_keypress(im_, const_cast<GdkEventKey*>(e))) {
    return true;
  }
  guint32 cp = gdk_keyval_to_unicode(kv);
  if (cp < 0x20 || cp == 0x7F) return false;  // modifiers and keys that type nothing
  program_->SendKey({K::Character, static_cast<char32_t>(cp), mods});
  return true;
}

}  // namespace kova::host
