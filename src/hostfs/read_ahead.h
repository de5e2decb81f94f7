// Looks at a directory's coming entries taken on a thread beside the command acting on
// them, so that a host call that is the slow step of each (DEL's delete) runs beside the
// look at the next.
#pragma once

#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hostfs/entry.h"

namespace kova::hostfs {

// The looks (LookEntryIn) at a search's candidates, taken on a thread of their own at most
// Window candidates ahead of the search: a look handed out is never older than the time
// the command takes for that many files (about a millisecond for DEL). Candidates are
// taken in order, each once. A search that would wait for the thread takes a look from
// the far end of the window meanwhile (FOR's names cost nothing beside their looks).
class ReadAhead {
 public:
  static constexpr size_t Window = 128;
  // names: the candidates' host names, each ended by a NUL, starting at starts; types:
  // the d_type the listing gave each; parts: what each look takes (LookEntryIn).
  ReadAhead(int dirFd, std::string names, std::vector<uint32_t> starts, std::string types,
            EntryParts parts);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  bool Start();  // false when no thread could be started
  // No more looks ahead (the thread ends); Take gives false from now on.
  void Stop();

  struct Look {
    int error = 0;
    struct stat st {};
    std::optional<uint8_t> stored;
    bool statTaken = true;  // false: the stored byte alone was read
  };
  // The look at candidate k; false when the thread has not taken it, and the caller must
  // look itself. Frees the candidate's slot for one further on.
  bool Take(size_t k, Look& look);

 private:
  static void* Run(void* self);
  void Loop();
  void WaitForRoom(size_t k);
  void LookAt(size_t k, Look& look) const;
  bool HelpBeyond(size_t k);
  struct alignas(64) Slot {
    std::atomic<uint32_t> state{0};
    Look look;
  };
  const int dirFd_;
  const std::string names_;
  const std::vector<uint32_t> starts_;
  const std::string types_;
  const EntryParts parts_;
  Slot slots_[Window];
  std::atomic<uint32_t> taken_{0};     // candidates the search has taken
  std::atomic<uint32_t> wakeAt_{~0u};  // the thread sleeps until taken_ reaches this
  std::atomic<bool> stop_{false};
  pthread_t thread_{};
  bool running_ = false;
  bool stopped_ = false;
};

}  // namespace kova::hostfs
