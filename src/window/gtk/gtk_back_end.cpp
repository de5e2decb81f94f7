// The desktop window: GTK events in as window messages, the picture out through a backing
// surface that only the rows that changed are drawn into.
#include "window/gtk/gtk_back_end.h"

#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/charset.h"
#include "programs/program_run.h"
#include "services/profile.h"
#include "window/gtk/icons.h"
#include "window/pacing_clock.h"

namespace kova::host {
namespace {

// While output streams a frame is drawn at most this often (about 30 a second): a frame
// of the window costs more than a terminal's diff, and nobody reads faster. A key's echo
// is drawn at once, when the shell waits again. A whole number of the coarse clock's
// usual 4 ms ticks, so the frames keep this pace on it.
constexpr int64_t FrameIntervalUs = 32000;
constexpr int64_t PollIntervalUs = 1000;  // input is looked at this often while busy
// and the whole main loop run at least this often, for its timers and signals: the
// display's events run it at once.
constexpr int64_t LoopIntervalUs = 50000;
constexpr int64_t BarIntervalWhileBusyUs = 500000;
constexpr int64_t BusyProbeIntervalUs = 100000;
constexpr int WheelLines = 3;
constexpr int DefaultColumns = 80;
constexpr int DefaultRows = 25;

// The caption of an inactive window, on its last row: dark on light, as an inactive
// caption is drawn, and a close box.
constexpr COLORREF CaptionFg = RGB(0, 0, 0);
constexpr COLORREF CaptionBg = RGB(192, 192, 192);
constexpr COLORREF CloseBoxFg = RGB(255, 255, 255);
constexpr COLORREF CloseBoxBg = RGB(0, 0, 128);
constexpr char32_t CloseBox[] = U"[X]";
constexpr int CloseBoxCells = 3;

GtkBackEnd* current = nullptr;  // the one back end, for the display's error handler

// The desktop's monospace font, where the desktop says; else fontconfig's monospace.
std::string DesktopMonospace() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return "Monospace 11";
  GSettingsSchema* schema =
      g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (schema == nullptr) return "Monospace 11";
  std::string name = "Monospace 11";
  if (g_settings_schema_has_key(schema, "monospace-font-name")) {
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    gchar* value = g_settings_get_string(settings, "monospace-font-name");
    if (value && *value) name = value;
    g_free(value);
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return name;
}

// A title as the desktop shows it: UTF-8, no control characters.
std::string TitleText(const std::string& cp1252) {
  std::string out;
  for (unsigned char c : cp1252) {
    char32_t cp = Cp1252ToUnicode(c);
    if (cp >= 0x20 && cp != 0x7F) AppendUtf8(out, cp);
  }
  return out;
}

struct KeyBinding {
  guint keyval;
  uint8_t vk;
};
// The scroll keys, and the keys only the extended line editor uses (Delete, F3, F7, F8),
// which the shell otherwise ignores.
const KeyBinding ScrollKeys[] = {
    {GDK_KEY_Left, VK_LEFT},      {GDK_KEY_KP_Left, VK_LEFT},
    {GDK_KEY_Right, VK_RIGHT},    {GDK_KEY_KP_Right, VK_RIGHT},
    {GDK_KEY_Up, VK_UP},          {GDK_KEY_KP_Up, VK_UP},
    {GDK_KEY_Down, VK_DOWN},      {GDK_KEY_KP_Down, VK_DOWN},
    {GDK_KEY_Home, VK_HOME},      {GDK_KEY_KP_Home, VK_HOME},
    {GDK_KEY_End, VK_END},        {GDK_KEY_KP_End, VK_END},
    {GDK_KEY_Page_Up, VK_PRIOR},  {GDK_KEY_KP_Page_Up, VK_PRIOR},
    {GDK_KEY_Page_Down, VK_NEXT}, {GDK_KEY_KP_Page_Down, VK_NEXT},
    {GDK_KEY_Delete, VK_DELETE},  {GDK_KEY_KP_Delete, VK_DELETE},
    {GDK_KEY_F3, VK_F3},          {GDK_KEY_F7, VK_F7},
    {GDK_KEY_F8, VK_F8},
};

GdkPixbuf* IconPixbuf(const IconPicture& pic, int size) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  guchar* pixels = gdk_pixbuf_get_pixels(pb);
  int stride = gdk_pixbuf_get_rowstride(pb);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Nearest pixel: the drawings are pixel art and stay crisp.
      uint32_t argb =
          pic.argb[static_cast<size_t>(y * pic.height / size) * pic.width + x * pic.width / size];
      guchar* p = pixels + y * stride + x * 4;
      p[0] = (argb >> 16) & 0xFF;
      p[1] = (argb >> 8) & 0xFF;
      p[2] = argb & 0xFF;
      p[3] = (argb >> 24) & 0xFF;
    }
  }
  return pb;
}

}  // namespace

bool GtkBackEnd::OpenDisplay() {
  g_set_prgname("kova");
  gdk_set_program_class("Kova");
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // A click in a scroll bar's track moves a page, as the shell's scroll requests expect;
  // the middle button still jumps there.
  g_object_set(gtk_settings_get_default(), "gtk-primary-button-warps-slider", FALSE, nullptr);
  return true;
}

GtkBackEnd::GtkBackEnd(WindowSystem& windows, GtkOptions options)
    : WindowBackEnd(windows, DrawNews::No), options_(std::move(options)) {
  current = this;
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) {
    XSetIOErrorHandler(&DisplayIoError);
    xdisplay_ = gdk_x11_display_get_xdisplay(display);
    displayFd_ = ConnectionNumber(xdisplay_);
  }
  if (display) {
    g_signal_connect(display, "closed", G_CALLBACK(+[](GdkDisplay*, gboolean, gpointer self) {
                       static_cast<GtkBackEnd*>(self)->DisplayLost();
                     }),
                     this);
  }
  // SIGTERM, SIGHUP and SIGINT count as choosing Close.
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    g_unix_signal_add(
        sig,
        +[](gpointer self) -> gboolean {
          static_cast<GtkBackEnd*>(self)->RequestClose(CloseFrom::Signal);
          return G_SOURCE_CONTINUE;
        },
        this);
  }
}

GtkBackEnd::~GtkBackEnd() {
  help_.Close();
  if (blinkSource_) g_source_remove(blinkSource_);
  if (im_ && !lost_) g_object_unref(im_);
  if (backing_) cairo_surface_destroy(backing_);
  if (spare_) cairo_surface_destroy(spare_);
  if (direct_ && !lost_) cairo_surface_destroy(direct_);
  if (window_ && !lost_) gtk_widget_destroy(window_);
  if (probeFd_ >= 0) close(probeFd_);
  if (current == this) current = nullptr;
}

// ---- Font and metrics ----

void GtkBackEnd::EnsureFont() const {
  if (painter_) return;
  painter_ = std::make_unique<CellPainter>();
  std::string wanted;
  if (options_.settingsFile) {
    std::string file = options_.settingsFile();
    if (!file.empty()) {
      wanted = std::string(
          UnquotedProfileValue(GetProfileValue(file, "Window", "Font").value_or(std::string())));
    }
  }
  painter_->Load(wanted, DesktopMonospace());
}

TEXTMETRIC GtkBackEnd::TextMetrics() const {
  EnsureFont();
  TEXTMETRIC tm;
  tm.tmHeight = painter_->CellHeight();
  tm.tmAscent = painter_->CellAscent();
  tm.tmExternalLeading = 0;
  tm.tmMaxCharWidth = painter_->CellWidth();
  return tm;
}

