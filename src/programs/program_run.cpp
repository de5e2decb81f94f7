// The run of a started program: one poll over its pty, the child-event pipe and the front
// end's descriptors; output taken in bounded helpings so keys and resizes stay prompt
// under a flood, and handed to the parsing thread through a bounded queue. A full queue
// never blocks the loop: the pty is just left unread until the thread has caught up, so
// keys, resizes and the terminal's writes go on meanwhile.
#include "programs/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace kova::host {
namespace {

// A piece is filled by as many reads as the pty has ready (a pty gives a few KiB a read),
// so the thread wakes per piece, not per read.
constexpr size_t PieceSize = 128 * 1024;
constexpr size_t MostSpare = 4;         // buffers kept for reuse
constexpr size_t RoundLimit = 1 << 20;  // output taken in one round of Wait
constexpr size_t FinalLimit = 4 << 20;  // output still taken once the program has ended
constexpr size_t MostQueued = 4 << 20;  // output waiting for libvterm before reads wait
// The parsing thread's stack. libvterm keeps the code points of each write on its stack
// (four bytes a byte written: half a MiB for a whole piece), and nothing else goes deep;
// the usual 8 MiB of address space would be half of what a tight limit leaves the shell.
constexpr size_t ParserStack = 4 * PieceSize + 1024 * 1024;
constexpr size_t InlineHelping = 8 * 1024;  // fed at once without the thread
// Answers to the program's queries not yet sent: one that asks faster than it reads its
// answers loses the ones past this, as a terminal's own buffer would.
constexpr size_t MostAnswers = 16 * 1024;

}  // namespace

ProgramRun::ProgramRun(std::unique_ptr<PtyProcess> process, std::string name, int cols, int rows,
                       size_t keptLines)
    : process_(std::move(process)), name_(std::move(name)), screen_(cols, rows, keptLines) {
  spare_.reserve(MostSpare);
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  // A flood in small pieces (a pty gives a few KiB a read) is read only for its end.
  screen_.SetDeferPlainText(true);
}

// The thread is made when the program first writes what the screen cannot just hold: a
// program that writes nothing, or plain text only, costs none.
bool ProgramRun::StartParser() {
  if (parserTried_) return threaded_;
  parserTried_ = true;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    pthread_attr_setstacksize(&attr, ParserStack);
    auto parse = [](void* run) -> void* {
      static_cast<ProgramRun*>(run)->Parse();
      return nullptr;
    };
    threaded_ = pthread_create(&parser_, &attr, parse, this) == 0;
    pthread_attr_destroy(&attr);
  }
  return threaded_;
}

ProgramRun::~ProgramRun() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  queued_.notify_one();
  if (threaded_) pthread_join(parser_, nullptr);
  for (int fd : wake_) {
    if (fd >= 0) close(fd);
  }
}

void ProgramRun::Parse() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stop_ || pieceCount_ > 0; });
    if (pieceCount_ == 0) return;  // stopped, and nothing left
    Piece piece = std::move(pieces_[firstPiece_]);
    firstPiece_ = (firstPiece_ + 1) % MostPieces;
    // A Queue waiting for a free slot has one now.
    if (pieceCount_-- == MostPieces) caughtUp_.notify_all();
    parsing_ = true;
    lock.unlock();
    if (piece.cols > 0) {
      screen_.Resize(piece.cols, piece.rows);
    } else {
      screen_.Feed(piece.bytes.get(), piece.size);
    }
    lock.lock();
    parsing_ = false;
    queuedBytes_ -= piece.size;
    if (piece.bytes && spare_.size() < MostSpare) spare_.push_back(std::move(piece.bytes));
    if (pieceCount_ == 0) caughtUp_.notify_all();
    if (wantRoom_ && queuedBytes_ < MostQueued / 2) {
      wantRoom_ = false;
      char wake = 1;
      ssize_t ignored = write(wake_[1], &wake, 1);
      (void)ignored;
    }
  }
}

ProgramRun::Piece ProgramRun::NewPiece() {
  Piece piece;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
      piece.bytes = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  // Without memory for it the piece stays empty: the output waits in the pty meanwhile.
  if (!piece.bytes) piece.bytes.reset(new (std::nothrow) char[PieceSize]);
  return piece;
}

