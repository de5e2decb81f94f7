// ABOUT: names the program, its maker and its rights.
#include "commands/commands.h"
#include "shell/shell.h"

namespace kova::commands {

int AboutCommand(Shell& shell) {
  shell.Out().Write(shell::VersionLine).EndLine();
  shell.Out()
      .Write("Written by the KOVA team, a DOS-style shell for the host it runs on.")
      .EndLine();
  shell.Out().Write("Copyright (C) 2026 the KOVA developers. All rights reserved.").EndLine();
  return 0;
}

}  // namespace kova::commands
