// Recognises CSI ? 47 h/l, CSI ? 1047 h/l and CSI ? 1049 h/l, each alone in its sequence
// (the forms terminfo's smcup and rmcup use); every other byte goes through as it came.
#include "window/terminal/alt_screen_filter.h"

#include <string_view>

namespace kova::host {
namespace {

constexpr size_t LongestSwitch = 9;  // ESC [ ? 1 0 4 9 h

enum class Match { No, Partial, Whole };

// Whether text starts with a switch (its length in length, its kind in s).
Match MatchSwitch(std::string_view text, size_t& length, AltScreenFilter::Switch& s) {
  static constexpr std::string_view Lead = "\x1b[?";
  size_t lead = std::min(text.size(), Lead.size());
  if (text.substr(0, lead) != Lead.substr(0, lead)) return Match::No;
  if (text.size() <= Lead.size()) return Match::Partial;
  size_t i = Lead.size();
  int number = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i < LongestSwitch) {
    number = number * 10 + (text[i] - '0');
    ++i;
  }
  if (i == text.size()) return i < LongestSwitch ? Match::Partial : Match::No;
  char final = text[i];
  if ((final != 'h' && final != 'l') || (number != 47 && number != 1047 && number != 1049)) {
    return Match::No;
  }
  length = i + 1;
  s.on = final == 'h';
  s.saveCursor = number == 1049;
  s.clearFirst = number == 1047 && !s.on;
  return Match::Whole;
}

}  // namespace

void AltScreenFilter::Feed(const char* bytes, size_t size, std::string& out,
                           const SwitchWriter& write) {
  std::string joined;
  std::string_view text(bytes, size);
  if (!held_.empty()) {
    joined = std::move(held_);
    held_.clear();
    joined.append(bytes, size);
    text = joined;
  }
  size_t done = 0;
  for (size_t at = text.find('\x1b'); at != std::string_view::npos;
       at = text.find('\x1b', at + 1)) {
    size_t length = 0;
    Switch s;
    Match m = MatchSwitch(text.substr(at), length, s);
    if (m == Match::No) continue;
    out.append(text.substr(done, at - done));
    if (m == Match::Partial) {
      held_.assign(text.substr(at));
      return;
    }
    write(s, out);
    done = at + length;
    at = done - 1;
  }
  out.append(text.substr(done));
}

void AltScreenFilter::Flush(std::string& out) {
  out += held_;
  held_.clear();
}

}  // namespace kova::host
