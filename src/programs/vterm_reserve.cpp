// libvterm's pieces live in a handful of blocks, recorded out of band in address order:
// the gaps between them are the free room, so a freed piece joins its neighbours at once
// and a screen resized back and forth reuses the same bytes.
#include "programs/vterm_reserve.h"

#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kova::host {
namespace {

constexpr size_t Align = alignof(std::max_align_t);
// The last spare: far more than the small records libvterm could still ask for.
constexpr size_t SpareBytes = 16 * 1024;

size_t RoundUp(size_t size) {
  return (std::max<size_t>(size, 1) + Align - 1) / Align * Align;
}

void* AllocateFor(size_t size, void* reserve) {
  return static_cast<VtermReserve*>(reserve)->Allocate(size);
}

void FreeFor(void* at, void* reserve) {
  static_cast<VtermReserve*>(reserve)->Free(at);
}

VTermAllocatorFunctions Allocator = {AllocateFor, FreeFor};

}  // namespace

VtermReserve::VtermReserve(size_t bytes) {
  size_t size = RoundUp(bytes);
  if (void* base = std::malloc(size))
    blocks_[blockCount_++] = Block{static_cast<char*>(base), size};
  spare_.base = static_cast<char*>(std::malloc(SpareBytes));
  spare_.size = spare_.base != nullptr ? SpareBytes : 0;
  if (!Made()) MarkOutOfMemory();
}

VtermReserve::~VtermReserve() {
  for (size_t i = 0; i < blockCount_; ++i) std::free(blocks_[i].base);
  std::free(spare_.base);
}

VTerm* VtermReserve::NewTerminal(int rows, int cols) {
  return vterm_new_with_allocator(rows, cols, &Allocator, this);
}

char* VtermReserve::FitIn(const Block& block, size_t size) const {
  char* from = block.base;
  char* end = block.base + block.size;
  for (size_t i = 0; i < usedCount_; ++i) {
    const Used& u = used_[i];
    if (u.at < block.base || u.at >= end) continue;
    if (static_cast<size_t>(u.at - from) >= size) return from;
    from = u.at + u.size;
  }
  return static_cast<size_t>(end - from) >= size ? from : nullptr;
}

size_t VtermReserve::LargestGap(const Block& block) const {
  char* from = block.base;
  char* end = block.base + block.size;
  size_t largest = 0;
  for (size_t i = 0; i < usedCount_; ++i) {
    const Used& u = used_[i];
    if (u.at < block.base || u.at >= end) continue;
    largest = std::max(largest, static_cast<size_t>(u.at - from));
    from = u.at + u.size;
  }
  return std::max(largest, static_cast<size_t>(end - from));
}

void VtermReserve::Record(char* at, size_t size) {
  size_t i = usedCount_;
  while (i > 0 && used_[i - 1].at > at) {
    used_[i] = used_[i - 1];
    --i;
  }
  used_[i] = Used{at, size};
  ++usedCount_;
}

bool VtermReserve::Inside(const void* at) const {
  auto in = [at](const Block& b) {
    return b.base != nullptr && at >= b.base && at < b.base + b.size;
  };
  for (size_t i = 0; i < blockCount_; ++i) {
    if (in(blocks_[i])) return true;
  }
  return in(spare_);
}

void* VtermReserve::Allocate(size_t size) {
  const size_t n = RoundUp(size);
  // libvterm takes its memory as zeroes (its own allocator clears it).
  if (usedCount_ < MostUsed) {
    for (size_t i = 0; i < blockCount_; ++i) {
      if (char* at = FitIn(blocks_[i], n)) {
        Record(at, n);
        return std::memset(at, 0, n);
      }
    }
  }
  // Past the reserve: from the system, when it has the memory.
  if (void* at = std::calloc(1, n)) return at;
  if (usedCount_ < MostUsed) {
    if (char* at = spare_.base != nullptr ? FitIn(spare_, n) : nullptr) {
      MarkOutOfMemory();
      Record(at, n);
      return std::memset(at, 0, n);
    }
  }
  // Nothing anywhere: a null would have libvterm write through it, so the shell stops
  // here, plainly, instead of going on with its memory spoilt.
  static const char Why[] = "kova: no memory left for a program's screen\n";
  ssize_t ignored = write(STDERR_FILENO, Why, sizeof Why - 1);
  (void)ignored;
  std::abort();
}

void VtermReserve::Free(void* at) {
  if (at == nullptr) return;
  for (size_t i = 0; i < usedCount_; ++i) {
    if (used_[i].at == at) {
      std::copy(used_ + i + 1, used_ + usedCount_, used_ + i);
      --usedCount_;
      return;
    }
  }
  // Not one of the reserve's pieces: one the system gave when the reserve was full.
  if (!Inside(at)) std::free(at);
}

bool VtermReserve::Ensure(size_t bytes) {
  const size_t n = RoundUp(bytes);
  for (size_t i = 0; i < blockCount_; ++i) {
    if (LargestGap(blocks_[i]) >= n) return true;
  }
  if (blockCount_ == MostBlocks) {
    // A block nothing lives in any more makes way.
    for (size_t i = 0; i < blockCount_; ++i) {
      if (LargestGap(blocks_[i]) == blocks_[i].size) {
        std::free(blocks_[i].base);
        blocks_[i] = blocks_[--blockCount_];
        break;
      }
    }
    if (blockCount_ == MostBlocks) return false;
  }
  // Twice the room, so that the next change of size can be made beside this one.
  for (size_t size : {2 * n, n}) {
    if (void* base = std::malloc(size)) {
      blocks_[blockCount_++] = Block{static_cast<char*>(base), size};
      return true;
    }
  }
  return false;
}

}  // namespace kova::host
