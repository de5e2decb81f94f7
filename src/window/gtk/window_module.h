// The desktop window as a module of its own: the options `kova` hands it and the one
// symbol it exports, so the terminal front end never loads GTK.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "window/window_back_end.h"
#include "window/window_system.h"

namespace kova::host {

struct GtkOptions {
  // Where the settings file is once the shell has found it; its section [Window] may name
  // the font (Font=Monospace 12).
  std::function<std::string()> settingsFile;
  // Tests: after each frame the picture (title, sizes, bars, caret, rows) is written here.
  std::string probeFile;
  // The shell's text colour, for what a started program writes in the default colour.
  std::function<uint32_t()> textColour;
};

}  // namespace kova::host

// Opens the display and makes the desktop window's back end for `windows`; nullptr when
// no display can be opened. The caller owns the back end.
extern "C" kova::host::WindowBackEnd* KovaOpenDesktopWindow(kova::host::WindowSystem& windows,
                                                            const kova::host::GtkOptions& options);

namespace kova::host {
using OpenDesktopWindowFn = decltype(&KovaOpenDesktopWindow);
constexpr const char* OpenDesktopWindowSymbol = "KovaOpenDesktopWindow";
constexpr const char* DesktopWindowModuleName = "kova-window.so";
}  // namespace kova::host
