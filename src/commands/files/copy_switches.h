// COPY and MOVE with Extensions on: /Y and /-Y (with the default from COPYCMD), COPY's
// concatenation A+B+C TARGET in text mode or with /B.
#pragma once

namespace kova::shell {
class Shell;
}

namespace kova::commands {

int CopyWithSwitches(shell::Shell& sh);

}  // namespace kova::commands