int GtkBackEnd::SystemMetric(int index) const {
  GdkRectangle screen{0, 0, 1024, 768};
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = nullptr;
  if (display) {
    GdkWindow* w = window_ ? gtk_widget_get_window(window_) : nullptr;
    monitor = w ? gdk_display_get_monitor_at_window(display, w)
                : gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
      monitor = gdk_display_get_monitor(display, 0);
    }
  }
  if (monitor) gdk_monitor_get_geometry(monitor, &screen);
  int natural = 0, minimum = 0;
  switch (index) {
    case SM_CXSCREEN:
      return screen.width;
    case SM_CYSCREEN:
      return screen.height;
    case SM_CXVSCROLL:
      if (bars_[SB_VERT]) gtk_widget_get_preferred_width(bars_[SB_VERT], &minimum, &natural);
      return std::max(1, natural);
    case SM_CYHSCROLL:
      if (bars_[SB_HORZ]) gtk_widget_get_preferred_height(bars_[SB_HORZ], &minimum, &natural);
      return std::max(1, natural);
    default:
      // The caption and the frame are the window manager's, outside the size the
      // geometry hints bound.
      return 0;
  }
}

// ---- Building the window ----

void GtkBackEnd::Build() {
  built_ = true;
  EnsureFont();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);

  GtkWidget* grid = gtk_grid_new();
  area_ = gtk_drawing_area_new();
  gtk_widget_set_hexpand(area_, TRUE);
  gtk_widget_set_vexpand(area_, TRUE);
  gtk_widget_set_can_focus(area_, TRUE);
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                   GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK |
                                   GDK_SMOOTH_SCROLL_MASK);
  for (int bar : {SB_HORZ, SB_VERT}) {
    GtkAdjustment* adj = gtk_adjustment_new(0, 0, 2, 1, 1, 1);
    bars_[bar] = gtk_scrollbar_new(
        bar == SB_VERT ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL, adj);
    gtk_widget_set_can_focus(bars_[bar], FALSE);
    g_object_set_data(G_OBJECT(bars_[bar]), "kova-bar", GINT_TO_POINTER(bar + 1));
    g_signal_connect(bars_[bar], "change-value", G_CALLBACK(OnChangeValue), this);
    g_signal_connect(bars_[bar], "button-release-event", G_CALLBACK(OnBarRelease), this);
    g_signal_connect(bars_[bar], "scroll-event", G_CALLBACK(OnWheel), this);
  }
  gtk_grid_attach(GTK_GRID(grid), area_, 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), bars_[SB_VERT], 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), bars_[SB_HORZ], 0, 1, 1, 1);
  gtk_container_add(GTK_CONTAINER(window_), grid);

  g_signal_connect(area_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(area_, "size-allocate", G_CALLBACK(OnAllocate), this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(area_, "button-release-event", G_CALLBACK(OnButton), this);
  g_signal_connect(area_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(area_, "scroll-event", G_CALLBACK(OnWheel), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(OnKeyRelease), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(OnFocus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(OnFocus), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(OnConfigure), this);

  menu_ = gtk_menu_new();
  menuClose_ = gtk_menu_item_new_with_mnemonic("_Close");
  g_signal_connect(menuClose_, "activate", G_CALLBACK(OnMenuClose), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), menuClose_);
  gtk_widget_show_all(menu_);
  gtk_menu_attach_to_widget(GTK_MENU(menu_), window_, nullptr);

  gtk_widget_show_all(grid);
  ApplySizeLimits();
  // The first size: 80 by 25 cells, or less where the limits say so.
  int cw = painter_->CellWidth(), ch = painter_->CellHeight();
  int barW = SystemMetric(SM_CXVSCROLL), barH = SystemMetric(SM_CYHSCROLL);
  // Whole cells within the largest size: a size between the steps of the geometry hints
  // is cut to a step by the toolkit, and the client area would not be what it was told.
  int columns = std::min(DefaultColumns, (std::max(minWidth_, maxWidth_) - barW) / cw);
  int rowCount = std::min(DefaultRows, (std::max(minHeight_, maxHeight_) - barH) / ch);
  int width = std::max(minWidth_, columns * cw + barW);
  int height = std::max(minHeight_, rowCount * ch + barH);
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  SyncWindow();
  gtk_widget_show(window_);
  gtk_widget_grab_focus(area_);
  im_ = gtk_im_context_simple_new();
  gtk_im_context_set_client_window(im_, gtk_widget_get_window(area_));
  g_signal_connect(im_, "commit", G_CALLBACK(OnCommit), this);
  Windows().ResizeClient(width - barW, height - barH);
  RestartBlink();
}

void GtkBackEnd::ApplySizeLimits() {
  limits_ = Windows().QuerySizeLimits();
  minWidth_ = std::max(1, limits_.ptMinTrackSize.x);
  minHeight_ = std::max(1, limits_.ptMinTrackSize.y);
  maxWidth_ = std::max(minWidth_, limits_.ptMaxTrackSize.x);
  maxHeight_ = std::max(minHeight_, limits_.ptMaxTrackSize.y);
  GdkGeometry g{};
  g.min_width = minWidth_;
  g.min_height = minHeight_;
  g.max_width = maxWidth_;
  g.max_height = maxHeight_;
  // Sizes step by whole cells above the scroll bars.
  g.base_width = SystemMetric(SM_CXVSCROLL);
  g.base_height = SystemMetric(SM_CYHSCROLL);
  g.width_inc = painter_->CellWidth();
  g.height_inc = painter_->CellHeight();
  gtk_window_set_geometry_hints(
      GTK_WINDOW(window_), nullptr, &g,
      static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE | GDK_HINT_BASE_SIZE |
                                  GDK_HINT_RESIZE_INC));
}

// The window is built as the shell creates its own, so the client area has its real size
// before anything is written.
void GtkBackEnd::PictureChanged() {
  dirty_ = true;
  if (!built_ && Windows().WindowAlive()) Build();
}

// ---- Input ----

void GtkBackEnd::PumpInput(bool block) {
  if (!built_ && Windows().WindowAlive()) Build();
  int64_t now = PacingNowUs();
  if (block) {
    if (FeedPaste()) return;
    // The shell waits: what it last wrote (a key's echo) is drawn now, not at the frame
    // clock's next tick.
    PresentDirect(false);
    // A probe last written while output streamed is written again once the display has
    // drawn what it tells.
    if (!probeDrawn_ && !probePending_ && !options_.probeFile.empty() && built_) {
      probePending_ = true;
      ProbeWhenIdle();
    }
    if (GdkWindow* w = window_ ? gtk_widget_get_window(window_) : nullptr) {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gdk_window_process_updates(w, TRUE);
      G_GNUC_END_IGNORE_DEPRECATIONS
      gdk_display_flush(gdk_display_get_default());
    }
    if (!glyphsWarm_ && backing_ != nullptr) {
      glyphsWarm_ = true;
      g_idle_add_full(
          G_PRIORITY_LOW,
          +[](gpointer self) -> gboolean {
            static_cast<GtkBackEnd*>(self)->WarmGlyphs();
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
    }
    Windows().RunIdleTask();
    waiting_ = true;
    g_main_context_iteration(nullptr, TRUE);
    waiting_ = false;
    lastPollUs_ = PacingNowUs();
  } else if (now - lastPollUs_ >= PollIntervalUs) {
    lastPollUs_ = now;
    // While busy, the main loop runs when the display has sent something (one cheap look
    // at its connection, and at what Xlib has read from it already), and in any case now
    // and then for timers and signals.
    bool events = displayFd_ < 0 || now - lastLoopUs_ >= LoopIntervalUs;
    if (!events) {
      pollfd p{displayFd_, POLLIN, 0};
      events = poll(&p, 1, 0) > 0 || XEventsQueued(xdisplay_, QueuedAlready) > 0;
    }
    if (events) {
      lastLoopUs_ = now;
      for (int i = 0; i < 4 && g_main_context_iteration(nullptr, FALSE); ++i) {
      }
    }
  }
  if (!block && dirty_ && now - lastPresentUs_ >= FrameIntervalUs) PresentDirect(true);
}

void GtkBackEnd::PostScroll(int bar, uint32_t code, int pos) {
  Windows().PostMessage(
      bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, code,
      static_cast<intptr_t>(MakeLong(static_cast<uint32_t>(std::max(0, pos)), 0)));
}

// Close from the window manager, the window menu, the close box or a signal, all under
// the one Close rule, which the window system applies to SC_CLOSE: a window that closes
// hangs its program up, and the shell then closes as Close says. A signal after the window
// is gone still ends; the window manager's Close while Close is refused is heard.
void GtkBackEnd::RequestClose(CloseFrom from) {
  if (!Windows().WindowAlive()) {
    if (from == CloseFrom::Signal) _exit(128 + SIGTERM);
    return;
  }
  bool enabled = Windows().CloseEnabled();
  if (!enabled && from == CloseFrom::WindowManager) MessageBeep(0);
  if (program_ && enabled) hangUp_ = true;
  Windows().PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

gboolean GtkBackEnd::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkBackEnd*>(self)->RequestClose(CloseFrom::WindowManager);
  return TRUE;  // the window goes only when the shell destroys it
}

void GtkBackEnd::OnMenuClose(GtkMenuItem*, gpointer self) {
  static_cast<GtkBackEnd*>(self)->RequestClose(CloseFrom::Menu);
}

// The display went away: the window is gone, so the shell ends as Close would end it
// (the copy counted out of the shared words), whatever the Close rule says.
void GtkBackEnd::DisplayLost() {
  lost_ = true;
  Windows().DestroyWindow();
  _exit(255);
}

// Xlib ends the program when this returns: it must not.
int DisplayIoError(Display*) {
  if (current) current->DisplayLost();
  _exit(255);
}

void GtkBackEnd::ShowWindowMenu(GdkEvent* event) {
  gtk_widget_set_sensitive(menuClose_, Windows().CloseEnabled());
  gtk_menu_popup_at_widget(GTK_MENU(menu_), area_, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           event);
}

gboolean GtkBackEnd::OnKey(GtkWidget*, GdkEventKey* e, gpointer self) {
  auto* b = static_cast<GtkBackEnd*>(self);
  if (!b->Windows().WindowAlive()) return TRUE;
  WindowSystem& ws = b->Windows();
  guint kv = e->keyval;
  bool ctrl = (e->state & GDK_CONTROL_MASK) != 0;
  bool shift = (e->state & GDK_SHIFT_MASK) != 0;
  bool alt = (e->state & GDK_MOD1_MASK) != 0;
  b->RestartBlink();
  // Copy and paste as in every desktop terminal, for the shell and a program alike: never
  // a break.
  if (ctrl && shift && (kv == GDK_KEY_C || kv == GDK_KEY_c)) {
    b->Copy(GDK_SELECTION_CLIPBOARD);
    return TRUE;
  }
  if (ctrl && shift && (kv == GDK_KEY_V || kv == GDK_KEY_v)) {
    b->Paste(GDK_SELECTION_CLIPBOARD);
    return TRUE;
  }
  if (b->program_ && !(alt && kv == GDK_KEY_space)) return b->ProgramKey(e) ? TRUE : FALSE;
  if (alt && (kv == GDK_KEY_space || kv == GDK_KEY_KP_Space)) {
    b->ShowWindowMenu(reinterpret_cast<GdkEvent*>(e));
    return TRUE;
  }
  if (kv == GDK_KEY_Insert || kv == GDK_KEY_KP_Insert) {
    if (ctrl) b->Copy(GDK_SELECTION_CLIPBOARD);
    if (shift) b->Paste(GDK_SELECTION_CLIPBOARD);
    if (!ctrl && !shift) ws.PostKey(VK_INSERT, false);
    return TRUE;
  }
  if (ctrl && (kv == GDK_KEY_Break || kv == GDK_KEY_Pause || kv == GDK_KEY_Cancel)) {
    b->paste_.Clear();
    ws.PostKey(VK_CANCEL, true);
    return TRUE;
  }
  for (const KeyBinding& k : ScrollKeys) {
    if (k.keyval == kv) {
      ws.PostKey(k.vk, ctrl, shift);
      return TRUE;
    }
  }
  if (alt) return TRUE;  // Alt with a key types nothing, as the platform's system keys
  int code = -1;
  switch (kv) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      code = 13;
      break;
    case GDK_KEY_BackSpace:
      code = 8;
      break;
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_ISO_Left_Tab:
      code = 9;
      break;
    case GDK_KEY_Escape:
      code = 27;
      break;
    default:
      break;
  }
  if (code < 0 && ctrl) {
    guint lower = gdk_keyval_to_lower(kv);
    if (lower >= GDK_KEY_a && lower <= GDK_KEY_z) code = static_cast<int>(lower - GDK_KEY_a + 1);
    if (kv == GDK_KEY_bracketleft) code = 27;
    if (kv == GDK_KEY_backslash) code = 28;
    if (kv == GDK_KEY_bracketright) code = 29;
    if (code < 0) return TRUE;
  }
  if (code < 0) {
    // Characters come through the input method (dead keys and compose sequences too).
    if (b->im_ && gtk_im_context_filter_keypress(b->im_, e)) return TRUE;
    guint32 cp = gdk_keyval_to_unicode(kv);
    if (cp < 0x20 || cp == 0x7F) return FALSE;  // modifiers and keys that type nothing
    char utf8[8] = {};
    g_unichar_to_utf8(cp, utf8);
    b->TypeText(utf8);
    return TRUE;
  }
  if (code == 3) {
    b->paste_.Clear();  // Ctrl+C also stops a paste that is still waiting
  }
  b->ClearSelection();
  b->PostTyped(static_cast<uint8_t>(code));
  return TRUE;
}

gboolean GtkBackEnd::OnFocus(GtkWidget*, GdkEventFocus* e, gpointer self) {
  auto* b = static_cast<GtkBackEnd*>(self);
  bool in = e->in != 0;
  if (b->im_) {
    if (in) {
      gtk_im_context_focus_in(b->im_);
    } else {
      gtk_im_context_focus_out(b->im_);
    }
  }
  if (in != b->focus_) {
    b->focus_ = in;
    b->Windows().SetFocus(in);
    b->RestartBlink();
  }
  return FALSE;
}

// Typed text to the shell as characters; one the Windows character set lacks is heard,
// not silently lost.
void GtkBackEnd::TypeText(const char* utf8) {
  if (program_) {
    SendToProgram(utf8);
    return;
  }
  std::string_view text(utf8);
  while (!text.empty()) {
    char32_t cp = 0;
    int len = DecodeUtf8(text, cp);
    if (len <= 0) break;
    text.remove_prefix(static_cast<size_t>(len));
    std::optional<uint8_t> c = UnicodeToCp1252(cp);
    if (!c || cp < 0x20) {
      MessageBeep(0);
      continue;
    }
    ClearSelection();
    PostTyped(*c);
  }
}

void GtkBackEnd::PostTyped(uint8_t ch) {
  if (paste_.Empty()) {
    Windows().PostChar(ch);
  } else {
    paste_.AddKey(ch);
  }
}

void GtkBackEnd::OnCommit(GtkIMContext*, const gchar* text, gpointer self) {
  auto* b = static_cast<GtkBackEnd*>(self);
  if (text && b->Windows().WindowAlive()) b->TypeText(text);
}

gboolean GtkBackEnd::OnKeyRelease(GtkWidget*, GdkEventKey* e, gpointer self) {
  auto* b = static_cast<GtkBackEnd*>(self);
  return b->im_ && gtk_im_context_filter_keypress(b->im_, e);
}

gboolean GtkBackEnd::OnConfigure(GtkWidget*, GdkEventConfigure* e, gpointer self) {
  auto* b = static_cast<GtkBackEnd*>(self);
  // Where no window manager keeps the limits, the window keeps them itself: on X, where
  // the size reported is the client's own (no decorations drawn by the window), and once
  // for each size it is given, so a window manager that insists is not fought.
  if (b->maxWidth_ <= 0 || !GDK_IS_X11_DISPLAY(gdk_display_get_default())) return FALSE;
  int w = std::clamp(e->width, b->minWidth_, b->maxWidth_);
  int h = std::clamp(e->height, b->minHeight_, b->maxHeight_);
  bool outside = w != e->width || h != e->height;
  bool again = e->width == b->refusedWidth_ && e->height == b->refusedHeight_;
  if (outside && !again) {
    b->refusedWidth_ = e->width;
    b->refusedHeight_ = e->height;
    gtk_window_resize(GTK_WINDOW(b->window_), w, h);
  } else if (!outside) {
    b->refusedWidth_ = b->refusedHeight_ = -1;
  }
  return FALSE;
}

void GtkBackEnd::OnAllocate(GtkWidget*, GdkRectangle* rect, gpointer self) {
  auto* b = static_cast<GtkBackEnd*>(self);
  int w = std::max(0, rect->width), h = std::max(0, rect->height);
  if (w != b->backingWidth_ || h != b->backingHeight_) {
    if (b->backing_) cairo_surface_destroy(b->backing_);
    if (b->spare_) cairo_surface_destroy(b->spare_);
    b->backing_ = b->spare_ = nullptr;  // made again, at the new size, by the next frame
    b->backingWidth_ = w;
    b->backingHeight_ = h;
    b->ClearSelection();
  }
  if (b->Windows().WindowAlive() &&
      (w != b->Windows().ClientWidth() || h != b->Windows().ClientHeight())) {
    b->Windows().ResizeClient(w, h);
  }
  b->dirty_ = true;
}

bool GtkBackEnd::CellAtPixel(double x, double y, int& col, int& row) const {
  int cw = painter_->CellWidth(), ch = painter_->CellHeight();
  int cols = Windows().ClientColumns(), rows = Windows().ClientRows();
  if (cols <= 0 || rows <= 0) return false;
  col = std::clamp(static_cast<int>(std::floor(x / cw)), 0, cols - 1);
  row = std::clamp(static_cast<int>(std::floor(y / ch)), 0, rows - 1);
  return true;
}

gboolean GtkBackEnd::OnButton(GtkWidget*, GdkEventButton* e, gpointer self) {
  auto* b = static_cast<GtkBackEnd*>(self);
  if (!b->Windows().WindowAlive()) return TRUE;
  gtk_widget_grab_focus(b->area_);
  if (e->button == 2) {
    if (e->type == GDK_BUTTON_PRESS) b->Paste(GDK_SELECTION_PRIMARY);
    return TRUE;
  }
  if (e->type == GDK_BUTTON_PRESS && b->CaptionClick(e->x, e->y)) return TRUE;
  int col = 0, row = 0;
  if (e->button != 1 || !b->CellAtPixel(e->x, e->y, col, row)) return TRUE;
  int col0 = 0, row0 = 0;
  b->ViewOrigin(col0, row0);
  col += col0, row += row0;  // where in the text, whatever the view shows
  if (e->type == GDK_BUTTON_PRESS) {
    b->sel_ = Selection{};
    b->sel_.dragging = true;
    b->sel_.anchorCol = b->sel_.endCol = col;
    b->sel_.anchorRow = b->sel_.endRow = row;
    b->SelectionChanged();
  } else if (e->type == GDK_2BUTTON_PRESS || e->type == GDK_3BUTTON_PRESS) {
    // A double click takes the word under the pointer, a triple click the whole row.
    int first = 0, last = b->ShownColumns() - 1;
    if (e->type == GDK_2BUTTON_PRESS) {
      if (!b->WordChar(col - col0, row - row0)) return TRUE;
      first = last = col - col0;
      while (first > 0 && b->WordChar(first - 1, row - row0)) --first;
      while (last + 1 < b->ShownColumns() && b->WordChar(last + 1, row - row0)) ++last;
    }
    b->sel_ = Selection{};
    b->sel_.shown = true;
    b->sel_.anchorCol = first + col0;
    b->sel_.endCol = last + col0;
    b->sel_.anchorRow = b->sel_.endRow = row;
    b->SelectionChanged();
    b->Copy(GDK_SELECTION_PRIMARY);
  } else if (e->type == GDK_BUTTON_RELEASE && b->sel_.dragging) {
    b->sel_.dragging = false;
    if (b->sel_.shown) b->Copy(GDK_SELECTION_PRIMARY);
  }
  return TRUE;
}

gboolean GtkBackEnd::OnMotion(GtkWidget*, GdkEventMotion* e, gpointer self) {
  auto* b = static_cast<GtkBackEnd*>(self);
  if (!b->sel_.dragging || (e->state & GDK_BUTTON1_MASK) == 0) return TRUE;
  int col = 0, row = 0;
  if (!b->CellAtPixel(e->x, e->y, col, row)) return TRUE;
  int col0 = 0, row0 = 0;
  b->ViewOrigin(col0, row0);
  col += col0, row += row0;
  if (col != b->sel_.endCol || row != b->sel_.endRow) {
    b->sel_.endCol = col;
    b->sel_.endRow = row;
    b->sel_.shown = col != b->sel_.anchorCol || row != b->sel_.anchorRow;
    b->SelectionChanged();
  }
  return TRUE;
}

gboolean GtkBackEnd::OnWheel(GtkWidget* widget, GdkEventScroll* e, gpointer self) {
  auto* b = static_cast<GtkBackEnd*>(self);
  if (!b->Windows().WindowAlive()) return TRUE;
  if (b->program_) return TRUE;  // the shell's view waits while a program is shown
  int onBar = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "kova-bar")) - 1;
  bool shift = (e->state & GDK_SHIFT_MASK) != 0;
  int bar = onBar >= 0 ? onBar : (shift ? SB_HORZ : SB_VERT);
  int steps = 0;
  switch (e->direction) {
    case GDK_SCROLL_UP:
      steps = -1;
      break;
    case GDK_SCROLL_DOWN:
      steps = 1;
      break;
    case GDK_SCROLL_LEFT:
      bar = SB_HORZ, steps = -1;
      break;
    case GDK_SCROLL_RIGHT:
      bar = SB_HORZ, steps = 1;
      break;
    case GDK_SCROLL_SMOOTH: {
      double dx = 0, dy = 0;
      gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(e), &dx, &dy);
      if (dx != 0 && dy == 0) bar = SB_HORZ;
      double& acc = b->wheelAcc_[bar];
      acc += bar == SB_HORZ && dx != 0 ? dx : dy;
      steps = static_cast<int>(acc);
      acc -= steps;
      break;
    }
  }
  for (int i = 0; i < std::abs(steps) * WheelLines; ++i) {
    b->PostScroll(bar, steps < 0 ? SB_LINEUP : SB_LINEDOWN, b->Windows().ScrollBar(bar).pos);
  }
  return TRUE;
}

