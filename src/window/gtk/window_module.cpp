// The desktop window's entry point when it is loaded as a module: `kova` maps this
// library only when a window is asked for, so the terminal front end starts without
// loading GTK and the dozens of libraries it brings.
#include "window/gtk/window_module.h"

#include <memory>

#include "window/gtk/gtk_back_end.h"

extern "C" kova::host::WindowBackEnd* KovaOpenDesktopWindow(kova::host::WindowSystem& windows,
                                                            const kova::host::GtkOptions& options) {
  if (!kova::host::GtkBackEnd::OpenDisplay()) return nullptr;
  return new kova::host::GtkBackEnd(windows, options);
}
