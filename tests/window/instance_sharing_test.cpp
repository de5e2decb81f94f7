// Running copies in one process: each with its own window system and text window, all
// meeting in one registry directory (the second copy speaks for the test's parent).
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "services/instance_registry.h"
#include "support/shell_session.h"
#include "textwindow/colors.h"
#include "textwindow/text_window.h"

namespace kova::test {
namespace {

using host::RGB;

// One copy: joined to the registry at construction, started by Start, ended by End.
struct RunningCopy {
  // The window and the sharing object work on this copy's own settings member, so a background
  // taken over from another copy shows up in settings.
  RunningCopy(const std::string& dir, pid_t pid, const ShellSettings& s)
      : registry(dir, "", pid), settings(s), window(windows, settings) {
    // With no interval between looks at the registry, a word written by the other copy is seen at
    // the very next erase and the tests need not wait.
    registry.SetLookInterval(std::chrono::milliseconds(0));
    // True when no other live copy is registered. It is settled here, not in Start, so of two
    // copies the one constructed first is the first, whichever starts earlier.
    bool first = registry.Join();
    windows.SetClassWordStore(&registry);
    windows.ResizeClient(20, 5);
    window.RegisterWindowClass();
    sharing = std::make_unique<textwindow::InstanceSharing>(window, first);
    window.SetEvents(sharing.get());
  }
  // Runs before the members are destroyed, so the sharing object still exists to handle the
  // window's end. After an explicit End this is a second DestroyWindow, which must do no harm.
  ~RunningCopy() { End(); }
  void Start() {
    window.OpenTextWindow();
    sharing->StartupStep();
    windows.UpdateWindow();
  }
  void End() { windows.DestroyWindow(); }
  void Repaint() {
    window.RepaintAll();
    windows.UpdateWindow();
  }
  host::HBRUSH Brush() { return windows.GetClassWord(host::GCW_HBRBACKGROUND); }
  std::string Icon() { return windows.IconName(windows.GetClassWord(host::GCW_HICON)); }
  // The last cell of the 20 by 5 client area. No test puts text there, so it shows the colours of
  // the last erase.
  const host::Cell& Corner() const { return windows.ClientCell(19, 4); }

  // Order matters: window is built on windows and settings, and sharing on window, so each must be
  // declared after what it uses.
  host::WindowSystem windows;  // no back end: no input, no display
  host::InstanceRegistry registry;
  ShellSettings settings;
  textwindow::TextWindow window;
  std::unique_ptr<textwindow::InstanceSharing> sharing;
};

// Text varies only in red and background only in blue, so Colours(255, 128) means RGB(255, 0, 0)
// on RGB(0, 0, 128) and the two cannot be confused.
ShellSettings Colours(uint16_t text, uint16_t back, const char* icon = "color") {
  ShellSettings s;
  s.TextColor[0] = text, s.TextColor[1] = 0, s.TextColor[2] = 0;
  s.BackgroundColor[0] = 0, s.BackgroundColor[1] = 0, s.BackgroundColor[2] = back;
  s.IconName = icon;
  return s;
}

TEST(InstanceSharing, ALaterCopyTakesTheFirstCopysBackgroundAndIcon) {
  TempDir dir;
  RunningCopy a(dir.path(), getpid(), Colours(255, 128, "Mono"));
  a.Start();
  RunningCopy b(dir.path(), getppid(), Colours(7, 64, "gray"));
  b.Start();
  EXPECT_EQ(b.settings.BackgroundColor[2], 128);
  EXPECT_EQ(b.Corner().bg, RGB(0, 0, 128));
  EXPECT_EQ(b.Corner().fg, RGB(7, 0, 0));  // its own text colour
  EXPECT_EQ(a.Icon(), "MONO");
  EXPECT_EQ(b.Icon(), "MONO");
}

TEST(InstanceSharing, IconNamesMatchWhateverTheirCase) {
  struct Case {
    const char* setting;
    const char* icon;
  };
  // The last two cases match no icon: the name stays empty, with no fallback to COLOR.
  for (Case c : {Case{"mono", "MONO"}, Case{"MONO", "MONO"}, Case{"Mono", "MONO"},
                 Case{"gRaY", "GRAY"}, Case{"color", "COLOR"}, Case{"colour", ""}, Case{"", ""}}) {
    TempDir dir;
    RunningCopy a(dir.path(), getpid(), Colours(1, 1, c.setting));
    a.Start();
    EXPECT_EQ(a.Icon(), c.icon) << c.setting;
  }
}

TEST(InstanceSharing, ACopyThatReadTheWordsTooEarlyFollowsAtItsNextErase) {
  TempDir dir;
  RunningCopy a(dir.path(), getpid(), Colours(1, 128));
  RunningCopy b(dir.path(), getppid(), Colours(2, 64));
  b.Start();  // the first copy has joined but not yet shared its background
  // Black, not its own 64: a copy that did not join first does not put its own background in place
  // of the missing one.
  EXPECT_EQ(b.Corner().bg, RGB(0, 0, 0));
  a.Start();
  b.Repaint();
  EXPECT_EQ(b.settings.BackgroundColor[2], 128);
  EXPECT_EQ(b.Corner().bg, RGB(0, 0, 128));
  EXPECT_EQ(b.windows.BrushColour(b.Brush()), RGB(0, 0, 128));
}

TEST(InstanceSharing, TheBackgroundChangesOnlyWhileACopyRunsAlone) {
  TempDir dir;
  RunningCopy a(dir.path(), getpid(), Colours(1, 0));
  a.Start();
  const uint16_t red[3] = {255, 0, 0};
  {
    // The inner scope ends this copy, so a runs alone again for the calls after it.
    RunningCopy b(dir.path(), getppid(), Colours(2, 0));
    b.Start();
    EXPECT_FALSE(a.sharing->RunsAlone());
    EXPECT_FALSE(a.sharing->SetSharedBackground(red));
    EXPECT_FALSE(b.sharing->SetSharedBackground(red));
    EXPECT_EQ(a.settings.BackgroundColor[0], 0);
  }
  EXPECT_TRUE(a.sharing->SetSharedBackground(red));
  a.Repaint();
  EXPECT_EQ(a.Corner().bg, RGB(255, 0, 0));
  RunningCopy c(dir.path(), getppid(), Colours(3, 0));
  c.Start();
  EXPECT_EQ(c.Corner().bg, RGB(255, 0, 0));
}

TEST(InstanceSharing, OnlyTheLastCopyToEndDeletesTheBrush) {
  TempDir dir;
  RunningCopy a(dir.path(), getpid(), Colours(1, 128));
  a.Start();
  RunningCopy b(dir.path(), getppid(), Colours(2, 0));
  b.Start();
  // Taken while both windows exist, as the handles are looked up again after each End.
  host::HBRUSH brushA = a.Brush(), brushB = b.Brush();
  a.End();  // the other copy still runs: a counts out
  EXPECT_EQ(a.windows.BrushColour(brushA), RGB(0, 0, 128));
  EXPECT_TRUE(b.sharing->RunsAlone());
  b.End();
  // Zero now means deleted: b had taken over a's 128 at its start, so its brush was not black
  // before.
  EXPECT_EQ(b.windows.BrushColour(brushB), 0u);
}

}  // namespace
}  // namespace kova::test
