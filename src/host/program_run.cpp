// The run of a started program: one poll over its pty, the child-event pipe and the front
// end's descriptors; output taken in bounded helpings so keys and resizes stay prompt
// under a flood, and handed to the parsing thread through a bounded queue.
#include "host/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>

namespace kova::host {
namespace {

constexpr size_t ReadChunk = 64 * 1024;
constexpr size_t RoundLimit = 1 << 20;  // output taken in one round of Wait
constexpr size_t FinalLimit = 4 << 20;  // output still taken once the program has ended
constexpr size_t MostQueued = 4 << 20;  // output waiting for libvterm before reads wait

}  // namespace

ProgramRun::ProgramRun(std::unique_ptr<PtyProcess> process, std::string name, int cols, int rows,
                       size_t keptLines)
    : process_(std::move(process)), name_(std::move(name)), screen_(cols, rows, keptLines) {
  buf_.resize(ReadChunk);
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  parser_ = std::thread([this] { Parse(); });
}

ProgramRun::~ProgramRun() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  queued_.notify_one();
  parser_.join();
  for (int fd : wake_) {
    if (fd >= 0) close(fd);
  }
}

void ProgramRun::Parse() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stop_ || !pieces_.empty(); });
    if (pieces_.empty()) return;  // stopped, and nothing left
    Piece piece = std::move(pieces_.front());
    pieces_.pop_front();
    parsing_ = true;
    lock.unlock();
    if (piece.cols > 0) {
      screen_.Resize(piece.cols, piece.rows);
    } else {
      screen_.Feed(piece.bytes.data(), piece.bytes.size());
    }
    lock.lock();
    parsing_ = false;
    queuedBytes_ -= piece.bytes.size();
    if (pieces_.empty() || queuedBytes_ < MostQueued / 2) caughtUp_.notify_all();
  }
}

void ProgramRun::Queue(Piece piece) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A program faster than libvterm waits in its pty, never in our memory.
  caughtUp_.wait(lock, [this] { return queuedBytes_ < MostQueued; });
  queuedBytes_ += piece.bytes.size();
  // Small reads join the piece still waiting, so the thread wakes per helping, not per read.
  bool wasIdle = pieces_.empty();
  if (!wasIdle && piece.cols == 0 && pieces_.back().cols == 0 &&
      pieces_.back().bytes.size() < ReadChunk) {
    pieces_.back().bytes += piece.bytes;
  } else {
    pieces_.push_back(std::move(piece));
  }
  lock.unlock();
  if (wasIdle) queued_.notify_one();
}

void ProgramRun::CatchUp() {
  std::unique_lock<std::mutex> lock(mutex_);
  caughtUp_.wait(lock, [this] { return pieces_.empty() && !parsing_; });
}

ProgramScreen& ProgramRun::Screen() {
  CatchUp();
  return screen_;
}

void ProgramRun::AnswerQueries() {
  CatchUp();  // the thread is idle until more is queued: the sink can change
  // Called on the parsing thread: kept for the thread that runs the program to send.
  screen_.SetAnswerSink([this](const char* bytes, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.append(bytes, size);
    char wake = 1;
    ssize_t ignored = write(wake_[1], &wake, 1);
    (void)ignored;
  });
}

void ProgramRun::SendAnswers() {
  std::string answers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    answers.swap(answers_);
  }
  char drain[64];
  while (wake_[0] >= 0 && read(wake_[0], drain, sizeof drain) > 0) {
  }
  if (!answers.empty()) SendKeys(answers.data(), answers.size());
}

void ProgramRun::TakeOutput(size_t limit) {
  for (size_t taken = 0; taken < limit;) {
    ssize_t n = process_->Read(buf_.data(), buf_.size());
    if (n <= 0) return;
    if (pass_) pass_(buf_.data(), static_cast<size_t>(n));
    Queue(Piece{std::string(buf_.data(), static_cast<size_t>(n))});
    taken += static_cast<size_t>(n);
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
  short masterEvents = 0;
  if (takeOutput && !p.OutputEnded()) masterEvents |= POLLIN;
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
  if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) TakeOutput(RoundLimit);
  if (fds[0].revents & POLLIN) {
    PtyProcess::DrainChildEvents();
    look = true;
  }
  if (fds[2].revents & POLLIN) SendAnswers();
  if (look && p.CheckEnded() && !ended_) {
    TakeOutput(FinalLimit);
    CatchUp();
    ended_ = true;
  }
}

void ProgramRun::SendEof() {
  char eof = process_->EofChar();
  SendKeys(&eof, 1);
}

void ProgramRun::Resize(int cols, int rows) {
  Queue(Piece{{}, cols, rows});  // after what the program wrote at the old size
  process_->Resize(cols, rows);
}

std::string SignalDescription(int sig) {
  const char* text = sig > 0 && sig < NSIG ? sigdescr_np(sig) : nullptr;
  if (text != nullptr) return text;
  return "Signal " + std::to_string(sig);
}

}  // namespace kova::host
