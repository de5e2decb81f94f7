// A search's looks at its coming entries taken on a thread of their own, a few entries
// ahead of the command acting on them: DEL's host delete is the slow step of each file,
// and the look at the next one (its stat and stored attributes) can go on beside it.
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>

#include "hostfs/read_ahead.h"

#include "hostfs/entry.h"

namespace kova::hostfs {

// A slot's state is the candidate it stands for, times 8, plus its phase.
namespace {
constexpr uint32_t FreeFor = 0;  // waiting for the thread to take the candidate
constexpr uint32_t Busy = 1;     // the thread is looking (or the search, ahead of itself)
constexpr uint32_t Waited = 2;   // the thread is looking and the search waits for it
constexpr uint32_t Done = 3;     // the look is there to take
constexpr uint32_t Own = 4;      // the search looks itself
constexpr uint32_t NoWake = ~uint32_t{0};

uint32_t State(size_t candidate, uint32_t phase) {
  return static_cast<uint32_t>(candidate) * 8 + phase;
}
}  // namespace

ReadAhead::ReadAhead(int dirFd, std::string names, std::vector<uint32_t> starts, std::string types,
                     EntryParts parts)
    : dirFd_(dirFd),
      names_(std::move(names)),
      starts_(std::move(starts)),
      types_(std::move(types)),
      parts_(parts) {
  for (size_t i = 0; i < Window; ++i) slots_[i].state.store(State(i, FreeFor));
}

ReadAhead::~ReadAhead() {
  Stop();
}

bool ReadAhead::Start() {
  cpu_set_t allowed;
  const bool known = sched_getaffinity(0, sizeof allowed, &allowed) == 0;
  if (known && CPU_COUNT(&allowed) < 2) return false;  // nothing would run beside the search
  // The thread takes no signals: they stay with the shell's own thread.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  // Started on another processor than the search's: a new thread may be put beside its
  // parent, and the two would then take turns instead of running side by side.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  const int here = sched_getcpu();
  if (known && here >= 0 && here < CPU_SETSIZE && CPU_ISSET(here, &allowed)) {
    CPU_CLR(here, &allowed);
    pthread_attr_setaffinity_np(&attr, sizeof allowed, &allowed);
  }
  running_ = pthread_create(&thread_, &attr, &ReadAhead::Run, this) == 0;
  pthread_attr_destroy(&attr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return running_;
}

void ReadAhead::Stop() {
  if (!running_) return;
  stop_.store(true);
  taken_.fetch_add(1);
  taken_.notify_all();
  pthread_join(thread_, nullptr);
  running_ = false;
  stopped_ = true;
}

void* ReadAhead::Run(void* self) {
  static_cast<ReadAhead*>(self)->Loop();
  return nullptr;
}

void ReadAhead::Loop() {
  const size_t count = starts_.size();
  size_t k = 0;
  while (k < count && !stop_.load(std::memory_order_relaxed)) {
    uint32_t taken = taken_.load();
    if (k < taken) {
      k = taken;  // behind the search: what it has taken it looked at itself
      continue;
    }
    if (k >= taken + Window) {
      WaitForRoom(k);
      continue;
    }
    Slot& slot = slots_[k % Window];
    uint32_t expected = State(k, FreeFor);
    if (slot.state.compare_exchange_strong(expected, State(k, Busy))) {
      LookAt(k, slot.look);
      if (slot.state.exchange(State(k, Done)) == State(k, Waited)) slot.state.notify_all();
    }
    ++k;
  }
}

// No slot is free: the search has yet to take the look of k - Window. The thread sleeps
// until half the window is free, so that the search wakes it once in Window / 2 files, not
// once a file; it never waits awake, since a big DEL would keep a processor busy doing
// nothing for as long as it runs (and the search may be held, waiting for a key).
void ReadAhead::WaitForRoom(size_t k) {
  wakeAt_.store(static_cast<uint32_t>(k - Window / 2));
  const uint32_t taken = taken_.load();
  if (k >= taken + Window && !stop_.load()) taken_.wait(taken);
  wakeAt_.store(NoWake);
}

// The look at candidate k, taken by whichever thread claims its slot first.
void ReadAhead::LookAt(size_t k, Look& look) const {
  const unsigned char type = k < types_.size() ? static_cast<unsigned char>(types_[k]) : 0;
  look.error = LookEntryIn(dirFd_, names_.data() + starts_[k], type, parts_, look.st, look.stored,
                           look.statTaken);
}

// While the thread looks at candidate k, the search looks at one from the far end of the
// window (the thread passes over a claimed slot), so that the two share the looks rather
// than the search waiting for each. False when every candidate ahead is taken.
bool ReadAhead::HelpBeyond(size_t k) {
  const size_t last = std::min(starts_.size(), k + Window) - 1;
  for (size_t j = last; j > k; --j) {
    Slot& slot = slots_[j % Window];
    uint32_t expected = State(j, FreeFor);
    if (slot.state.load(std::memory_order_relaxed) != expected) continue;
    if (!slot.state.compare_exchange_strong(expected, State(j, Busy))) continue;
    LookAt(j, slot.look);
    slot.state.store(State(j, Done));
    return true;
  }
  return false;
}

bool ReadAhead::Take(size_t k, Look& look) {
  if (stopped_ || k >= starts_.size()) return false;
  Slot& slot = slots_[k % Window];
  bool got = false;
  uint32_t state = State(k, FreeFor);
  if (!slot.state.compare_exchange_strong(state, State(k, Own))) {
    // The thread has the candidate: its look is there, or soon.
    while (state == State(k, Busy) && HelpBeyond(k)) state = slot.state.load();
    if (state == State(k, Busy) && slot.state.compare_exchange_strong(state, State(k, Waited))) {
      state = State(k, Waited);
    }
    while (state != State(k, Done)) {
      slot.state.wait(state);
      state = slot.state.load();
    }
    look = slot.look;
    got = true;
  }
  slot.state.store(State(k + Window, FreeFor));
  const uint32_t taken = static_cast<uint32_t>(k + 1);
  taken_.store(taken);
  if (taken >= wakeAt_.load()) taken_.notify_all();
  return got;
}

}  // namespace kova::hostfs