// The native bars make the platform's scroll requests: arrows a line, the track a page,
// the thumb tracked while dragged and its position when let go.
gboolean GtkBackEnd::OnChangeValue(GtkRange* range, GtkScrollType type, gdouble value,
                                   gpointer self) {
  auto* b = static_cast<GtkBackEnd*>(self);
  int bar = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(range), "kova-bar")) - 1;
  if (bar < 0 || !b->Windows().WindowAlive() || b->program_) return TRUE;
  const ScrollBarState& state = b->Windows().ScrollBar(bar);
  int pos = state.pos;
  switch (type) {
    case GTK_SCROLL_STEP_BACKWARD:
    case GTK_SCROLL_STEP_UP:
    case GTK_SCROLL_STEP_LEFT:
      b->PostScroll(bar, SB_LINEUP, pos);
      return TRUE;
    case GTK_SCROLL_STEP_FORWARD:
    case GTK_SCROLL_STEP_DOWN:
    case GTK_SCROLL_STEP_RIGHT:
      b->PostScroll(bar, SB_LINEDOWN, pos);
      return TRUE;
    case GTK_SCROLL_PAGE_BACKWARD:
    case GTK_SCROLL_PAGE_UP:
    case GTK_SCROLL_PAGE_LEFT:
      b->PostScroll(bar, SB_PAGEUP, pos);
      return TRUE;
    case GTK_SCROLL_PAGE_FORWARD:
    case GTK_SCROLL_PAGE_DOWN:
    case GTK_SCROLL_PAGE_RIGHT:
      b->PostScroll(bar, SB_PAGEDOWN, pos);
      return TRUE;
    case GTK_SCROLL_START:
      b->PostScroll(bar, SB_TOP, pos);
      return TRUE;
    case GTK_SCROLL_END:
      b->PostScroll(bar, SB_BOTTOM, pos);
      return TRUE;
    case GTK_SCROLL_JUMP: {
      int at = std::clamp(static_cast<int>(std::lround(value)), state.min,
                          std::max(state.min, state.max));
      if (!b->drag_.active || b->drag_.bar != bar || b->drag_.pos != at) {
        b->drag_ = Drag{true, bar, at};
        b->PostScroll(bar, SB_THUMBTRACK, at);
        // The text follows the thumb while it is held, as in the desktop's text views;
        // the position is set again when it is let go.
        b->PostScroll(bar, SB_THUMBPOSITION, at);
      }
      return FALSE;  // the thumb follows the mouse
    }
    default:
      return TRUE;
  }
}

