// The handlers of the built-in commands, declared from the one command list. Each
// receives the shell, reads its words, writes to the console and gives its status: 0
// done, 1 failed (the failure already written); none ends the program but EXIT, the
// dispatcher's own.
#pragma once

#include "commands/command_list.h"

namespace kova::shell {
class Shell;
}

namespace kova::commands {

using shell::Shell;

#define KOVA_DECLARE_HANDLER(word, alias, handler, listed) int handler(Shell& shell);
KOVA_COMMAND_LIST(KOVA_DECLARE_HANDLER)
#undef KOVA_DECLARE_HANDLER

}  // namespace kova::commands
