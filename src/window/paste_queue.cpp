// Pasted text to keys: line breaks to Enter, UTF-8 to the Windows character set.
#include "window/paste_queue.h"

#include "base/charset.h"

namespace kova::host {

int PasteQueue::Add(std::string_view utf8) {
  int lost = 0;
  while (!utf8.empty()) {
    char32_t cp = 0;
    int len = DecodeUtf8(utf8, cp);
    if (len <= 0) {
      // Bad or cut UTF-8: one byte at a time, each counted once.
      utf8.remove_prefix(1);
      ++lost;
      afterCr_ = false;
      continue;
    }
    utf8.remove_prefix(static_cast<size_t>(len));
    bool wasCr = afterCr_;
    afterCr_ = cp == '\r';
    if (cp == '\n' && wasCr) continue;  // the LF of a CR LF pair
    uint8_t key = 0;
    if (cp == '\r' || cp == '\n') {
      key = 13;
    } else if (cp == '\t') {
      key = 9;
    } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
      continue;  // control characters are not text
    } else if (auto c = UnicodeToCp1252(cp)) {
      key = *c;
    } else {
      ++lost;
      continue;
    }
    if (Pending() >= MostPending) {
      ++lost;
      continue;
    }
    keys_ += static_cast<char>(key);
  }
  return lost;
}

std::string PasteQueue::TakeKeys() {
  size_t n = 0;
  while (head_ + n < keys_.size() && n < KeysAtOnce) {
    ++n;
    if (keys_[head_ + n - 1] == '\r') break;
  }
  std::string out = keys_.substr(head_, n);
  head_ += n;
  // Drop what was handed over once it is worth the copy.
  if (head_ == keys_.size()) {
    Clear();
  } else if (head_ >= 4096 && head_ * 2 >= keys_.size()) {
    keys_.erase(0, head_);
    head_ = 0;
  }
  return out;
}

void PasteQueue::Clear() {
  keys_.clear();
  head_ = 0;
}

}  // namespace kova::host