gboolean GtkBackEnd::OnBarRelease(GtkWidget* widget, GdkEventButton*, gpointer self) {
  auto* b = static_cast<GtkBackEnd*>(self);
  int bar = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "kova-bar")) - 1;
  if (b->drag_.active && b->drag_.bar == bar) {
    b->drag_.active = false;
    b->PostScroll(bar, SB_THUMBPOSITION, b->drag_.pos);
    b->PostScroll(bar, SB_ENDSCROLL, b->drag_.pos);
    b->barShown_[bar][0] = -1;  // the thumb goes where the shell puts it
    b->dirty_ = true;
  }
  return FALSE;
}

// ---- Selection, copy and paste ----

// A selection is kept where it is in the text (the shell's view may scroll under it) and
// lasts while the text it covers stays as it was when it was made: output that changes or
// moves that text ends it.
void GtkBackEnd::ViewOrigin(int& col, int& row) const {
  col = row = 0;
  if (program_ || !Windows().WindowAlive()) return;
  col = std::max(0, Windows().ScrollBar(SB_HORZ).pos);
  row = std::max(0, Windows().ScrollBar(SB_VERT).pos);
}

int GtkBackEnd::ShownColumns() const {
  if (program_) return program_->Screen().Cols();
  int cols = Windows().ClientColumns();
  int visible = painter_ ? Windows().ClientWidth() / painter_->CellWidth() : cols;
  return std::max(1, std::min(cols, visible));
}

