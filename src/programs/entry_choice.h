// The rule for which entry of a directory a program name stands for: the name itself,
// else its first case twin bytewise (ASCII case ignored). Shared by every way a directory
// is known (read now, kept in memory, recorded in the program index), so all give one answer.
#pragma once

#include <string_view>

#include "base/ascii.h"

namespace kova::host {

// Offered a directory's entries one by one, in any order, keeps the one name stands for.
class EntryChoice {
 public:
  explicit EntryChoice(std::string_view name) : name_(name) {}

  void Offer(std::string_view entry) {
    if (exact_ || entry.size() != name_.size() || !SameIgnoringAsciiCase(entry, name_)) return;
    if (entry == name_) {
      best_ = entry;
      exact_ = true;
    } else if (best_.empty() || entry < best_) {
      best_ = entry;
    }
  }
  bool Exact() const { return exact_; }              // nothing offered later can change the choice
  std::string_view Chosen() const { return best_; }  // empty when no entry fits

 private:
  std::string_view name_;
  std::string_view best_;
  bool exact_ = false;
};

}  // namespace kova::host
