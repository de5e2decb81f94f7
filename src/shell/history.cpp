// History storage and recall arithmetic over the ring of ten slots.
#include "shell/history.h"

#include "base/ascii.h"

namespace kova::shell {

void History::Clear() {
  for (auto& slot : HistoryRing) slot.clear();
  HistoryNext = 0;
  HistoryPos = 0;
}

void History::StoreHistory(const char* line, uint16_t length) {
  // Returns before HistoryNext moves, so a line this short uses up no slot.
  if (length < 2) return;
  HistoryRing[HistoryNext].assign(line, length > 255 ? 255 : length);
  // Slot 9 is followed by slot 0, so the eleventh stored line replaces the first.
  HistoryNext = (HistoryNext + 1) % 10;
}

int History::StepSlot(int step) const {
  int k = HistoryPos;
  do {
    // A step of 9 goes back by one without a negative remainder: from slot 3, (3 + 9) % 10 is 2.
    k = (k + step) % 10;
  } while (k != HistoryPos && HistoryRing[k].empty());
  return k == HistoryPos ? -1 : k;
}

int History::SearchSlot(const char* typed, uint16_t length) const {
  int k = HistoryPos;
  for (;;) {
    k = (k + 9) % 10;
    if (k == HistoryPos) return k;
    const std::string& slot = HistoryRing[k];
    // Skipping shorter slots also keeps slot[i] below within the string.
    if (slot.size() < length) continue;
    bool same = true;
    for (uint16_t i = 0; i < length && same; ++i)
      same = UpperAscii(slot[i]) == UpperAscii(typed[i]);
    if (same) return k;
  }
}

}  // namespace kova::shell
