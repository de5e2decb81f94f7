// VER, VERIFY and MEMORY: the version texts, the DOS write-verify switch, and the memory
// the program could still obtain.
#include "commands/commands.h"
#include "services/memory.h"
#include "shell/shell.h"
#include "shell/tokeniser.h"

namespace kova::commands {
namespace {

constexpr const char* VersionGap = "    ";
constexpr const char* VerifyOn = "VERIFY is on";
constexpr const char* VerifyOff = "VERIFY is off";
constexpr const char* VerifyUsage = "Must specify ON or OFF";
constexpr const char* MemoryAvailable = " bytes of memory available";

}  // namespace

int VerCommand(Shell& sh) {
  // Both statements build one line, which ends only after the third version text.
  sh.Out().Write(sh.DosVersionText).Write(VersionGap).Write(sh.WindowsVersionText);
  sh.Out().Write(VersionGap).Write(shell::VersionLine).EndLine();
  return 0;
}

int VerifyCommand(Shell& sh) {
  // The count includes the command word, so 1 means a bare VERIFY, which reports the switch and
  // leaves it unchanged.
  if (sh.line.ArgCount == 1) {
    sh.Out().Write(sh.dos->DosGetVerify() ? VerifyOn : VerifyOff).EndLine();
    return 0;
  }
  const char* word = sh.line.ArgumentList[2];
  // The count is tested before the word is compared, so VERIFY ON OFF, with a count of 3, reaches
  // the usage text with status 1 and the switch stays as it was.
  if (sh.line.ArgCount == 2 && shell::SameWord("ON", word)) {
    sh.dos->DosSetVerify(true);
  } else if (sh.line.ArgCount == 2 && shell::SameWord("OFF", word)) {
    sh.dos->DosSetVerify(false);
  } else {
    sh.Out().Write(VerifyUsage).EndLine();
    return 1;
  }
  return 0;
}

int MemoryCommand(Shell& sh) {
  // The figure is asked of the host afresh at each call.
  sh.Out().Number(static_cast<int64_t>(host::FreeMemoryBytes())).Write(MemoryAvailable).EndLine();
  return 0;
}

}  // namespace kova::commands