int GtkBackEnd::ShownRows() const {
  return program_ ? program_->Screen().Rows() : Windows().ClientRows();
}

// The text of a cell shown now, in UTF-8: nothing for the right half of a wide character.
std::string GtkBackEnd::CellText(int col, int row) const {
  std::string out;
  if (program_) {
    const ProgramCell& cell = program_->Screen().CellAt(col, row);
    if (cell.ch == 0) return out;
    AppendUtf8(out, cell.ch < 0x20 ? U' ' : cell.ch);
    if (cell.mark >= 0x20) AppendUtf8(out, cell.mark);
    return out;
  }
  char32_t cp = Cp1252ToUnicode(Windows().ClientCell(col, row).ch);
  AppendUtf8(out, cp < 0x20 || cp == 0x7F ? U' ' : cp);
  return out;
}

// What a double click takes as a word: all but blanks and the marks that stand around
// words (quotes, brackets, separators); a DOS path is one word.
bool GtkBackEnd::WordChar(int col, int row) const {
  if (col < 0 || row < 0 || col >= ShownColumns() || row >= ShownRows()) return false;
  if (program_ && program_->Screen().CellAt(col, row).ch == 0) return WordChar(col - 1, row);
  std::string text = CellText(col, row);
  return !text.empty() && text.find_first_of(" \t\"'`()[]{}<>,;|") != 0;
}

void GtkBackEnd::SelectionBounds(int& startCol, int& startRow, int& endCol, int& endRow) const {
  bool forward = sel_.anchorRow < sel_.endRow ||
                 (sel_.anchorRow == sel_.endRow && sel_.anchorCol <= sel_.endCol);
  startCol = forward ? sel_.anchorCol : sel_.endCol;
  startRow = forward ? sel_.anchorRow : sel_.endRow;
  endCol = forward ? sel_.endCol : sel_.anchorCol;
  endRow = forward ? sel_.endRow : sel_.anchorRow;
}

bool GtkBackEnd::Selected(int col, int row) const {
  if (!sel_.shown) return false;
  int col0 = 0, row0 = 0;
  ViewOrigin(col0, row0);
  int sc, sr, ec, er;
  SelectionBounds(sc, sr, ec, er);
  col += col0, row += row0;
  if (row < sr || row > er) return false;
  return (row > sr || col >= sc) && (row < er || col <= ec);
}

// The selected text of one row of the text, as shown now; false when the row is out of
// view.
bool GtkBackEnd::SelectedRowText(int textRow, std::string& out) const {
  int col0 = 0, row0 = 0;
  ViewOrigin(col0, row0);
  int row = textRow - row0, cols = ShownColumns();
  if (row < 0 || row >= ShownRows()) return false;
  int sc, sr, ec, er;
  SelectionBounds(sc, sr, ec, er);
  int first = textRow == sr ? sc - col0 : 0;
  int last = textRow == er ? ec - col0 : cols - 1;
  out.clear();
  for (int c = std::max(0, first); c <= std::min(cols - 1, last); ++c) out += CellText(c, row);
  return true;
}

// The selected rows in view: taken down where none was yet, and compared where one was.
// False when the text under the selection changed.
bool GtkBackEnd::SelectionStillThere() {
  if (!sel_.shown) return true;
  int sc, sr, ec, er;
  SelectionBounds(sc, sr, ec, er);
  std::string now;
  for (int r = sr; r <= er; ++r) {
    if (!SelectedRowText(r, now)) continue;
    auto seen = sel_.seen.find(r);
    if (seen == sel_.seen.end()) {
      sel_.seen.emplace(r, now);
    } else if (seen->second != now) {
      return false;
    }
  }
  return true;
}

std::string GtkBackEnd::SelectionText() const {
  std::string out;
  if (!sel_.shown) return out;
  int sc, sr, ec, er;
  SelectionBounds(sc, sr, ec, er);
  for (int r = sr; r <= er; ++r) {
    std::string line;
    auto seen = sel_.seen.find(r);
    if (seen != sel_.seen.end()) {
      line = seen->second;
    } else {
      SelectedRowText(r, line);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (r > sr) out += '\n';
    out += line;
  }
  return out;
}

void GtkBackEnd::ClearSelection() {
  if (!sel_.shown && !sel_.dragging) return;
  sel_ = Selection{};
  SelectionChanged();
}

// The rows under a new or changed selection are taken down as they are now, and drawn.
void GtkBackEnd::SelectionChanged() {
  sel_.seen.clear();
  SelectionStillThere();
  dirty_ = true;
  programDirty_ = true;
}

void GtkBackEnd::Copy(GdkAtom clipboard) {
  std::string text = SelectionText();
  if (text.empty()) return;
  gtk_clipboard_set_text(gtk_clipboard_get(clipboard), text.data(), static_cast<int>(text.size()));
}

void GtkBackEnd::Paste(GdkAtom clipboard) {
  gtk_clipboard_request_text(gtk_clipboard_get(clipboard), &GtkBackEnd::OnPasteText, this);
}

void GtkBackEnd::OnPasteText(GtkClipboard*, const gchar* text, gpointer self) {
  auto* b = static_cast<GtkBackEnd*>(self);
  if (text && b->program_) {
    // As the program's terminal sends a paste: bracketed if it asked, line ends as Enter.
    if (!b->program_->SendPaste(text)) b->MessageBeep(0);
    return;
  }
  if (text && b->paste_.Add(text) > 0) b->MessageBeep(0);
}

// Pasted text waits in the paste queue and reaches the shell as typed keys only while the
// shell waits for keys, a line at a time: a paste is never cut by the key queue.
bool GtkBackEnd::FeedPaste() {
  if (paste_.Empty() || !Windows().WindowAlive()) return false;
  for (char c : paste_.TakeKeys()) Windows().PostChar(static_cast<uint8_t>(c), true);
  return true;
}

// ---- Caret ----

void GtkBackEnd::RestartBlink() {
  caretOn_ = true;
  lastInputUs_ = PacingNowUs();
  if (blinkSource_) {
    g_source_remove(blinkSource_);
    blinkSource_ = 0;
  }
  gboolean blink = TRUE;
  gint time = 1200;
  g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &blink, "gtk-cursor-blink-time",
               &time, nullptr);
  if (blink && time > 0) {
    blinkSource_ = g_timeout_add(
        static_cast<guint>(std::max(50, time / 2)),
        +[](gpointer self) -> gboolean { return static_cast<GtkBackEnd*>(self)->BlinkTick(); },
        this);
  }
  dirty_ = true;
}

