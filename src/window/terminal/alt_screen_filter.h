// A started program's switches to and from the alternate screen, taken out of the bytes it
// writes to the terminal. KOVA runs programs on the terminal's alternate screen, where its
// own window was, so the user's main screen keeps what was there before KOVA started; a
// program that switches screens itself gets its alternate screen played on that one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace kova::host {

class AltScreenFilter {
 public:
  // A switch met: on to the alternate screen or back; saveCursor for 1049, which saves and
  // restores the cursor around it; clearFirst for 1047's way back, which clears it first.
  struct Switch {
    bool on = false;
    bool saveCursor = false;
    bool clearFirst = false;
  };
  using SwitchWriter = std::function<void(const Switch&, std::string& out)>;

  // Appends to out the bytes for the terminal; each switch is left out, and write puts
  // what stands for it in its place. A switch cut off at the end of bytes is held back
  // for the next call (a few bytes at most).
  void Feed(const char* bytes, size_t size, std::string& out, const SwitchWriter& write);
  // What was held back, for the program's last bytes.
  void Flush(std::string& out);
  // Whether the start of a switch is held back (then every byte must go through Feed).
  bool Holding() const { return !held_.empty(); }

 private:
  std::string held_;
};

}  // namespace kova::host
