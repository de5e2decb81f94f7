// The built-in command words in the order the dispatcher tries them.
#include "commands/commands.h"
#include "shell/dispatch.h"

namespace kova::shell {

using namespace kova::commands;

// Pairs each command word with its handler, one row per spelling: an alias such as CHDIR or ERASE
// has its own row with the same function as the main word. COPY and MOVE share CopyCommand, which
// reads the typed word to tell them apart. The row of null pointers marks the end, so new rows
// belong before it.
const CommandEntry CommandTable[] = {
    {"?", HelpListCommand},      {"ABOUT", AboutCommand},   {"ATTRIB", AttribCommand},
    {"CD", CdCommand},           {"CHDIR", CdCommand},      {"CD\\", CdRootCommand},
    {"CHDIR\\", CdRootCommand},  {"CD..", CdParentCommand}, {"CHDIR..", CdParentCommand},
    {"CD.", CdSameCommand},      {"CHDIR.", CdSameCommand}, {"CDD", CddCommand},
    {"CLS", ClsCommand},         {"COLOR", ColorCommand},   {"COPY", CopyCommand},
    {"MOVE", CopyCommand},       {"DATE", DateCommand},     {"DEL", DelCommand},
    {"ERASE", DelCommand},       {"DIR", DirCommand},       {"DISK", DiskCommand},
    {"ENV", EnvCommand},         {"HELP", HelpCommand},     {"MD", MdCommand},
    {"MKDIR", MdCommand},        {"MEMORY", MemoryCommand}, {"PATH", PathCommand},
    {"PROFILE", ProfileCommand}, {"PROMPT", PromptCommand}, {"REN", RenCommand},
    {"RENAME", RenCommand},      {"RD", RdCommand},         {"RMDIR", RdCommand},
    {"TIME", TimeCommand},       {"TYPE", TypeCommand},     {"VER", VerCommand},
    {"VERIFY", VerifyCommand},   {"VOL", VolCommand},       {nullptr, nullptr},
};

}  // namespace kova::shell
