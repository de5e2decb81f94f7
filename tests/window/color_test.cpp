// COLOR and CLS in the whole shell, alone and beside other running copies that share one
// registry directory. Colours are read back per cell as "text/background*count" runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/shell_session.h"

namespace kova::test {
namespace {

constexpr const char* Refusal = "BackgroundColor may not be set when another instance is present";

// Every client row drawn in one text and one background colour (hex, blue first).
std::vector<std::string> Uniform(const std::string& fg, const std::string& bg, int width = 80,
                                 int height = 25) {
  // One run has to span the whole row, so a single cell in another colour splits it and fails the
  // comparison.
  return std::vector<std::string>(height, fg + "/" + bg + "*" + std::to_string(width));
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Color, ThreeNumbersChangeOnlyTheTextColour) {
  ShellSession sh({.settings = {"BackgroundColor=0 0 64"}});
  sh.Run("COLOR 255 255 0");
  EXPECT_EQ(sh.Output("COLOR 255 255 0"), std::vector<std::string>{});
  // Blue comes first in the hex: 255 255 0 reads back as 00ffff, and the background 0 0 64 from
  // the settings as 400000.
  EXPECT_EQ(sh.Colours(), Uniform("00ffff", "400000"));
}

TEST(Color, NumbersAreTakenHoweverTheyAreWrittenAndOnlyTheirLowBitsCount) {
  struct Case {
    const char* line;
    const char* fg;
    const char* bg;
    const char* textSetting;
    const char* backSetting;
  };
  // Two widths are at work. The setting keeps 16 bits, so 65537 becomes 1, while the drawn colour
  // keeps the low 8 bits of each part: 256 stays 256 in the settings but draws as 0, and 300 draws
  // as 2c (300 - 256 = 44). A seventh number is ignored.
  const Case cases[] = {
      {"COLOR 0,0,255", "ff0000", "000000", "TextColor=0 0 255", "BackgroundColor=0 0 0"},
      {"color 256 0 0", "000000", "000000", "TextColor=256 0 0", "BackgroundColor=0 0 0"},
      {"COLOR 300/1-2", "02012c", "000000", "TextColor=300 1 2", "BackgroundColor=0 0 0"},
      {"COLOR 1 2 3 4 5 6", "030201", "060504", "TextColor=1 2 3", "BackgroundColor=4 5 6"},
      {"COLOR 1 2 3 4 5 6 7", "030201", "060504", "TextColor=1 2 3", "BackgroundColor=4 5 6"},
      {"COLOR 65537 0 0", "000001", "000000", "TextColor=1 0 0", "BackgroundColor=0 0 0"},
  };
  for (const Case& c : cases) {
    ShellSession sh;
    sh.Run(c.line);
    EXPECT_EQ(sh.Output(c.line), std::vector<std::string>{}) << c.line;
    EXPECT_EQ(sh.Colours(), Uniform(c.fg, c.bg)) << c.line;
    std::string settings = sh.Ask("settings");
    EXPECT_TRUE(Has(settings, c.textSetting)) << c.line << "\n" << settings;
    EXPECT_TRUE(Has(settings, c.backSetting)) << c.line << "\n" << settings;
  }
}

TEST(Color, AWrongCountOfNumbersChangesNothing) {
  // Counts of 1, 2, 4 and 5 are refused; "x1" holds one number, since a letter only separates.
  for (const char* line : {"COLOR 1 2", "COLOR 1 2 3 4", "COLOR 1 2 3 4 5", "COLOR x1"}) {
    ShellSession sh;
    sh.Run(line);
    EXPECT_EQ(sh.Output(line), std::vector<std::string>{"Invalid number of parameters"}) << line;
    EXPECT_EQ(sh.Colours(), Uniform("c0c0c0", "000000")) << line;
    std::string settings = sh.Ask("settings");
    // Both settings are matched as one string across the line break, so neither may have moved
    // from its default.
    EXPECT_TRUE(Has(settings, "TextColor=192 192 192\nBackgroundColor=0 0 0")) << line;
  }
}

TEST(Color, AloneItReadsTheSettingsFileAgain) {
  struct Case {
    std::vector<std::string> settings;
    const char* fg;
    const char* bg;
  };
  const Case cases[] = {
      {{"TextColor=10 20 30", "BackgroundColor=40 50 60"}, "1e140a", "3c3228"},
      {{}, "c0c0c0", "000000"},
  };
  for (const Case& c : cases) {
    ShellSession sh({.settings = c.settings});
    // Moves both colours away from the file's values first, so that the bare COLOR has something
    // to undo.
    sh.Run("COLOR 1 2 3 4 5 6");
    sh.Run("COLOR");
    EXPECT_EQ(sh.Output("COLOR"), std::vector<std::string>{});
    EXPECT_EQ(sh.Colours(), Uniform(c.fg, c.bg)) << c.fg;
  }
  // The file as it is now, not as it was at start.
  ShellSession sh;
  // The shell is already running when these colours are written, so only a fresh read of the file
  // can give 090807 and 010101.
  sh.home().Write("kova.ini", "[KOVA]\nTextColor=7 8 9\nBackgroundColor=1 1 1\n[Drives]\nC=" +
                                  sh.driveC() + "\n");
  sh.Run("COLOR");
  EXPECT_EQ(sh.Colours(), Uniform("090807", "010101"));
}

TEST(Color, SixNumbersAloneGiveEveryLaterCopyTheBackground) {
  // Declared before the sessions because locals are destroyed in reverse order: the shared
  // directory outlives every copy using it.
  TempDir registry;
  ShellSession first({.registryDir = registry.path()});
  first.Run("COLOR 255 255 255 0 0 128");
  EXPECT_EQ(first.Output("COLOR 255 255 255 0 0 128"), std::vector<std::string>{});
  EXPECT_EQ(first.Colours(), Uniform("ffffff", "800000"));
  // This copy's own settings ask for background 0 128 0, yet it takes 0 0 128 from the running
  // copy. Its text colour still comes from its own settings.
  ShellSession later(
      {.settings = {"TextColor=1 2 3", "BackgroundColor=0 128 0"}, .registryDir = registry.path()});
  EXPECT_EQ(later.Colours(), Uniform("030201", "800000"));
  EXPECT_TRUE(Has(later.Ask("settings"), "BackgroundColor=0 0 128"));
}

TEST(Color, WhileAnotherCopyRunsOnlyTheTextChanges) {
  struct Case {
    const char* line;
    const char* fg;
  };
  // The bare COLOR is refused only in part: the text returns to the file's 10 20 30, which reads
  // 1e140a, while the background stays.
  for (Case c : {Case{"COLOR 255 255 255 0 0 128", "ffffff"}, Case{"COLOR", "1e140a"}}) {
    TempDir registry;
    ShellSession first({.settings = {"TextColor=10 20 30", "BackgroundColor=40 50 60"},
                        .registryDir = registry.path()});
    // Moves the text off 10 20 30; otherwise the bare COLOR case could not show that the text was
    // reset.
    first.Run("COLOR 5 5 5");
    ShellSession second({.registryDir = registry.path()});
    // With no settings of its own, the second copy has the default text colour but the first
    // copy's background, 40 50 60.
    EXPECT_EQ(second.Colours(), Uniform("c0c0c0", "3c3228")) << c.line;
    first.Run(c.line);
    EXPECT_EQ(first.Output(c.line), std::vector<std::string>{Refusal}) << c.line;
    EXPECT_EQ(first.Colours(), Uniform(c.fg, "3c3228")) << c.line;
    EXPECT_TRUE(Has(first.Ask("settings"), "BackgroundColor=40 50 60")) << c.line;
    // The refusal holds both ways: the copy that started later gets the same answer as the first.
    second.Run(c.line);
    EXPECT_EQ(second.Output(c.line), std::vector<std::string>{Refusal}) << c.line;
  }
}

TEST(Color, ACopyKilledWithoutCountingOutBlocksNothing) {
  TempDir registry;
  ShellSession first({.registryDir = registry.path()});
  ShellSession second({.registryDir = registry.path()});
  // SIGKILL cannot be caught, so the first copy gets no chance to run any exit code of its own.
  kill(first.pid(), SIGKILL);
  first.Finish();  // a signal is delivered in its own time: wait until the copy is gone
  second.Run("COLOR 255 255 255 0 0 128");
  EXPECT_EQ(second.Output("COLOR 255 255 255 0 0 128"), std::vector<std::string>{});
  EXPECT_EQ(second.Colours(), Uniform("ffffff", "800000"));
  kill(second.pid(), SIGKILL);
  second.Finish();
  // Both earlier copies are dead by now, so this one starts with the background from its own
  // settings, not with the 0 0 128 the second copy had set.
  ShellSession third({.settings = {"BackgroundColor=0 128 0"}, .registryDir = registry.path()});
  EXPECT_EQ(third.Colours(), Uniform("c0c0c0", "008000"));
  third.Run("COLOR 1 1 1 2 2 2");
  EXPECT_EQ(third.Colours(), Uniform("010101", "020202"));
}

TEST(Color, ACopyEndingLeavesTheOtherRunningAlone) {
  TempDir registry;
  ShellSession first({.registryDir = registry.path()});
  {
    ShellSession second({.registryDir = registry.path()});
    second.Type("EXIT\r");
    EXPECT_EQ(second.Finish(), 0);
  }
  // Six numbers are accepted only from a copy that is alone, so success here shows that the second
  // one's normal exit was noticed.
  first.Run("COLOR 1 1 1 2 2 2");
  EXPECT_EQ(first.Output("COLOR 1 1 1 2 2 2"), std::vector<std::string>{});
  EXPECT_EQ(first.Colours(), Uniform("010101", "020202"));
}

TEST(Cls, ClearsTheWindowWhateverItsArguments) {
  for (const char* line : {"CLS", "cls /X 12", "CLS a b c"}) {
    ShellSession sh;
    // Empty command lines move the prompt down first. Row 0 could show a prompt even without a
    // clear, so the empty row 1 and the caret back on row 0 are the telling checks.
    sh.Type("\r\r\r");
    sh.Run(line);
    std::vector<std::string> screen = sh.Screen();
    EXPECT_EQ(screen[0], "C:\\>") << line;
    EXPECT_EQ(screen[1], "") << line;
    Picture p = sh.Dump();
    EXPECT_EQ(p.rows[0], "C:\\>") << line;
    // The prompt C:\> is four characters long, which leaves the caret at column 4.
    EXPECT_EQ(p.caretX, 4) << line;
    EXPECT_EQ(p.caretY, 0) << line;
  }
}

}  // namespace
}  // namespace kova::test
