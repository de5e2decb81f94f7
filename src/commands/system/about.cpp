// ? lists the command words; ABOUT names the program, its maker and its rights.
#include "commands/commands.h"
#include "shell/shell.h"

namespace kova::commands {

void HelpListCommand(Shell& shell) {
  static const char* const kLines[] = {
      "?          ABOUT      ATTRIB     CD/CHDIR   CDD        CLS",
      "COLOR      COPY       DATE       DEL/ERASE  DIR        DISK",
      "ENV        EXIT       HELP       MD/MKDIR   MEMORY     MOVE",
      "PATH       PROFILE    PROMPT     RD/RMDIR   REN/RENAME TIME",
      "TYPE       VER        VERIFY     VOL",
  };
  for (const char* line : kLines) shell.Out().Write(line).EndLine();
}

void AboutCommand(Shell& shell) {
  shell.Out().Write(shell::VersionLine).EndLine();
  shell.Out()
      .Write("Written by the KOVA team, a DOS-style shell for the host it runs on.")
      .EndLine();
  shell.Out().Write("Copyright (C) 2026 the KOVA developers. All rights reserved.").EndLine();
}

}  // namespace kova::commands