bool GtkBackEnd::BlinkTick() {
  gint timeout = 10;
  g_object_get(gtk_settings_get_default(), "gtk-cursor-blink-timeout", &timeout, nullptr);
  // As the desktop's text fields do: after a while without input the caret stays on.
  bool settle = PacingNowUs() - lastInputUs_ > static_cast<int64_t>(timeout) * 1000000;
  caretOn_ = settle || !caretOn_;
  if (settle) blinkSource_ = 0;
  if (program_) {
    gtk_widget_queue_draw(area_);  // the program's cursor blinks too
  } else if (Windows().WindowAlive() && Windows().CaretVisible() && focus_) {
    // Drawn at once while the shell waits; while it is busy, with its next frame. A caret
    // that is not shown (the shell hides it while a command runs) changes nothing.
    dirty_ = true;
    if (waiting_) Present();
  }
  return settle ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// ---- Output ----

void GtkBackEnd::SyncBar(int bar) {
  const ScrollBarState& s = Windows().ScrollBar(bar);
  if (drag_.active && drag_.bar == bar) return;
  int cell = bar == SB_VERT ? painter_->CellHeight() : painter_->CellWidth();
  int extent = bar == SB_VERT ? Windows().ClientHeight() : Windows().ClientWidth();
  double page = std::max(1, extent / cell);
  double lower = s.min, upper = std::max(s.min, s.max) + page, value = s.pos;
  double* shown = barShown_[bar];
  if (shown[0] == value && shown[1] == lower && shown[2] == upper && shown[3] == page) return;
  shown[0] = value, shown[1] = lower, shown[2] = upper, shown[3] = page;
  GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(bars_[bar]));
  gtk_adjustment_configure(adj, value, lower, upper, 1, page, page);
}

void GtkBackEnd::SyncWindow() {
  WindowSystem& ws = Windows();
  if (!titleSet_ || titleShown_ != ws.WindowText()) {
    titleShown_ = ws.WindowText();
    titleSet_ = true;
    gtk_window_set_title(GTK_WINDOW(window_), TitleText(titleShown_).c_str());
  }
  int icon = ws.GetClassWord(GCW_HICON);
  if (icon != iconShown_) {
    iconShown_ = icon;
    IconPicture pic = ProgramIcon(ws.IconName(icon));
    if (pic.width > 0) {
      GList* list = nullptr;
      for (int size : {16, 32, 48, 64}) list = g_list_append(list, IconPixbuf(pic, size));
      gtk_window_set_icon_list(GTK_WINDOW(window_), list);
      g_list_free_full(list, g_object_unref);
    } else {
      gtk_window_set_icon(GTK_WINDOW(window_), nullptr);  // an unknown name: no icon
    }
  }
  int close = ws.CloseEnabled() ? 1 : 0;
  if (close != closeShown_) {
    closeShown_ = close;
    gtk_window_set_deletable(GTK_WINDOW(window_), close != 0);
  }
  // While output streams the bars follow a few times a second: each change of one has the
  // toolkit repaint it, which waits on the display server.
  int64_t now = PacingNowUs();
  if (busyFrame_ && now - lastBarSyncUs_ < BarIntervalWhileBusyUs) return;
  lastBarSyncUs_ = now;
  SyncBar(SB_HORZ);
  SyncBar(SB_VERT);
}

// Output that scrolls moves every row: the rows the backing surface shows already are
// moved there as a whole (a copy on the display's side), so only the new ones are drawn.
void GtkBackEnd::ShiftBacking(int cols, int rows, int ch) {
  if (rows < 3 || sel_.shown || shadow_.empty()) return;
  WindowSystem& ws = Windows();
  auto sameRow = [&](int shadowRow, int row) {
    const Cell* old = &shadow_[static_cast<size_t>(shadowRow) * cols];
    for (int c = 0; c < cols; ++c) {
      const Cell& now = ws.ClientCell(c, row);
      if (now.ch != old[c].ch || now.fg != old[c].fg || now.bg != old[c].bg) return false;
    }
    return true;
  };
  if (sameRow(0, 0) && sameRow(1, 1)) return;  // nothing moved
  int shift = 0;
  for (int k = 1; k < rows - 1 && shift == 0; ++k) {
    int check = std::min(3, rows - k);
    bool all = true;
    for (int r = 0; r < check && all; ++r) all = sameRow(r + k, r);
    if (all) shift = k;
  }
  if (shift == 0) return;
  if (spare_ == nullptr) {
    spare_ = cairo_surface_create_similar(backing_, CAIRO_CONTENT_COLOR, std::max(1, backingWidth_),
                                          std::max(1, backingHeight_));
  }
  cairo_t* cr = cairo_create(spare_);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, backing_, 0, -shift * ch);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::swap(backing_, spare_);
  size_t moved = static_cast<size_t>(rows - shift) * cols;
  size_t from = static_cast<size_t>(shift) * cols;
  std::copy(shadow_.begin() + from, shadow_.begin() + from + moved, shadow_.begin());
  std::copy(shadowSel_.begin() + from, shadowSel_.begin() + from + moved, shadowSel_.begin());
  std::fill(shadow_.begin() + moved, shadow_.end(), Cell{0, 0xFFFFFFFF, 0xFFFFFFFF});
  std::fill(shadowSel_.begin() + moved, shadowSel_.end(), 2);
  QueueDraw(0, 0, backingWidth_, backingHeight_);
}

// The backing surface, made when there is none or the window's device scale changed (it
// moved to a screen of another scale): kept beside the window on the display's side, so a
// frame is a copy there rather than the whole picture sent over again.
bool GtkBackEnd::EnsureBacking() {
  GdkWindow* gdkWindow = area_ ? gtk_widget_get_window(area_) : nullptr;
  if (backing_ != nullptr && gdkWindow != nullptr) {
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(backing_, &sx, &sy);
    if (static_cast<int>(sx) != gdk_window_get_scale_factor(gdkWindow)) {
      cairo_surface_destroy(backing_);
      if (spare_) cairo_surface_destroy(spare_);
      backing_ = spare_ = nullptr;
    }
  }
  if (backing_ == nullptr && gdkWindow != nullptr) {
    backing_ = gdk_window_create_similar_surface(
        gdkWindow, CAIRO_CONTENT_COLOR, std::max(1, backingWidth_), std::max(1, backingHeight_));
    shadowCols_ = shadowRows_ = 0;  // everything is drawn anew
  }
  return backing_ != nullptr;
}

void GtkBackEnd::DrawRows() {
  WindowSystem& ws = Windows();
  if (!EnsureBacking()) return;
  int cols = ws.ClientColumns(), rows = ws.ClientRows();
  if (cols != shadowCols_ || rows != shadowRows_) {
    shadowCols_ = cols;
    shadowRows_ = rows;
    shadow_.assign(static_cast<size_t>(cols) * rows, Cell{0, 0xFFFFFFFF, 0xFFFFFFFF});
    shadowSel_.assign(static_cast<size_t>(cols) * rows, 2);  // matches nothing: all drawn
  }
  int cw = painter_->CellWidth(), ch = painter_->CellHeight();
  ShiftBacking(cols, rows, ch);
  cairo_t* cr = cairo_create(backing_);
  std::vector<Cell> row(static_cast<size_t>(cols));
  std::unique_ptr<bool[]> inv(new bool[static_cast<size_t>(std::max(1, cols))]);
  for (int r = 0; r < rows; ++r) {
    bool changed = false;
    Cell* old = &shadow_[static_cast<size_t>(r) * cols];
    uint8_t* oldSel = &shadowSel_[static_cast<size_t>(r) * cols];
    for (int c = 0; c < cols; ++c) {
      const Cell& now = ws.ClientCell(c, r);
      bool sel = Selected(c, r);
      row[c] = now;
      inv[c] = sel;
      if (now.ch != old[c].ch || now.fg != old[c].fg || now.bg != old[c].bg ||
          oldSel[c] != (sel ? 1 : 0)) {
        changed = true;
        old[c] = now;
        oldSel[c] = sel ? 1 : 0;
      }
    }
    if (!changed) continue;
    painter_->DrawCells(cr, 0, r * ch, row.data(), cols, inv.get());
    QueueDraw(0, r * ch, cols * cw, ch);
  }
  cairo_destroy(cr);
  cairo_surface_flush(backing_);
}

