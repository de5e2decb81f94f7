// The handlers of the built-in commands. Each receives the shell, reads its words and
// writes to the console; none ends the program (only EXIT does, in the shell's spine).
#pragma once

namespace kova::shell {
class Shell;
}

namespace kova::commands {

using shell::Shell;

void HelpListCommand(Shell& shell);  // ?
void AboutCommand(Shell& shell);
void AttribCommand(Shell& shell);
void CdCommand(Shell& shell);
void CdRootCommand(Shell& shell);    // CD\  CHDIR\  .
void CdParentCommand(Shell& shell);  // CD.. CHDIR..
void CdSameCommand(Shell& shell);    // CD.  CHDIR.
void CddCommand(Shell& shell);
void ClsCommand(Shell& shell);
void ColorCommand(Shell& shell);
void CopyCommand(Shell& shell);  // COPY and MOVE: the command word tells which
void DateCommand(Shell& shell);
void DelCommand(Shell& shell);
void DirCommand(Shell& shell);
void DiskCommand(Shell& shell);
void EnvCommand(Shell& shell);
void HelpCommand(Shell& shell);
void MdCommand(Shell& shell);
void MemoryCommand(Shell& shell);
void PathCommand(Shell& shell);
void ProfileCommand(Shell& shell);
void PromptCommand(Shell& shell);
void RenCommand(Shell& shell);
void RdCommand(Shell& shell);
void TimeCommand(Shell& shell);
void TypeCommand(Shell& shell);
void VerCommand(Shell& shell);
void VerifyCommand(Shell& shell);
void VolCommand(Shell& shell);

}  // namespace kova::commands
