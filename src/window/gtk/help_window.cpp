// The help window: a text view over the file and a search entry above it.
#include "window/gtk/help_window.h"

#include <algorithm>

#include "services/help_file.h"

namespace kova::host {

// Leaves text untouched when the file can't be read. Carriage returns go with the other control
// characters, so "A\r\nINDEX\r\n" comes out as "A\nINDEX\n", the form in which Show looks for the
// index line.
bool ReadHelpText(const std::string& hostFile, std::string& text) {
  std::string raw;
  if (!ReadHelpFile(hostFile, raw)) return false;
  // Taken out first: made valid, a NUL would come out as a replacement character.
  raw.erase(std::remove(raw.begin(), raw.end(), '\0'), raw.end());
  gchar* valid = g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size()));
  text = valid;
  g_free(valid);
  // NUL and the other control characters but tab and line breaks take no place.
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](char c) {
                              // Going byte by byte can't split a character, as the bytes of a
                              // multi-byte UTF-8 character are all 0x80 or above. The cast keeps
                              // those from counting as negative, and so as below 0x20, where char
                              // is signed.
                              unsigned char u = static_cast<unsigned char>(c);
                              return (u < 0x20 && c != '\n' && c != '\t') || u == 0x7F;
                            }),
             text.end());
  return true;
}

HelpWindow::~HelpWindow() {
  Close();
}

// Runs however the window goes, by Close or by the window manager, so a null window_ reliably
// means not open. The waiting idle call is taken back because it would otherwise run later on a
// window that is gone.
void HelpWindow::OnDestroy(GtkWidget*, gpointer self) {
  auto* h = static_cast<HelpWindow*>(self);
  h->window_ = nullptr;
  h->view_ = nullptr;
  h->search_ = nullptr;
  h->status_ = nullptr;
  h->indexPending_ = false;
  if (h->indexIdle_) g_source_remove(h->indexIdle_);
  h->indexIdle_ = 0;
}

// A scroll made before the view has its size and its lines measured lands short (the
// first open showed the top of the file, its first line cut in half): the view goes to
// the index once it is laid out, after the toolkit has measured the lines in view.
void HelpWindow::OnViewAllocate(GtkWidget*, GdkRectangle*, gpointer self) {
  auto* h = static_cast<HelpWindow*>(self);
  // However many size changes come before the idle call runs, one scroll is queued.
  if (!h->indexPending_ || h->indexIdle_) return;
  h->indexIdle_ = g_idle_add_full(
      G_PRIORITY_LOW,
      +[](gpointer me) -> gboolean {
        auto* help = static_cast<HelpWindow*>(me);
        // Cleared before the source ends itself: a stale id would keep OnViewAllocate from queuing
        // again and have OnDestroy remove a source that no longer exists.
        help->indexIdle_ = 0;
        help->ScrollToIndex();
        return G_SOURCE_REMOVE;
      },
      h, nullptr);
}

void HelpWindow::ScrollToIndex() {
  if (view_ == nullptr) return;
  indexPending_ = false;
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_));
  GtkTextMark* mark = gtk_text_buffer_get_mark(buffer, "kova-index");
  // With alignment on and 0.0 down, the mark's line goes to the very top of the view, as far as
  // the text below it allows.
  if (mark) gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(view_), mark, 0.0, TRUE, 0.0, 0.0);
}

// Compares the top of the line found at the view's upper edge with that edge. With the edge at
// 340, a line starting at 340 is returned, while one starting at 330 is cut and gives -1.
int HelpWindow::TopLine() const {
  if (view_ == nullptr) return -1;
  GdkRectangle visible;
  gtk_text_view_get_visible_rect(GTK_TEXT_VIEW(view_), &visible);
  GtkTextIter line;
  int top = 0;
  gtk_text_view_get_line_at_y(GTK_TEXT_VIEW(view_), &line, visible.y, &top);
  return top == visible.y ? gtk_text_iter_get_line(&line) : -1;
}

std::string HelpWindow::Said() const {
  return status_ ? gtk_label_get_text(GTK_LABEL(status_)) : "";
}

void HelpWindow::OnSearch(GtkSearchEntry* entry, gpointer self) {
  static_cast<HelpWindow*>(self)->Find(gtk_entry_get_text(GTK_ENTRY(entry)));
}

// Connected to the toplevel, so it sees a key before the focused widget does: Escape closes the
// window even while the search field is being typed in.
gboolean HelpWindow::OnKey(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* h = static_cast<HelpWindow*>(self);
  bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  if (event->keyval == GDK_KEY_Escape) {
    h->Close();
    return TRUE;
  }
  if (ctrl && (event->keyval == GDK_KEY_f || event->keyval == GDK_KEY_F)) {
    gtk_widget_grab_focus(h->search_);
    return TRUE;
  }
  return FALSE;
}