// The printable characters drawn once, off screen, while the shell first waits: the font's
// glyphs are then rendered and on the display before output needs them, so the first
// frames of a command's output do not wait on the font.
void GtkBackEnd::WarmGlyphs() {
  GdkWindow* gdkWindow = area_ ? gtk_widget_get_window(area_) : nullptr;
  if (gdkWindow == nullptr || lost_) return;
  constexpr int First = 0x21, Last = 0x7E;
  std::vector<Cell> cells;
  for (int c = First; c <= Last; ++c) cells.push_back(Cell{static_cast<uint8_t>(c), 0xFFFFFF, 0});
  int count = static_cast<int>(cells.size());
  cairo_surface_t* scratch = gdk_window_create_similar_surface(
      gdkWindow, CAIRO_CONTENT_COLOR, count * painter_->CellWidth(), painter_->CellHeight());
  cairo_t* cr = cairo_create(scratch);
  std::unique_ptr<bool[]> plain(new bool[static_cast<size_t>(count)]());
  painter_->DrawCells(cr, 0, 0, cells.data(), count, plain.get());
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
}

void GtkBackEnd::Present() {
  if (!built_ || lost_ || window_ == nullptr || program_) return;
  lastPresentUs_ = PacingNowUs();
  if (!dirty_) return;
  dirty_ = false;
  drawQueued_ = false;
  SyncWindow();
  if (!SelectionStillThere()) ClearSelection();
  DrawRows();
  if (std::string caption = CaptionText(); caption != captionShown_) {
    captionShown_ = caption;
    QueueDraw(0, 0, backingWidth_, backingHeight_);
  }
  // The caret: where it was and where it is now are drawn again.
  WindowSystem& ws = Windows();
  bool caret = ws.CaretVisible() && focus_ && caretOn_;
  POINT at = ws.CaretPos();
  int cw = painter_->CellWidth();
  if (caretWasDrawn_ && (!caret || at.x != caretDrawn_.x || at.y != caretDrawn_.y)) {
    QueueDraw(caretDrawn_.x, caretDrawn_.y, cw, 2);
  }
  if (caret) QueueDraw(at.x, at.y, cw, 2);
  // The probe tells what the screen shows: written once the frame is drawn, or as soon as
  // the loop is idle when nothing is to be drawn (a new title, say).
  if (!options_.probeFile.empty()) {
    probePending_ = true;
    if (!gtk_widget_get_mapped(area_)) {
      WriteProbe(false);
    } else if (!drawQueued_) {
      ProbeWhenIdle();
    }
  }
}

void GtkBackEnd::QueueDraw(int x, int y, int width, int height) {
  drawQueued_ = true;
  if (!drawingDirect_) {
    gtk_widget_queue_draw_area(area_, x, y, width, height);
    return;
  }
  GdkRectangle added{x, y, width, height};
  if (directArea_.width > 0) {
    gdk_rectangle_union(&directArea_, &added, &directArea_);
  } else {
    directArea_ = added;
  }
}

// A frame is put on the window at once, straight from the backing surface, instead of
// through the toolkit's paint cycle: that cycle waits on the display server several times
// a frame (on a server without a window manager, on every frame), and those waits would
// hold the shell up. The toolkit still draws the client area when the display asks (an
// uncovered window, a new size).
void GtkBackEnd::PresentDirect(bool busy) {
  drawingDirect_ = DirectSurface() != nullptr;
  directArea_ = GdkRectangle{0, 0, 0, 0};
  busyFrame_ = busy;
  Present();
  busyFrame_ = false;
  drawingDirect_ = false;
  if (direct_ == nullptr || directArea_.width <= 0 || directArea_.height <= 0) return;
  cairo_t* cr = cairo_create(direct_);
  cairo_translate(cr, directX_, directY_);
  cairo_rectangle(cr, 0, 0, backingWidth_, backingHeight_);
  cairo_clip(cr);
  cairo_rectangle(cr, directArea_.x, directArea_.y, directArea_.width, directArea_.height);
  cairo_clip(cr);
  PaintFrame(cr);
  cairo_destroy(cr);
  cairo_surface_flush(direct_);
  gdk_display_flush(gdk_display_get_default());  // sent, no reply awaited
  ++frames_;
  // The test probe, a file rewritten whole, costs the shell more than the frame: while
  // output streams it follows a few times a second, and at once when the shell waits.
  if (!busy) {
    if (probePending_) ProbeWhenIdle();
  } else if (probePending_ && lastPresentUs_ - lastBusyProbeUs_ >= BusyProbeIntervalUs) {
    lastBusyProbeUs_ = lastPresentUs_;
    WriteProbe(false);
  }
}

// The window on the display that holds the client area (the toplevel's, the area being
// the toolkit's own child of it), with where the area sits in it; null where there is
// none (not yet shown, or not an X window), and the toolkit then draws every frame.
cairo_surface_t* GtkBackEnd::DirectSurface() {
  if (directFailed_) return nullptr;
  GdkWindow* area = area_ ? gtk_widget_get_window(area_) : nullptr;
  if (area == nullptr || backing_ == nullptr || !gtk_widget_get_mapped(area_)) return nullptr;
  GdkWindow* native = area;
  double x = 0, y = 0;
  while (native != nullptr && !gdk_window_has_native(native)) {
    gdk_window_coords_to_parent(native, x, y, &x, &y);
    native = gdk_window_get_parent(native);
  }
  if (native == nullptr || !GDK_IS_X11_WINDOW(native)) {
    directFailed_ = true;
    return nullptr;
  }
  directX_ = static_cast<int>(x);
  directY_ = static_cast<int>(y);
  // The X window's size is in the display's pixels; the frame is drawn in the toolkit's,
  // as every other surface of the window is, scaled by the device scale (HiDPI).
  int scale = std::max(1, gdk_window_get_scale_factor(native));
  int width = std::max(1, gdk_window_get_width(native) * scale);
  int height = std::max(1, gdk_window_get_height(native) * scale);
  if (direct_ != nullptr && (directNative_ != native || directScale_ != scale)) {
    cairo_surface_destroy(direct_);
    direct_ = nullptr;
  }
  if (direct_ == nullptr) {
    direct_ =
        cairo_xlib_surface_create(GDK_WINDOW_XDISPLAY(native), GDK_WINDOW_XID(native),
                                  GDK_VISUAL_XVISUAL(gdk_window_get_visual(native)), width, height);
    directNative_ = native;
    directScale_ = scale;
    if (cairo_surface_status(direct_) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(direct_);
      direct_ = nullptr;
      directFailed_ = true;
      return nullptr;
    }
    cairo_surface_set_device_scale(direct_, scale, scale);
  } else {
    cairo_xlib_surface_set_size(direct_, width, height);
  }
  return direct_;
}

