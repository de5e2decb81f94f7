// The keyboard check of the long file commands: Ctrl+S pauses a listing until the next
// key, Esc stops it. Callers test KeyWaiting first and call this only when a key waits.
#pragma once

namespace kova::shell {
class Shell;
}

namespace kova::commands {

// Takes the waiting key; true when the user asked to stop (the abort line is written to
// the window and the command counts as stopped).
bool CheckPauseAbort(shell::Shell& sh);

// The status of a file command at its end: 1 when it wrote a failure line (each of
// theirs rings the bell) or the user stopped it, else 0.
int FileStatus(shell::Shell& sh);

// The usual test of a command's loop: a key waits and it asks to stop.
bool StopRequested(shell::Shell& sh);

}  // namespace kova::commands
