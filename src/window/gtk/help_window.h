// The help viewer of the desktop window: the help file in a window of its own, read-only,
// with a search field (Enter or the field's own keys find the next match). It opens at
// the file's index and stays beside the shell until it is closed or the shell closes it.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace kova::host {

class HelpWindow {
 public:
  HelpWindow() = default;
  ~HelpWindow();
  HelpWindow(const HelpWindow&) = delete;
  HelpWindow& operator=(const HelpWindow&) = delete;

  // Shows the file (a host path) at its index, or at the topic of a key word when one is
  // given and found; false when it cannot be read, and then no window opens.
  bool Show(const std::string& hostFile, GtkWindow* parent, const std::string& topic = {});
  void Close();
  bool Open() const { return window_ != nullptr; }
  // The line the cursor stands on (0 the first), where Show put it; -1 when not open.
  int CursorLine() const;
  // Selects the next match of text after the selection (wrapping); false when none, and
  // the window then says so under the search field.
  bool Find(const std::string& text);
  std::string Said() const;  // what is said under the search field, empty when nothing
  // The line at the top of the view when it is shown whole there; -1 when it is cut.
  int TopLine() const;

 private:
  static void OnDestroy(GtkWidget*, gpointer self);
  static void OnSearch(GtkSearchEntry* entry, gpointer self);
  static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer self);
  static void OnViewAllocate(GtkWidget*, GdkRectangle*, gpointer self);
  void ScrollToIndex();

  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  GtkWidget* search_ = nullptr;
  GtkWidget* status_ = nullptr;
  bool indexPending_ = false;  // the view goes to the index once it has its size
  guint indexIdle_ = 0;
};

// The help file's text as the viewer shows it: bad UTF-8 made valid, at most 16 MB.
bool ReadHelpText(const std::string& hostFile, std::string& text);

}  // namespace kova::host