// After what was drawn has reached the display.
void GtkBackEnd::ProbeWhenIdle() {
  g_idle_add_full(
      G_PRIORITY_LOW,
      +[](gpointer self) -> gboolean {
        auto* back = static_cast<GtkBackEnd*>(self);
        // While the shell waits, tests may look at the pixels: the probe follows them.
        // While output streams it only tells the cells, and holds nothing up.
        if (back->waiting_) gdk_display_sync(gdk_display_get_default());
        if (back->probePending_) back->WriteProbe(back->waiting_);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

gboolean GtkBackEnd::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
  auto* b = static_cast<GtkBackEnd*>(self);
  if (b->backing_ == nullptr) return TRUE;
  ++b->frames_;
  b->PaintFrame(cr);
  if (b->probePending_) b->ProbeWhenIdle();
  return TRUE;
}

// The backing surface and the caret over it, within what cr is clipped to.
void GtkBackEnd::PaintFrame(cairo_t* cr) {
  cairo_set_source_surface(cr, backing_, 0, 0);
  cairo_paint(cr);
  DrawCaption(cr);
  WindowSystem& ws = Windows();
  bool caret = ws.WindowAlive() && ws.CaretVisible() && focus_ && caretOn_;
  if (program_) caret = programCursor_.x >= 0 && focus_ && caretOn_;
  caretWasDrawn_ = caret;
  if (caret) {
    // The caret inverts what is under it, as the platform's caret does.
    POINT at = program_ ? programCursor_ : ws.CaretPos();
    caretDrawn_ = at;
    cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, at.x, at.y, painter_->CellWidth(), 2);
    cairo_fill(cr);
  }
}

// ---- The inactive caption ----

// The row of the client area the caption covers (its last whole one), or -1: the window
// is not inactive.
int GtkBackEnd::CaptionRow() const {
  if (program_ || !Windows().WindowAlive() || !Windows().Inactive() || !painter_) return -1;
  return backingHeight_ / painter_->CellHeight() - 1;
}

// What the terminal's inactive window says: the inactive title and how to close it.
std::string GtkBackEnd::CaptionText() const {
  if (CaptionRow() < 0) return std::string();
  return " " + TitleText(Windows().WindowText()) + "  Click [X] or press Alt+Space, C to close";
}

void GtkBackEnd::DrawCaption(cairo_t* cr) {
  int row = CaptionRow();
  if (row < 0) return;
  int cw = painter_->CellWidth(), ch = painter_->CellHeight();
  int cols = std::max(1, backingWidth_ / cw);
  std::vector<PaintCell> cells(static_cast<size_t>(cols), PaintCell{U' ', CaptionFg, CaptionBg});
  std::string_view text = captionShown_;
  for (int c = 0; c < cols - CloseBoxCells - 1 && !text.empty(); ++c) {
    char32_t cp = 0;
    int len = DecodeUtf8(text, cp);
    if (len <= 0) break;
    text.remove_prefix(static_cast<size_t>(len));
    cells[c].ch = cp;
  }
  int box = std::max(0, cols - CloseBoxCells);
  for (int k = 0; k < CloseBoxCells && box + k < cols; ++k) {
    cells[box + k] = PaintCell{CloseBox[k], CloseBoxFg, CloseBoxBg};
  }
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  painter_->DrawPaintCells(cr, 0, row * ch, cells.data(), cols);
  cairo_set_source_rgb(cr, 192 / 255.0, 192 / 255.0, 192 / 255.0);
  cairo_rectangle(cr, cols * cw, row * ch, std::max(0, backingWidth_ - cols * cw), ch);
  cairo_fill(cr);
  cairo_restore(cr);
}

// A click on the caption's close box closes the window; elsewhere on it, nothing.
bool GtkBackEnd::CaptionClick(double x, double y) {
  int row = CaptionRow();
  if (row < 0 || !painter_) return false;
  int cw = painter_->CellWidth(), ch = painter_->CellHeight();
  if (y < row * ch || y >= (row + 1) * ch) return false;
  int cols = std::max(1, backingWidth_ / cw);
  if (x >= (cols - CloseBoxCells) * cw && Windows().CloseEnabled()) {
    RequestClose(CloseFrom::CloseBox);
  }
  return true;
}

// ---- Services ----

void GtkBackEnd::MessageBeep(unsigned) {
  ++beeps_;
  dirty_ = true;
  if (GdkDisplay* d = gdk_display_get_default()) gdk_display_beep(d);
}

void GtkBackEnd::WinHelp(const std::string& hostFile, unsigned command) {
  if (command == HELP_QUIT) {
    help_.Close();
  } else if (command == HELP_INDEX) {
    WinHelpKey(hostFile, std::string());
  }
  dirty_ = true;
}

void GtkBackEnd::WinHelpKey(const std::string& hostFile, const std::string& key) {
  if (!help_.Show(hostFile, window_ ? GTK_WINDOW(window_) : nullptr, key)) MessageBeep(0);
  dirty_ = true;
}

void GtkBackEnd::MessageBox(const std::string& text, const std::string& caption) {
  GtkWidget* dialog =
      gtk_message_dialog_new(window_ ? GTK_WINDOW(window_) : nullptr, GTK_DIALOG_MODAL,
                             GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", TitleText(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), TitleText(caption).c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// ---- The test probe ----

void GtkBackEnd::WriteProbe(bool drawn) {
  probePending_ = false;
  probeDrawn_ = drawn;
  WindowSystem& ws = Windows();
  std::string out;
  char buf[256];
  out += "title " + TitleText(ws.WindowText()) + "\n";
  std::snprintf(buf, sizeof buf, "font %s\ncell %d %d %d\nclient %d %d\ngrid %d %d\n",
                painter_->FontName().c_str(), painter_->CellWidth(), painter_->CellHeight(),
                painter_->CellAscent(), ws.ClientWidth(), ws.ClientHeight(), ws.ClientColumns(),
                ws.ClientRows());
  out += buf;
  std::snprintf(buf, sizeof buf, "limits %d %d %d %d\n", minWidth_, minHeight_, maxWidth_,
                maxHeight_);
  out += buf;
  std::snprintf(buf, sizeof buf, "caret %s %d %d\n", ws.CaretVisible() ? "on" : "off",
                ws.CaretPos().x, ws.CaretPos().y);
  out += buf;
  const ScrollBarState& h = ws.ScrollBar(SB_HORZ);
  const ScrollBarState& v = ws.ScrollBar(SB_VERT);
  std::snprintf(buf, sizeof buf, "hbar %d %d %d\nvbar %d %d %d\n", h.min, h.max, h.pos, v.min,
                v.max, v.pos);
  out += buf;
  std::snprintf(buf, sizeof buf, "close %s\nfocus %d\nbeeps %d\nframes %d\nhelp %s\nicon %s\n",
                ws.CloseEnabled() ? "enabled" : "disabled", focus_ ? 1 : 0, beeps_, frames_,
                help_.Open() ? "open" : "closed", ws.IconName(ws.GetClassWord(GCW_HICON)).c_str());
  out += buf;
  std::snprintf(buf, sizeof buf, "selection %s\ndrawn %d\n", sel_.shown ? "shown" : "none",
                drawn ? 1 : 0);
  out += buf;
  out += "caption " + captionShown_ + "\n";
  out += program_ ? "program running\n" : "program none\n";
  if (program_) {
    // A program's screen as it shows now.
    const ProgramScreen& screen = program_->Screen();
    for (int r = 0; r < screen.Rows(); ++r) {
      std::string row;
      for (int c = 0; c < screen.Cols(); ++c) {
        char32_t ch = screen.CellAt(c, r).ch;
        if (ch != 0) AppendUtf8(row, ch < 0x20 ? U' ' : ch);
      }
      while (!row.empty() && row.back() == ' ') row.pop_back();
      out += "|" + row + "\n";
    }
  } else {
    for (int r = 0; r < ws.ClientRows(); ++r) {
      std::string row;
      for (int c = 0; c < ws.ClientColumns(); ++c) {
        row += static_cast<char>(ws.ClientCell(c, r).ch);
      }
      while (!row.empty() && row.back() == ' ') row.pop_back();
      out += "|" + Cp1252ToUtf8(row) + "\n";
    }
  }
  out += "end\n";
  // Rewritten in place with one write, a reader sees the old picture or the new one up
  // to its "end" line; renaming a new file each frame would cost the shell more.
  if (probeFd_ < 0) {
    probeFd_ = open(options_.probeFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (probeFd_ < 0) return;
  }
  if (pwrite(probeFd_, out.data(), out.size(), 0) == static_cast<ssize_t>(out.size())) {
    if (ftruncate(probeFd_, static_cast<off_t>(out.size())) != 0) return;
  }
}

}  // namespace kova::host