void ProgramRun::Queue(Piece piece) {
  if (piece.cols == 0) {
    // Plain text that the screen can hold unread goes there at once, with nothing queued
    // or being read before it: no thread wakes for each of a flood's small pieces.
    std::lock_guard<std::mutex> lock(mutex_);
    if (pieceCount_ == 0 && !parsing_ && screen_.TryHold(piece.bytes.get(), piece.size)) {
      if (spare_.size() < MostSpare) spare_.push_back(std::move(piece.bytes));
      return;
    }
  }
  if (!StartParser()) {
    // No thread could be made: fed here and now, at the program's pace all the same, in
    // helpings that keep libvterm's use of this thread's stack small (a stack that must
    // grow finds no room under the limit that kept the thread from being made).
    if (piece.cols > 0) {
      screen_.Resize(piece.cols, piece.rows);
    } else {
      for (size_t at = 0; at < piece.size; at += InlineHelping) {
        screen_.Feed(piece.bytes.get() + at, std::min(InlineHelping, piece.size - at));
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (piece.bytes && spare_.size() < MostSpare) spare_.push_back(std::move(piece.bytes));
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // A full ring (many small pieces) waits for the thread to take one: it always does.
  caughtUp_.wait(lock, [this] { return pieceCount_ < MostPieces; });
  queuedBytes_ += piece.size;
  bool wasIdle = pieceCount_ == 0 && !parsing_;
  pieces_[(firstPiece_ + pieceCount_++) % MostPieces] = std::move(piece);
  lock.unlock();
  if (wasIdle) queued_.notify_one();
}

void ProgramRun::CatchUp() {
  std::unique_lock<std::mutex> lock(mutex_);
  caughtUp_.wait(lock, [this] { return pieceCount_ == 0 && !parsing_; });
}

ProgramScreen& ProgramRun::Screen() {
  CatchUp();
  screen_.FlushHeld();  // the thread is idle until more is queued
  return screen_;
}

void ProgramRun::AnswerQueries() {
  CatchUp();  // the thread is idle until more is queued: the sink can change
  answers_.reserve(MostAnswers);
  sending_.reserve(MostAnswers);
  // Called on the parsing thread: kept for the thread that runs the program to send.
  screen_.SetAnswerSink([this](const char* bytes, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.append(bytes, std::min(size, MostAnswers - std::min(MostAnswers, answers_.size())));
    char wake = 1;
    ssize_t ignored = write(wake_[1], &wake, 1);
    (void)ignored;
  });
}

void ProgramRun::SendAnswers() {
  {
    // Swapped, never moved out: both keep their reserved room.
    std::lock_guard<std::mutex> lock(mutex_);
    sending_.swap(answers_);
  }
  char drain[64];
  while (wake_[0] >= 0 && read(wake_[0], drain, sizeof drain) > 0) {
  }
  if (!sending_.empty()) SendKeys(sending_.data(), sending_.size());
  sending_.clear();
}

void ProgramRun::TakeOutput(size_t limit) {
  for (size_t taken = 0; taken < limit;) {
    Piece piece = NewPiece();
    if (!piece.bytes) {
      // No memory for another piece: what is queued is fed first, and then its buffers
      // serve again.
      CatchUp();
      piece = NewPiece();
    }
    if (!piece.bytes) {
      // Not even one piece: its output can never be shown. That is the program's
      // failure, not the shell's: it is ended, and the shell says why.
      if (!outOfMemory_) process_->HangUp();
      outOfMemory_ = true;
      return;
    }
    bool drained = false;
    while (piece.size < PieceSize && taken < limit) {
      size_t room = std::min(PieceSize - piece.size, limit - taken);
      ssize_t n = process_->Read(piece.bytes.get() + piece.size, room);
      if (n <= 0) {
        drained = true;
        break;
      }
      // Passed through as soon as read: the terminal is never kept waiting while the
      // piece fills.
      if (pass_) pass_(piece.bytes.get() + piece.size, static_cast<size_t>(n));
      piece.size += static_cast<size_t>(n);
      taken += static_cast<size_t>(n);
    }
    if (piece.size == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (spare_.size() < MostSpare) spare_.push_back(std::move(piece.bytes));
      return;
    }
    Queue(std::move(piece));
    if (drained) return;
  }
}

void ProgramRun::Wait(pollfd* extra, int count, int timeoutMs, bool takeOutput) {
  // The program's own descriptors first, then the front end's (a few at most).
  constexpr int Own = 3;
  pollfd fixed[16];
  std::vector<pollfd> more;
  pollfd* fds = fixed;
  if (count + Own > 16) {
    more.resize(static_cast<size_t>(count + Own));
    fds = more.data();
  }
  PtyProcess& p = *process_;
  size_t room;
  {
    // A program faster than libvterm waits in its pty, never in our memory; the thread
    // wakes this poll once it has room again.
    std::lock_guard<std::mutex> lock(mutex_);
    room = MostQueued - std::min(queuedBytes_, MostQueued);
    wantRoom_ = room == 0;
  }
  if (room == 0 && wake_[1] < 0 && (timeoutMs < 0 || timeoutMs > 1)) timeoutMs = 1;
  short masterEvents = 0;
  if (takeOutput && room > 0 && !p.OutputEnded()) masterEvents |= POLLIN;
  if (p.InputPending()) masterEvents |= POLLOUT;
  fds[0] = pollfd{PtyProcess::ChildEventFd(), POLLIN, 0};
  fds[1] = pollfd{masterEvents != 0 ? p.MasterFd() : -1, masterEvents, 0};
  fds[2] = pollfd{wake_[0], POLLIN, 0};
  for (int i = 0; i < count; ++i) fds[Own + i] = extra[i];
  // The child is looked at when it changed state (its SIGCHLD wakes the poll), on the
  // first round, and while a hung-up one is given its time.
  bool look = !looked_ || p.HungUp();
  looked_ = true;
  if (look && p.CheckEnded()) timeoutMs = 0;
  if (p.HungUp() && (timeoutMs < 0 || timeoutMs > 100)) timeoutMs = 100;
  int ready = poll(fds, static_cast<nfds_t>(count + Own), timeoutMs);
  for (int i = 0; i < count; ++i) extra[i].revents = ready > 0 ? fds[Own + i].revents : 0;
  if (ready < 0) return;  // a signal: the caller looks at its own state and comes back
  if (fds[1].revents & POLLOUT) p.FlushInput();
  if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) TakeOutput(std::min(RoundLimit, room));
  if (fds[0].revents & POLLIN) {
    PtyProcess::DrainChildEvents();
    look = true;
  }
  if (fds[2].revents & POLLIN) SendAnswers();
  EndIfScreenOutOfMemory();
  if (look && p.CheckEnded() && !ended_) {
    // The screen catches up when it is read (Screen): the pass-through need not wait.
    TakeOutput(FinalLimit);
    ended_ = true;
  }
}

void ProgramRun::EndIfScreenOutOfMemory() {
  if (outOfMemory_ || !screen_.OutOfMemory()) return;
  process_->HangUp();
  outOfMemory_ = true;
}

void ProgramRun::CatchUpForInput() {
  // What the program wrote before the input decides its modes: what waits in the pty is
  // read first (as far as the queue has room), then Screen() waits for libvterm to have
  // read it all, and its thread stays idle until more is queued.
  size_t room;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    room = MostQueued - std::min(queuedBytes_, MostQueued);
  }
  if (room > 0 && !process_->OutputEnded()) TakeOutput(std::min(RoundLimit, room));
}

void ProgramRun::SendKey(const ProgramKey& key) {
  CatchUpForInput();
  std::string bytes;
  Screen().UseKeyboard([&](VTerm* vt) { bytes = EncodeProgramKey(vt, key); });
  if (!bytes.empty()) SendKeys(bytes.data(), bytes.size());
}

bool ProgramRun::SendPaste(std::string_view text) {
  if (text.empty()) return true;  // a terminal sends no empty brackets
  CatchUpForInput();
  // A paste the pty's queue cannot hold is cut before its end marker, never through it:
  // a program left inside a bracket would take every later key as pasted text.
  constexpr size_t MarkersSize = 12;  // ESC[200~ and ESC[201~
  size_t room = process_->InputRoom();
  bool whole = text.size() + MarkersSize <= room;
  if (!whole) {
    size_t keep = room > MarkersSize ? room - MarkersSize : 0;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    if (keep == 0) return false;
    text = text.substr(0, keep);
  }
  std::string bytes;
  Screen().UseKeyboard([&](VTerm* vt) { bytes = EncodeProgramPaste(vt, text); });
  SendKeys(bytes.data(), bytes.size());
  return whole;
}

void ProgramRun::SendEof() {
  char eof = process_->EofChar();
  SendKeys(&eof, 1);
}

void ProgramRun::Resize(int cols, int rows) {
  if (threaded_) {
    Queue(Piece{nullptr, 0, cols, rows});  // after what the program wrote at the old size
  } else {
    screen_.Resize(cols, rows);  // no thread reads the screen
  }
  process_->Resize(cols, rows);
}

std::string SignalDescription(int sig) {
  const char* text = sig > 0 && sig < NSIG ? sigdescr_np(sig) : nullptr;
  if (text != nullptr) return text;
  return "Signal " + std::to_string(sig);
}

}  // namespace kova::host
