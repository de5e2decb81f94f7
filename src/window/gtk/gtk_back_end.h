// The desktop window back end (GTK 3): the client area drawn in a monospace font whose
// real metrics are the character metrics, native scroll bars that make the scroll
// requests, a blinking caret, the title, the icon of IconName, size limits as geometry
// hints, the window manager's Close under the Close rule, a window menu, message dialogs,
// a help window, and copy and paste. The picture is drawn when the shell handles its
// messages, at most about 60 times a second while output streams.
#pragma once

#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "window/gtk/cell_painter.h"
#include "window/gtk/help_window.h"
#include "window/gtk/window_module.h"
#include "window/paste_queue.h"
#include "window/window_back_end.h"
#include "window/window_system.h"

namespace kova::host {

int DisplayIoError(Display* display);  // the display went away

class GtkBackEnd : public WindowBackEnd {
 public:
  // Opens the desktop's display; false when there is none to open.
  static bool OpenDisplay();

  GtkBackEnd(WindowSystem& windows, GtkOptions options);
  ~GtkBackEnd() override;

  void PumpInput(bool block) override;
  void PictureChanged() override;
  TEXTMETRIC TextMetrics() const override;
  int SystemMetric(int index) const override;
  void WinHelp(const std::string& hostFile, unsigned command) override;
  void WinHelpKey(const std::string& hostFile, const std::string& key) override;
  void MessageBox(const std::string& text, const std::string& caption) override;
  void MessageBeep(unsigned type) override;
  // A started program is shown in the window while it runs (gtk_program.cpp): what it
  // writes is drawn from its screen, keys go to it, a size change reaches its pty.
  CellSize ProgramDisplaySize() const override;
  void RunForeground(ProgramRun& run) override;

  // Shows what changed now.
  void Present();

 private:
  struct Drag {
    bool active = false;
    int bar = SB_VERT;
    int pos = 0;  // the position last reported with SB_THUMBTRACK
  };
  // Cells of the text: the shell's rows and columns from the top left of its screen
  // (the view's origin added), a program's from the top left of its screen.
  struct Selection {
    bool dragging = false;  // the mouse button is still down
    bool shown = false;
    int anchorCol = 0, anchorRow = 0;
    int endCol = 0, endRow = 0;
    std::map<int, std::string> seen;  // by row: the selected text as it was, in UTF-8
  };