// The file is read before anything is touched, so a failure leaves an open window with its old
// text. The widgets are built once and reused until destroyed; parent counts only when they are
// built.
bool HelpWindow::Show(const std::string& hostFile, GtkWindow* parent, const std::string& topic) {
  std::string text;
  if (!ReadHelpText(hostFile, text)) return false;
  if (window_ == nullptr) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "KOVA Help");
    gtk_window_set_role(GTK_WINDOW(window_), "help");
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(window_), parent);
    gtk_window_set_default_size(GTK_WINDOW(window_), 700, 560);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    search_ = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(search_), "Search");
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    view_ = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view_), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(view_), TRUE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view_), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view_), 6);
    gtk_container_add(GTK_CONTAINER(scroller), view_);
    status_ = gtk_label_new("");
    gtk_widget_set_halign(status_, GTK_ALIGN_START);
    gtk_widget_set_margin_start(status_, 6);
    gtk_box_pack_start(GTK_BOX(box), search_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), status_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), scroller, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);
    g_signal_connect(search_, "activate", G_CALLBACK(OnSearch), this);
    g_signal_connect(search_, "next-match", G_CALLBACK(OnSearch), this);
    g_signal_connect(view_, "size-allocate", G_CALLBACK(OnViewAllocate), this);
  }
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_));
  gtk_text_buffer_set_text(buffer, text.data(), static_cast<int>(text.size()));
  // At the index: the first line that reads INDEX, else the top; or at the topic asked for.
  GtkTextIter at;
  gtk_text_buffer_get_start_iter(buffer, &at);
  // index is the byte of the line break before the wanted line. An INDEX on the very first line
  // isn't matched, but the start is where the view goes then anyway.
  size_t index = text.find("\nINDEX\n");
  if (!topic.empty()) {
    const std::vector<std::string_view> lines = HelpLines(text);
    const size_t line = FindHelpTopic(lines, topic);
    if (line != NoHelpTopic) index = static_cast<size_t>(lines[line].data() - text.data()) - 1;
  }
  if (index != std::string::npos) {
    // The buffer counts characters, not bytes: in "é\nINDEX\n" index is 2, the line starts at byte
    // 3, and the offset is 2.
    glong chars = g_utf8_pointer_to_offset(text.data(), text.data() + index + 1);
    gtk_text_buffer_get_iter_at_offset(buffer, &at, static_cast<int>(chars));
  }
  gtk_text_buffer_place_cursor(buffer, &at);
  if (GtkTextMark* old = gtk_text_buffer_get_mark(buffer, "kova-index")) {
    gtk_text_buffer_delete_mark(buffer, old);
  }
  // The scroll happens later, from the idle call, so the place is kept as a named mark; an
  // iterator would not outlast a change to the buffer.
  gtk_text_buffer_create_mark(buffer, "kova-index", &at, TRUE);
  gtk_label_set_text(GTK_LABEL(status_), "");
  gtk_widget_show_all(window_);
  gtk_widget_hide(status_);  // shown when there is something to say
  indexPending_ = true;
  if (gtk_widget_get_mapped(view_)) OnViewAllocate(view_, nullptr, this);  // open already
  gtk_window_present(GTK_WINDOW(window_));
  return true;
}

int HelpWindow::CursorLine() const {
  if (view_ == nullptr) return -1;
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_));
  GtkTextIter at;
  gtk_text_buffer_get_iter_at_mark(buffer, &at, gtk_text_buffer_get_insert(buffer));
  return gtk_text_iter_get_line(&at);
}

// The handler runs inside the destroy call, so a second Close, or the destructor after one, finds
// window_ null and does nothing.
void HelpWindow::Close() {
  if (window_) gtk_widget_destroy(window_);  // OnDestroy clears the pointers
}

bool HelpWindow::Find(const std::string& text) {
  if (view_ == nullptr || text.empty()) return false;
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_));
  GtkTextIter start, end, from;
  gtk_text_buffer_get_selection_bounds(buffer, &start, &end);
  // Starting at the selection's end makes a repeated search step on to the next match; with
  // nothing selected, it starts at the cursor.
  from = end;
  GtkTextIter matchStart, matchEnd;
  auto flags = static_cast<GtkTextSearchFlags>(GTK_TEXT_SEARCH_CASE_INSENSITIVE);
  bool found =
      gtk_text_iter_forward_search(&from, text.c_str(), flags, &matchStart, &matchEnd, nullptr);
  if (!found) {
    // The second pass has no limit either, so a sole match that is already selected is found
    // again.
    gtk_text_buffer_get_start_iter(buffer, &from);
    found =
        gtk_text_iter_forward_search(&from, text.c_str(), flags, &matchStart, &matchEnd, nullptr);
  }
  if (status_) {
    gtk_label_set_text(GTK_LABEL(status_), found ? "" : ("No match for \"" + text + "\"").c_str());
    gtk_widget_set_visible(status_, !found);
  }
  if (!found) return false;
  // The cursor lands on the match's start, which CursorLine then reports, and the selection is
  // where the next Find carries on from.
  gtk_text_buffer_select_range(buffer, &matchStart, &matchEnd);
  gtk_text_view_scroll_to_iter(GTK_TEXT_VIEW(view_), &matchStart, 0.1, FALSE, 0.0, 0.0);
  return true;
}

}  // namespace kova::host
