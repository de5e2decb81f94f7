// CLS and COLOR: the two commands that act on the window as a whole. COLOR changes this
// copy's text colour, and the background of every copy while it runs alone; nothing is
// saved (that is ENV's work).
#include "commands/commands.h"
#include "commands/messages.h"
#include "shell/number_list_parser.h"
#include "shell/settings.h"
#include "shell/shell.h"

namespace kova::commands {
namespace {

constexpr const char* BackgroundRefused =
    "BackgroundColor may not be set when another instance is present";

// 1 when refused, as a status.
int SetBackgroundOrRefuse(Shell& sh, const uint16_t rgb[3]) {
  if (sh.sharing->SetSharedBackground(rgb)) return 0;
  sh.Out().Write(BackgroundRefused).EndLine();
  return 1;
}

}  // namespace

int ClsCommand(Shell& sh) {
  sh.window.ClearScreen();
  return 0;
}

int ColorCommand(Shell& sh) {
  // The command word holds no digit, so every number found is an argument's.
  shell::ParsedNumbers n;
  int count = shell::NumberListParser(sh.line.RawLine, 6, n);
  int status = 0;
  if (count == 0) {
    shell::ReadSetting(sh.settings, *shell::FindSetting("TextColor"), sh.settingsHostPath);
    ShellSettings fromFile;
    shell::ReadSetting(fromFile, *shell::FindSetting("BackgroundColor"), sh.settingsHostPath);
    status = SetBackgroundOrRefuse(sh, fromFile.BackgroundColor);
  } else if (count == 3 || count == 6) {
    for (int i = 0; i < 3; ++i) sh.settings.TextColor[i] = n.slot[1 + i];
    if (count == 6) status = SetBackgroundOrRefuse(sh, &n.slot[4]);
  } else {
    sh.Out().Write(InvalidParameterCount).EndLine();
    return 1;
  }
  sh.window.RepaintAll();
  return status;
}

}  // namespace kova::commands
