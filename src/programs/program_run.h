// One started program from its start to its end, as a front end runs it: its pty, the
// screen libvterm keeps of what it writes, and one round of waiting that the front end's
// own loop calls with its own descriptors (a terminal's keys, a test driver's requests).
// The run ends when the program exits, whoever else still holds its terminal open; what
// such leftovers write later is never read. libvterm reads the output on a thread of its
// own, so the pty is drained (and the terminal fed) at the pace the program writes; the
// thread starts with the first output the screen cannot just hold, so a program that
// writes nothing costs none.
#pragma once

#include <poll.h>
#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "programs/key_encoder.h"
#include "programs/program_screen.h"
#include "programs/pty_process.h"

namespace kova::host {

class ProgramRun {
 public:
  // name is the program's file name, for the line that says how it ended. keptLines bounds
  // the text kept of what scrolled off its screen.
  ProgramRun(std::unique_ptr<PtyProcess> process, std::string name, int cols, int rows,
             size_t keptLines);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  const std::string& Name() const { return name_; }
  // The screen with everything read so far on it (this waits for libvterm to catch up;
  // read it from the thread that runs the program).
  ProgramScreen& Screen();
  PtyProcess& Process() { return *process_; }

  // Where the bytes the program writes go besides the screen (the terminal shows them).
  void SetPassThrough(std::function<void(const char*, size_t)> sink) { pass_ = std::move(sink); }
  // With no real terminal behind the front end, the screen answers what the program asks
  // its terminal (cursor position, device attributes).
  void AnswerQueries();

  // Waits up to timeoutMs (-1: no limit) for the program or for one of the front end's
  // `extra` descriptors (their revents are set), and does the program's part: its output
  // read into the screen and the pass-through (only while takeOutput: a front end that is
  // behind leaves it waiting in the pty), keys flushed, a stop continued. When the
  // program has ended, what it wrote before its end is read too (never more than a bound,
  // so leftovers that keep writing cannot hold the shell) and Ended is true.
  void Wait(pollfd* extra, int count, int timeoutMs, bool takeOutput = true);
  bool Ended() const { return ended_; }

  void SendKeys(const char* bytes, size_t size) { process_->Write(bytes, size); }
  // A key pressed, sent as a terminal in the program's modes sends it.
  void SendKey(const ProgramKey& key);
  // Pasted text (UTF-8), as a terminal in the program's modes sends a paste. False when
  // the program's key queue could not take it all and its end was cut (beep for it).
  bool SendPaste(std::string_view text);
  void SendEof();  // the pty's end-of-file character: "no more input"
  void Resize(int cols, int rows);
  void HangUp() { process_->HangUp(); }

  // How it ended, once Ended.
  const ProgramEnd& End() const { return process_->End(); }
  // Whether it was ended because there was no memory for what it wrote.
  bool OutOfMemory() const { return outOfMemory_ || screen_.OutOfMemory(); }
  // The text it left on its main screen (see ProgramScreen::MainScreenText).
  std::vector<std::string> Text() { return Screen().MainScreenText(); }

 private:
  // A piece of output for libvterm, or a new size (cols > 0), in the order they came. The
  // bytes are read straight into the piece's buffer and handed over with it, uncopied.
  struct Piece {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    int cols = 0, rows = 0;
  };

  void TakeOutput(size_t limit);
  Piece NewPiece();  // a piece with an empty buffer, a spare one when there is one
  void Queue(Piece piece);
  void Parse();            // the thread's loop
  bool StartParser();      // the thread, once; false when it could not be made
  void CatchUp();          // waits until libvterm has read everything queued
  void CatchUpForInput();  // what the program wrote so far read, so its modes are known
  void SendAnswers();      // what libvterm answered, to the program
  // A screen that found no memory for libvterm reads nothing more: its program is ended,
  // as one whose output found no memory is.
  void EndIfScreenOutOfMemory();

  std::unique_ptr<PtyProcess> process_;
  std::string name_;
  ProgramScreen screen_;
  std::function<void(const char*, size_t)> pass_;
  bool ended_ = false;
  bool looked_ = false;  // the child was looked at once
  bool outOfMemory_ = false;

  std::mutex mutex_;  // guards what follows, shared with the thread
  std::condition_variable queued_;
  std::condition_variable caughtUp_;
  // The queue is a ring made with the run, and the spare buffers' list is reserved then:
  // a queue that grew as it filled would ask for memory just when the pieces have taken
  // it all, and a failed growth cannot be survived.
  static constexpr size_t MostPieces = 64;
  Piece pieces_[MostPieces];
  size_t firstPiece_ = 0;
  size_t pieceCount_ = 0;
  size_t queuedBytes_ = 0;
  std::vector<std::unique_ptr<char[]>> spare_;  // buffers fed, to be read into again
  bool parsing_ = false;                        // the thread is feeding a piece
  bool wantRoom_ = false;  // the pty is left unread until the queue has room again
  bool stop_ = false;
  std::string answers_;     // answers libvterm made, not yet sent (bounded, reserved)
  std::string sending_;     // answers on their way out, its room kept for the next ones
  int wake_[2] = {-1, -1};  // written when answers wait, or the queue has room again
  pthread_t parser_{};
  bool threaded_ = false;     // the thread runs; without one, pieces are fed as they come
  bool parserTried_ = false;  // StartParser was called
};

// The name of a signal as the system describes it ("Interrupt"), or "Signal N".
std::string SignalDescription(int sig);

}  // namespace kova::host
