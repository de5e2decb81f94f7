// The memory libvterm works in, for one program's screen. This libvterm does not check
// its own allocations, and one that fails under a tight limit on memory leaves it writing
// where it must not; so it is never refused: it is served from blocks reserved when the
// screen is made, grown beside them only when the memory can be had, and past that from a
// last spare, which marks the run as out of memory (the shell ends it at a safe point).
#pragma once

#include <atomic>
#include <cstddef>

struct VTerm;

namespace kova::host {

class VtermReserve {
 public:
  // Holds bytes from the start, and the spare beside them.
  explicit VtermReserve(size_t bytes);
  ~VtermReserve();
  VtermReserve(const VtermReserve&) = delete;
  VtermReserve& operator=(const VtermReserve&) = delete;

  // A libvterm of rows x cols that takes all its memory from here.
  VTerm* NewTerminal(int rows, int cols);
  // Room for bytes more in one piece, taken from the system now when it is not there
  // already; false when it cannot be had.
  bool Ensure(size_t bytes);
  // A request was served from the spare (or the reserve could not be made at all): the
  // run has to end.
  bool OutOfMemory() const { return outOfMemory_.load(std::memory_order_relaxed); }
  void MarkOutOfMemory() { outOfMemory_.store(true, std::memory_order_relaxed); }
  // The blocks and the spare were had.
  bool Made() const { return blockCount_ > 0 && spare_.base != nullptr; }

  // libvterm's malloc and free: never a null, the memory cleared.
  void* Allocate(size_t size);
  void Free(void* at);

 private:
  struct Block {
    char* base = nullptr;
    size_t size = 0;
  };
  struct Used {
    char* at = nullptr;
    size_t size = 0;
  };
  // Where size bytes fit in block, or null; first fit, between the pieces in use.
  char* FitIn(const Block& block, size_t size) const;
  size_t LargestGap(const Block& block) const;
  void Record(char* at, size_t size);
  bool Inside(const void* at) const;

  // libvterm keeps about ten pieces at a time; these bounds are far past that.
  static constexpr size_t MostBlocks = 16;
  static constexpr size_t MostUsed = 128;
  Block blocks_[MostBlocks];
  size_t blockCount_ = 0;
  Block spare_;
  Used used_[MostUsed];  // in address order
  size_t usedCount_ = 0;
  std::atomic<bool> outOfMemory_{false};
};

}  // namespace kova::host
