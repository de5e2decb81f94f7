// DIR with Extensions on: its switches (/W /P /S /B /O /A /L, with defaults from DIRCMD)
// and the host's own name at the right of each entry whose name it is not.
#pragma once

namespace kova::shell {
class Shell;
}

namespace kova::commands {

int DirWithSwitches(shell::Shell& sh);

}  // namespace kova::commands
