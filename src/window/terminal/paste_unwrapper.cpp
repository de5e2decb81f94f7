// Bracketed pastes taken out of a program's keys: outside a paste the bytes pass as they
// are, inside one they are gathered until the end marker.
#include "window/terminal/paste_unwrapper.h"

#include <algorithm>

namespace kova::host {
namespace {

constexpr std::string_view PasteStart = "\x1b[200~";
constexpr std::string_view PasteEnd = "\x1b[201~";

}  // namespace

size_t MarkerStartAtEnd(std::string_view text, std::string_view marker) {
  for (size_t k = std::min(text.size(), marker.size() - 1); k > 0; --k) {
    if (text.substr(text.size() - k) == marker.substr(0, k)) return k;
  }
  return 0;
}

void PasteUnwrapper::Feed(const char* bytes, size_t size, const Sink& keys, const Sink& paste) {
  std::string_view rest(bytes, size);
  std::string joined;
  if (!held_.empty()) {
    joined = held_ + std::string(rest);
    held_.clear();
    rest = joined;
  }
  while (!rest.empty()) {
    if (!inPaste_) {
      size_t start = rest.find(PasteStart);
      if (start == std::string_view::npos) {
        keys(rest);
        return;
      }
      if (start > 0) keys(rest.substr(0, start));
      rest.remove_prefix(start + PasteStart.size());
      inPaste_ = true;
      text_.clear();
      continue;
    }
    size_t end = rest.find(PasteEnd);
    size_t take = end;
    if (end == std::string_view::npos) {
      // Hold back what may be the start of the end marker; the rest is paste text.
      take = rest.size() - MarkerStartAtEnd(rest, PasteEnd);
    }
    size_t room = MostPasteBytes - std::min(MostPasteBytes, text_.size());
    text_.append(rest.substr(0, std::min(take, room)));
    if (end == std::string_view::npos) {
      held_ = std::string(rest.substr(take));
      return;
    }
    inPaste_ = false;
    paste(text_);
    text_ = std::string();  // a large paste's room is not kept
    rest.remove_prefix(end + PasteEnd.size());
  }
}

}  // namespace kova::host
