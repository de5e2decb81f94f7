// MORE: its input (a pipe, a < file, or the files it names) a page at a time in the
// window, "-- More --" between pages; any key goes on, Esc or Q stops. Written anywhere
// else, the text goes on unpaged.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "base/charset.h"
#include "commands/messages.h"
#include "dos/dos.h"
#include "extensions/extension_state.h"
#include "extensions/extension_words.h"
#include "extensions/redirection.h"
#include "shell/shell.h"

namespace kova::extensions {
namespace {

constexpr const char* MorePrompt = "-- More --";
constexpr char Esc = 27;
constexpr char CtrlC = 3;

class Pager {
 public:
  explicit Pager(shell::Shell& shell) : shell_(shell) {
    paging_ = StateOf(shell).outputIsWindow;
    host::CellSize size = shell.windows.ProgramDisplaySize();
    columns_ = std::max(1, size.columns);
    page_ = std::max(1, size.rows - 1);
  }

  // Shows the whole input; false when the user stopped it or nobody reads on.
  bool Show(InputSource& in) {
    std::string held;
    bool more = true;
    while (more) {
      more = in.Read(held);
      size_t start = 0;
      for (size_t nl; (nl = held.find('\n', start)) != std::string::npos; start = nl + 1) {
        if (!Line(std::string_view(held).substr(start, nl - start))) return false;
      }
      held.erase(0, start);
    }
    return held.empty() || Line(held);
  }
  // Stopped by Ctrl+C (a failure, where Esc and Q are the user's choice).
  bool Interrupted() const { return interrupted_; }

 private:
  bool Line(std::string_view bytes) {
    if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
    std::string text = Utf8ToCp1252(bytes).value_or(std::string(bytes));
    int rows = std::max<int>(1, static_cast<int>((text.size() + columns_ - 1) / columns_));
    if (paging_ && shown_ > 0 && shown_ + rows > page_) {
      if (!Wait()) return false;
    }
    shell_.Out().Write(text).EndLine();
    shown_ += rows;
    // Nobody reads on (yes | MORE | head -1): stop reading, or the line never ends.
    return !shell_.Out().Sink().Failed();
  }

  // The prompt, a key, and the prompt gone again.
  bool Wait() {
    auto& out = shell_.Out();
    out.Write(MorePrompt);
    out.Flush();
    // Ctrl+C and Ctrl+Break at the prompt stop MORE, as in cmd; without a filter set they
    // would end the whole shell. The filter takes no other keys.
    shell_.console.SetEditKeys([](uint8_t, bool, bool) { return false; });
    const uint8_t key = shell_.console.TakeKey();
    shell_.console.SetEditKeys(nullptr);
    // Backspace takes each character of the prompt off again (the window's CR starts a
    // new line).
    out.Write(std::string(std::char_traits<char>::length(MorePrompt), '\b'));
    shown_ = 0;
    if (key == CtrlC) interrupted_ = true;
    return key != Esc && key != 'q' && key != 'Q' && key != CtrlC;
  }

  shell::Shell& shell_;
  bool paging_ = true;
  int columns_ = 80;
  int page_ = 24;
  int shown_ = 0;
  bool interrupted_ = false;
};

}  // namespace

int MoreCommand(shell::Shell& shell) {
  Pager pager(shell);
  if (shell.line.ArgCount >= 2) {
    dos::Dos& dos = *shell.dos;
    for (int i = 2; i <= shell.line.ArgCount; ++i) {
      std::string name(shell.Arg(i));
      int handle = -1;
      int fd = -1;
      if (dos.DosOpenFile(name, handle) == dos::DosOk) {
        std::string path = dos.HostPathOfHandle(handle);
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        dos.DosCloseFile(handle);
      }
      if (fd < 0) {
        shell.Out().Write(FileNotFound).Write(name).EndLine();
        return 1;
      }
      FdInput in(fd, FdInput::Owned::Yes);
      if (!pager.Show(in)) return pager.Interrupted() ? 1 : 0;
    }
    return 0;
  }
  InputSource* in = StateOf(shell).input;
  if (in == nullptr) {
    shell.Out().Write(commands::InvalidParameterCount).EndLine();
    return 1;
  }
  pager.Show(*in);
  return pager.Interrupted() ? 1 : 0;
}

}  // namespace kova::extensions
