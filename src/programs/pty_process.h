// A program started on a pseudo-terminal of our own: it runs as the leader of a new
// session with the pty as its controlling terminal, so the terminal's interrupt keys reach
// its process group through the pty's line discipline and never the shell. We keep the
// master side: what the program writes comes out of it, keys go into it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kova::host {

// How a program ended.
struct ProgramEnd {
  bool signalled = false;  // a signal ended it
  int code = 0;            // its exit status, or the signal's number
};

class PtyProcess {
 public:
  PtyProcess() = default;
  // A program still running is hung up (as a closed terminal would) and reaped.
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Starts program (a host path) with argv (argv[0] included) and the process's own
  // environment, in cwd (empty: ours), on a new pty of cols x rows with the terminal modes
  // `modes` (nullptr: the usual cooked modes). Gives 0, or the errno of what failed (the
  // exec's own when the program could not be run; the child is reaped then).
  int Start(const std::string& program, const std::vector<std::string>& argv,
            const std::string& cwd, int cols, int rows, const struct termios* modes);

  pid_t Pid() const { return pid_; }
  // The master side; -1 before the start.
  int MasterFd() const { return master_; }
  // Whether the program's output ended: nobody holds the terminal open for writing.
  bool OutputEnded() const { return outputEnded_; }

  // The new window size (TIOCSWINSZ: the program gets SIGWINCH).
  void Resize(int cols, int rows);
  // What the program wrote, without waiting: the count of bytes read, 0 when none waits
  // now, -1 once its output has ended.
  ssize_t Read(char* buf, size_t size);
  // Keys for the program, byte for byte. What the pty cannot take at once waits here (up
  // to a bound, past which keys are dropped as a full keyboard buffer drops them) and goes
  // on with FlushInput when the master is writable.
  void Write(const char* bytes, size_t size);
  bool InputPending() const { return !input_.empty(); }
  // How many more bytes Write takes now without dropping any.
  size_t InputRoom() const;
  void FlushInput();
  // The character that ends the program's input when typed at the start of a line.
  char EofChar() const { return eofChar_; }

  // Looks at the child without waiting: notes its end, and continues it when it stopped
  // (there is no job control to bring it back, so it must not stay stopped). True when it
  // has ended.
  bool CheckEnded();
  bool Ended() const { return ended_; }
  const ProgramEnd& End() const { return end_; }
  // Sends SIGHUP (and SIGCONT) to every process of its session, as a terminal that
  // closes does. What is still there a while later (it ignores the hang-up) is killed by
  // CheckEnded, so a shell that is closing never waits for ever. Once the run is over
  // (the destructor), or the shell dies however it dies, what is left of the session is
  // ended the same way.
  void HangUp();
  bool HungUp() const { return hungUpAtMs_ >= 0; }

  // Readable whenever a child of this process changed state; Drain empties it.
  static int ChildEventFd();
  static void DrainChildEvents();

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool outputEnded_ = false;
  bool ended_ = false;
  ProgramEnd end_;
  std::string input_;  // keys not yet taken by the pty
  char eofChar_ = 4;
  int64_t hungUpAtMs_ = -1;   // when HangUp was called (monotonic), -1: never
  bool keeperKnows_ = false;  // the session keeper has its session, to end it if we cannot
};

}  // namespace kova::host
