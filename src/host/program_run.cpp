// The run of a started program: one poll over its pty, the child-event pipe and the front
// end's descriptors; output taken in bounded helpings so keys and resizes stay prompt
// under a flood.
#include "host/program_run.h"

#include <signal.h>
#include <string.h>

#include <cerrno>

namespace kova::host {
namespace {

constexpr size_t ReadChunk = 64 * 1024;
constexpr size_t RoundLimit = 1 << 20;  // output taken in one round of Wait
constexpr size_t FinalLimit = 4 << 20;  // output still taken once the program has ended

}  // namespace

ProgramRun::ProgramRun(std::unique_ptr<PtyProcess> process, std::string name, int cols, int rows,
                       size_t keptLines)
    : process_(std::move(process)), name_(std::move(name)), screen_(cols, rows, keptLines) {
  buf_.resize(ReadChunk);
}

void ProgramRun::AnswerQueries() {
  screen_.SetAnswerSink([this](const char* bytes, size_t size) { SendKeys(bytes, size); });
}

void ProgramRun::TakeOutput(size_t limit) {
  for (size_t taken = 0; taken < limit;) {
    ssize_t n = process_->Read(buf_.data(), buf_.size());
    if (n <= 0) return;
    if (pass_) pass_(buf_.data(), static_cast<size_t>(n));
    screen_.Feed(buf_.data(), static_cast<size_t>(n));
    taken += static_cast<size_t>(n);
  }
}

void ProgramRun::Wait(pollfd* extra, int count, int timeoutMs, bool takeOutput) {
  std::vector<pollfd> fds;
  fds.reserve(static_cast<size_t>(count) + 2);
  fds.push_back(pollfd{PtyProcess::ChildEventFd(), POLLIN, 0});
  PtyProcess& p = *process_;
  short masterEvents = 0;
  if (takeOutput && !p.OutputEnded()) masterEvents |= POLLIN;
  if (p.InputPending()) masterEvents |= POLLOUT;
  fds.push_back(pollfd{masterEvents != 0 ? p.MasterFd() : -1, masterEvents, 0});
  for (int i = 0; i < count; ++i) fds.push_back(extra[i]);
  // Ended already (the event was taken by an earlier round): nothing to wait for.
  if (p.CheckEnded()) timeoutMs = 0;
  int ready = poll(fds.data(), static_cast<nfds_t>(fds.size()), timeoutMs);
  for (int i = 0; i < count; ++i) extra[i].revents = ready > 0 ? fds[i + 2].revents : 0;
  if (ready < 0) return;  // a signal: the caller looks at its own state and comes back
  if (fds[1].revents & POLLOUT) p.FlushInput();
  if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) TakeOutput(RoundLimit);
  if (fds[0].revents & POLLIN) PtyProcess::DrainChildEvents();
  if (p.CheckEnded() && !ended_) {
    TakeOutput(FinalLimit);
    ended_ = true;
  }
}

void ProgramRun::SendEof() {
  char eof = process_->EofChar();
  SendKeys(&eof, 1);
}

void ProgramRun::Resize(int cols, int rows) {
  screen_.Resize(cols, rows);
  process_->Resize(cols, rows);
}

std::string SignalDescription(int sig) {
  const char* text = sig > 0 && sig < NSIG ? sigdescr_np(sig) : nullptr;
  if (text != nullptr) return text;
  return "Signal " + std::to_string(sig);
}

}  // namespace kova::host
