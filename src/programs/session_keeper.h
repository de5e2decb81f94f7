// Ending the sessions of started programs: now (every process of a session signalled,
// found through /proc), and after the shell is gone. One keeper process per shell,
// outside the shell's process group, learns each program's session from the program's
// own first words (before it runs) and ends what is left of it when the shell says the
// program ended or, however the shell ends, when the shell is no longer there.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace kova::host {

// Sends sig (and then also, when second is not 0, that) to every running process of
// session sid; gives how many there were. Safe in a forked child: system calls only.
int SignalSession(pid_t sid, int sig, int second = 0);

// One message to the keeper: fixed size, so that each write reaches it whole.
struct KeeperRecord {
  int32_t kind;  // KeeperStarted or KeeperEnded
  int32_t sid;
};
constexpr int32_t KeeperStarted = 1;  // written by the program's child before its exec
constexpr int32_t KeeperEnded = 2;    // written by the shell once the program has ended

// The keeper's end of the pipe for a child to announce itself on (close-on-exec, never
// blocking): made when there is none yet; -1 when no keeper can be had.
int SessionKeeperFd();
// Makes the keeper when there is none: for the shell to call once it is idle, so that the
// first start does not wait for it.
void PrepareSessionKeeper();
// The keeper could not be told (gone, or not reading): a fresh one takes over. Sessions
// the old one knew are ended by it when it sees the pipe's end. Gives the new end, or -1.
int ReplaceSessionKeeper(int staleFd);
// Tells the keeper that the program of session sid ended: what is left of the session is
// hung up, and killed after the grace time, without the shell waiting. False when no
// keeper heard it (the caller then hangs the session up itself).
bool TellSessionEnded(pid_t sid);

}  // namespace kova::host
