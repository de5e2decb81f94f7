// The extended line editor in a real terminal: the editing keys and completion arrive
// from the terminal's own key sequences, and the kept history lands in the test's home.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/tmux_session.h"

namespace kova::test {
namespace {

std::string PromptRow(TmuxSession& t) {
  for (const std::string& row : t.Capture()) {
    if (row.rfind("C:\\>", 0) == 0) return row;
  }
  return {};
}

TEST(TerminalLineEdit, EditingKeysCompletionAndHistory) {
  TmuxSession t(80, 25, {"Extensions=TRUE"});
  t.driveC().Write("readme.txt", "hello\n");
  ASSERT_TRUE(t.WaitFor("C:\\>")) << Joined(t.Capture());
  struct Step {
    const char* literal;  // typed as text, or nullptr
    const char* keys;     // tmux key names, or nullptr
    const char* row;      // the prompt row afterwards
  };
  const Step steps[] = {
      {"ver", nullptr, "C:\\>ver"},
      {nullptr, "Left", "C:\\>ver"},
      {"X", nullptr, "C:\\>veXr"},
      {nullptr, "BSpace", "C:\\>ver"},
      {nullptr, "Home", "C:\\>ver"},
      {nullptr, "DC", "C:\\>er"},
      {"v", nullptr, "C:\\>ver"},
      {nullptr, "End", "C:\\>ver"},
      {" one two", nullptr, "C:\\>ver one two"},
      {nullptr, "C-Left", "C:\\>ver one two"},
      {"Y", nullptr, "C:\\>ver one Ytwo"},
      {nullptr, "End", "C:\\>ver one Ytwo"},
      {"Z", nullptr, "C:\\>ver one YtwoZ"},
      {nullptr, "Escape", "C:\\>"},
      {"type rea", nullptr, "C:\\>type rea"},
      {nullptr, "Tab", "C:\\>type README.TXT"},
  };
  for (const Step& s : steps) {
    if (s.literal) t.SendLiteral(s.literal);
    if (s.keys) t.SendKeys(s.keys);
    for (int i = 0; i < 100 && PromptRow(t) != s.row; ++i) usleep(20000);
    EXPECT_EQ(PromptRow(t), s.row) << (s.literal ? s.literal : s.keys) << "\n"
                                   << Joined(t.Capture());
  }
  t.SendKeys("Enter");
  ASSERT_TRUE(t.WaitFor("hello")) << Joined(t.Capture());
  ASSERT_TRUE(t.WaitFor("C:\\>")) << Joined(t.Capture());
  t.SendKeys("Up");
  EXPECT_TRUE(t.WaitFor("C:\\>type README.TXT", 2000)) << Joined(t.Capture());
  EXPECT_EQ(ReadHostFile(t.home() / "state/kova/history"), "type README.TXT \n");
  t.SendKeys("Escape");
  t.SendLiteral("ty");
  t.SendKeys("F8");  // the line that begins so
  for (int i = 0; i < 100 && PromptRow(t) != "C:\\>type README.TXT"; ++i) usleep(20000);
  EXPECT_EQ(PromptRow(t), "C:\\>type README.TXT") << Joined(t.Capture());
  // Ctrl+C drops the line; the shell goes on until EXIT.
  t.SendKeys("C-c");
  t.SendLiteral("exit");
  t.SendKeys("Enter");
  for (int i = 0; i < 250 && !t.PaneDead(); ++i) usleep(20000);
  ASSERT_TRUE(t.PaneDead());
  EXPECT_EQ(t.ExitStatus(), 0);
}

// A bracketed paste reaches the editor through the terminal back end's paste queue: its Tab
// is text there, and a Tab typed after it still completes.
TEST(TerminalLineEdit, ABracketedPastesTabIsText) {
  TmuxSession t(80, 25, {"Extensions=TRUE"});
  t.driveC().Write("readme.txt", "hello\n");
  ASSERT_TRUE(t.WaitFor("C:\\>")) << Joined(t.Capture());
  t.Paste("type rea\tx");
  for (int i = 0; i < 100 && PromptRow(t) != "C:\\>type rea x"; ++i) usleep(20000);
  EXPECT_EQ(PromptRow(t), "C:\\>type rea x") << Joined(t.Capture());
  t.SendKeys("BSpace");
  t.SendKeys("BSpace");
  t.SendKeys("Tab");
  for (int i = 0; i < 100 && PromptRow(t) != "C:\\>type README.TXT"; ++i) usleep(20000);
  EXPECT_EQ(PromptRow(t), "C:\\>type README.TXT") << Joined(t.Capture());
}

}  // namespace
}  // namespace kova::test
