// ENV, PATH, PROFILE and PROMPT.
#include "commands/commands.h"
#include "shell/shell.h"

namespace kova::commands {

void EnvCommand(Shell&) {}
void PathCommand(Shell&) {}
void ProfileCommand(Shell&) {}
void PromptCommand(Shell&) {}

}  // namespace kova::commands
