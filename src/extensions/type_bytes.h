// TYPE when its output is a file or a pipe: the bytes of each matching file, unchanged and
// without TYPE's header and count lines, so that TYPE X > Y makes a copy of X.
#pragma once

#include "extensions/pipe_sink.h"

namespace kova::shell {
class Shell;
}

namespace kova::extensions {

// Writes the files the split line's arguments match to fd; failure lines go where the
// shell's own go. A non-blocking fd (a pipe) is waited on with whileFull called meanwhile.
// Gives TYPE's status.
int TypeBytes(shell::Shell& shell, int fd, const WhileFull& whileFull = {});

}  // namespace kova::extensions
