// The ten-line command history: storage and the two ways of recalling a line. The line
// editor decides when to call them.
#pragma once

#include <cstdint>
#include <string>

namespace kova::shell {

struct History {
  std::string HistoryRing[10];  // each at most 255 characters; empty = unused
  int HistoryNext = 0;          // the slot the next stored line goes into
  int HistoryPos = 0;           // the slot last put on the line

  void Clear();
  // Keeps a line of two characters or more; repeats are kept too.
  void StoreHistory(const char* line, uint16_t length);
  // The next non-empty slot one step (1 down, 9 up) away, or -1 when none.
  int StepSlot(int step) const;
  // The newest slot, counting back from HistoryPos, that starts with the typed text
  // (a-z taken as A-Z); after one full turn, HistoryPos itself.
  int SearchSlot(const char* typed, uint16_t length) const;
};

}  // namespace kova::shell