  void EnsureFont() const;
  void Build();
  void ApplySizeLimits();
  void PostScroll(int bar, uint32_t code, int pos);
  enum class CloseFrom { Signal, WindowManager, Menu, CloseBox };
  void RequestClose(CloseFrom from);
  friend int DisplayIoError(Display*);
  [[noreturn]] void DisplayLost();
  void ShowWindowMenu(GdkEvent* event);
  bool CellAtPixel(double x, double y, int& col, int& row) const;
  void ViewOrigin(int& col, int& row) const;
  int ShownColumns() const;
  int ShownRows() const;
  std::string CellText(int col, int row) const;  // of the cells shown now
  bool WordChar(int col, int row) const;
  void SelectionBounds(int& startCol, int& startRow, int& endCol, int& endRow) const;
  bool Selected(int col, int row) const;  // a cell shown now
  bool SelectedRowText(int textRow, std::string& out) const;
  bool SelectionStillThere();
  std::string SelectionText() const;
  void ClearSelection();
  void SelectionChanged();
  void TypeText(const char* utf8);
  // A typed character: behind a paste that still waits, or to the shell at once.
  void PostTyped(uint8_t ch);
  void Copy(GdkAtom clipboard);
  void Paste(GdkAtom clipboard);
  bool FeedPaste();
  void RestartBlink();
  bool BlinkTick();
  void SyncWindow();
  void SyncBar(int bar);
  void ShiftBacking(int cols, int rows, int ch);
  bool EnsureBacking();
  void DrawRows();
  void WarmGlyphs();
  // drawn: the display has drawn all that the probe tells (it was asked, and answered).
  void WriteProbe(bool drawn);
  void ProbeWhenIdle();
  void QueueDraw(int x, int y, int width, int height);  // a part of the client area
  void PresentDirect(bool busy);                        // busy: the shell is not waiting
  cairo_surface_t* DirectSurface();
  void PaintFrame(cairo_t* cr);
  int CaptionRow() const;
  std::string CaptionText() const;
  void DrawCaption(cairo_t* cr);
  bool CaptionClick(double x, double y);
  bool ProgramKey(const GdkEventKey* event);  // gtk_program.cpp
  void DrawProgram();
  void SendToProgram(const std::string& utf8);

  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static void OnAllocate(GtkWidget*, GdkRectangle* rect, gpointer self);
  static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnKeyRelease(GtkWidget*, GdkEventKey* event, gpointer self);
  static void OnCommit(GtkIMContext*, const gchar* text, gpointer self);
  static gboolean OnFocus(GtkWidget*, GdkEventFocus* event, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean OnWheel(GtkWidget*, GdkEventScroll* event, gpointer self);
  static gboolean OnChangeValue(GtkRange* range, GtkScrollType type, gdouble value, gpointer self);
  static gboolean OnBarRelease(GtkWidget* bar, GdkEventButton* event, gpointer self);
  static void OnMenuClose(GtkMenuItem*, gpointer self);
  static void OnPasteText(GtkClipboard*, const gchar* text, gpointer self);

  GtkOptions options_;
  mutable std::unique_ptr<CellPainter> painter_;
  HelpWindow help_;
  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
  GtkWidget* bars_[2] = {nullptr, nullptr};
  GtkWidget* menu_ = nullptr;
  GtkIMContext* im_ = nullptr;  // dead keys and compose sequences
  GtkWidget* menuClose_ = nullptr;
  cairo_surface_t* backing_ = nullptr;
  cairo_surface_t* spare_ = nullptr;     // the other of two, for moving rows
  cairo_surface_t* direct_ = nullptr;    // the display's window holding the client area,
  GdkWindow* directNative_ = nullptr;    // which frames are drawn to
  int directX_ = 0, directY_ = 0;        // where the client area sits in it
  int directScale_ = 1;                  // its device pixels to one of the toolkit's
  bool directFailed_ = false;            // there is none: the toolkit draws every frame
  bool drawingDirect_ = false;           // a frame for direct_ is being made,
  GdkRectangle directArea_{0, 0, 0, 0};  // covering this
  bool busyFrame_ = false;               // while the shell is busy
  int backingWidth_ = 0;
  int backingHeight_ = 0;
  std::vector<Cell> shadow_;        // the cells the backing surface shows
  std::vector<uint8_t> shadowSel_;  // and which of them show selected
  int shadowCols_ = 0;
  int shadowRows_ = 0;
  bool dirty_ = true;
  bool built_ = false;
  bool lost_ = false;
  MINMAXINFO limits_{};
  int refusedWidth_ = -1, refusedHeight_ = -1;  // the size last put back within the limits
  int minWidth_ = 0, minHeight_ = 0, maxWidth_ = 0, maxHeight_ = 0;  // the toplevel's content
  std::string titleShown_;
  std::string captionShown_;  // the inactive caption drawn, empty when none
  bool titleSet_ = false;
  int iconShown_ = -1;
  int closeShown_ = -1;
  double barShown_[2][4] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}};
  Drag drag_;
  Selection sel_;
  double wheelAcc_[2] = {0, 0};
  PasteQueue paste_;  // pasted keys not yet handed to the shell
  bool caretOn_ = true;
  guint blinkSource_ = 0;
  int64_t lastInputUs_ = 0;
  POINT caretDrawn_{-1, -1};
  bool caretWasDrawn_ = false;
  int64_t lastPresentUs_ = 0;
  int64_t lastBarSyncUs_ = 0;
  int64_t lastBusyProbeUs_ = 0;
  int64_t lastPollUs_ = 0;
  int64_t lastLoopUs_ = 0;
  Display* xdisplay_ = nullptr;
  int displayFd_ = -1;  // the X connection, looked at cheaply while the shell is busy
  int beeps_ = 0;
  int frames_ = 0;  // draws of the client area, for the probe
  bool probePending_ = false;
  bool probeDrawn_ = false;  // the last probe written told of pixels on the display
  bool glyphsWarm_ = false;  // the printable characters have been drawn once
  bool drawQueued_ = false;  // the present being made has something to draw
  int probeFd_ = -1;
  bool waiting_ = false;  // the shell is waiting (blocked in the main loop)
  bool focus_ = false;
  ProgramRun* program_ = nullptr;  // the started program shown now, while it runs
  bool programDirty_ = false;
  bool hangUp_ = false;          // the window is closing: the program is hung up
  POINT programCursor_{-1, -1};  // in pixels; -1 when hidden
};

}  // namespace kova::host
