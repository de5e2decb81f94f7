// A program for the launcher's tests to start, which does what its own name says:
// `stubborn` ignores hang-ups and leaves a child in a process group of its own, as
// programs that outlive their terminal do; `recorder` writes down the arguments it got,
// its own name first. Either writes to the file named by its first argument.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The text into path whole or not at all: written beside it, then renamed.
bool WriteWhole(const std::string& path, const std::string& text) {
  std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (f == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fclose(f) == 0 && ok;
  return ok && std::rename(temp.c_str(), path.c_str()) == 0;
}

[[noreturn]] void WaitForEver() {
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* slash = std::strrchr(argv[0], '/');
  std::string name = slash ? slash + 1 : argv[0];
  if (name == "recorder") {
    std::string text;
    for (int i = 0; i < argc; ++i) text += std::string("[") + argv[i] + "]\n";
    return WriteWhole(argv[1], text) ? 0 : 1;
  }
  if (name == "stubborn") {
    signal(SIGHUP, SIG_IGN);
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
      setpgid(0, 0);
      WaitForEver();
    }
    setpgid(child, child);  // made either way before the pids are written down
    if (!WriteWhole(argv[1], std::to_string(getpid()) + " " + std::to_string(child) + "\n")) {
      return 1;
    }
    WaitForEver();
  }
  return 2;
}
