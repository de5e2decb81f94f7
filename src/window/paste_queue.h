// Pasted text waiting in the front end. A paste is handed to the shell as typed keys only
// as fast as the shell takes keys, a line at a time, so a paste longer than the shell's
// key queue is never cut and a pasted block runs line by line. Back-end neutral: any
// front end with a clipboard or a bracketed paste feeds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kova::host {

class PasteQueue {
 public:
  // A paste larger than this (in characters) is cut there, with a beep, rather than
  // holding the process's memory hostage.
  static constexpr size_t MostPending = size_t{1} << 20;
  // Keys handed over at one time: well inside the shell's 64-key queue.
  static constexpr size_t KeysAtOnce = 32;

  // Adds pasted UTF-8 text. Each line break (CR, LF or CR LF) becomes Enter (13), a tab
  // stays a tab, other control characters drop. Gives the number of characters lost:
  // those the Windows character set lacks, bad UTF-8, and any past MostPending; the
  // caller beeps for them.
  int Add(std::string_view utf8);
  // A key typed while a paste still waits goes behind it, in the order it was typed.
  void AddKey(uint8_t key) {
    keys_ += static_cast<char>(key);
    afterCr_ = false;
  }
  bool Empty() const { return head_ == keys_.size(); }
  size_t Pending() const { return keys_.size() - head_; }
  // The next keys to hand to the shell (cp1252): at most KeysAtOnce, ending after the
  // first Enter, so the rest waits while the line's command runs.
  std::string TakeKeys();
  void Clear();

 private:
  std::string keys_;  // cp1252 keys; those before head_ are handed over already
  size_t head_ = 0;
  bool afterCr_ = false;  // the last character added was CR: an LF next is the same break
};

}  // namespace kova::host
