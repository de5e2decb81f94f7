// The desktop window's parts that need no window: the XPM reader on good and bad
// drawings, and the help window's text and search (on the test's own virtual display).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdlib>

#include "desktop_session.h"
#include "support/temp_dir.h"
#include "window/gtk/help_window.h"
#include "window/gtk/icons.h"

namespace kova::test {
namespace {

TEST(Xpm, TheProgramIconsReadAndBadDrawingsGiveNothing) {
  for (const char* name : {"color", "GRAY", "Mono"}) {
    host::IconPicture pic = host::ProgramIcon(name);
    EXPECT_EQ(pic.width, 32) << name;
    EXPECT_EQ(pic.argb.size(), 32u * 32u) << name;
  }
  EXPECT_EQ(host::ProgramIcon("nothing").width, 0);
  host::IconPicture mono = host::ProgramIcon("MONO");
  for (uint32_t p : mono.argb) EXPECT_TRUE(p == 0xFF000000u || p == 0xFFFFFFFFu) << std::hex << p;

  const char* good[] = {"2 1 2 1", ". c #FF0000", "x c None", ".x"};
  host::IconPicture two = host::ReadXpm(good, 4);
  ASSERT_EQ(two.width, 2);
  EXPECT_EQ(two.argb[0], 0xFFFF0000u);
  EXPECT_EQ(two.argb[1], 0u);
  struct Bad {
    const char* what;
    std::vector<const char*> lines;
  };
  for (const Bad& b : {
           Bad{"no header", {"x"}},
           Bad{"too few rows", {"2 2 1 1", ". c #000000", ".."}},
           Bad{"a short row", {"2 1 1 1", ". c #000000", "."}},
           Bad{"an unknown pixel", {"2 1 1 1", ". c #000000", ".?"}},
           Bad{"a bad colour", {"1 1 1 1", ". c #00zz00", "."}},
           Bad{"absurd size", {"99999 1 1 1", ". c #000000", "."}},
           Bad{"a null line", {"1 1 1 1", nullptr, "."}},
       }) {
    EXPECT_EQ(host::ReadXpm(b.lines.data(), static_cast<int>(b.lines.size())).width, 0) << b.what;
  }
}

TEST(HelpText, BadBytesAndControlCharactersNeverReachTheView) {
  TempDir dir;
  const char bytes[] = "one\ttab\nbad \xff\xfe byte\x01\x7f\n\0nul";
  dir.Write("help.hlp", std::string(bytes, sizeof bytes - 1));  // the NUL inside included
  std::string text;
  ASSERT_TRUE(host::ReadHelpText(dir / "help.hlp", text));
  EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr));
  EXPECT_NE(text.find("one\ttab\n"), std::string::npos);
  EXPECT_EQ(text.find('\x01'), std::string::npos);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_NE(text.find("byte\nnul"), std::string::npos);  // the NUL takes no place
  EXPECT_FALSE(host::ReadHelpText(dir / "missing.hlp", text));
}

// The toolkit keeps its caches to the end of the process: the window is made in a child
// process of its own, which ends without the leak report.
void ShowAndSearchHelp(const std::string& file, const std::string& missing, int indexLine) {
  if (!gtk_init_check(nullptr, nullptr)) _exit(2);
  host::HelpWindow help;
  bool ok = help.Show(file, nullptr) && help.Open();
  // Opened at the index, its line whole at the top, once the window is laid out.
  for (int i = 0; i < 200 && help.TopLine() != indexLine; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10000);
  }
  if (help.TopLine() != indexLine) _exit(3);
  ok = ok && help.Find("copy");    // the index line
  ok = ok && help.Find("COPY");    // on: the next one, case ignored
  ok = ok && help.Find("copies");  // and the next
  ok = ok && help.Find("copy");    // and around to the start again
  ok = ok && help.Said().empty();
  ok = ok && !help.Find("no such words") && help.Said() == "No match for \"no such words\"";
  ok = ok && help.Find("copy") && help.Said().empty();
  ok = ok && !help.Find("");
  help.Close();
  ok = ok && !help.Open();
  ok = ok && !help.Show(missing, nullptr) && !help.Open();
  _exit(ok ? 0 : 1);
}

// HELP COPY: the window opens at the topic; a word with no topic at the index.
void ShowTopics(const std::string& file) {
  if (!gtk_init_check(nullptr, nullptr)) _exit(2);
  host::HelpWindow help;
  bool ok = help.Show(file, nullptr, "copy") && help.CursorLine() == 5;
  ok = ok && help.Show(file, nullptr, "NOSUCH") && help.CursorLine() == 2;
  ok = ok && help.Show(file, nullptr) && help.CursorLine() == 2;
  help.Close();
  _exit(ok ? 0 : 1);
}

TEST(HelpWindow, OpensAtATopic) {
  VirtualDisplay display;
  if (!display.Available()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  setenv("DISPLAY", display.Name().c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("GDK_BACKEND", "x11", 1);
  TempDir dir;
  dir.Write("kova.hlp", "TITLE\n\nINDEX\n  copy files .... COPY\n\nCOPY\n----\n  copies files\n");
  EXPECT_EXIT(ShowTopics(dir / "kova.hlp"), ::testing::ExitedWithCode(0), "");
}

TEST(HelpWindow, OpensAtTheIndexAndSearchesOnAndAround) {
  VirtualDisplay display;
  if (!display.Available()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  setenv("DISPLAY", display.Name().c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);  // as the window's own tests: no desktop's bus
  setenv("GDK_BACKEND", "x11", 1);
  TempDir dir;
  // Far more than a window of text before the index and after it.
  std::string before, after;
  for (int i = 0; i < 80; ++i) before += "line " + std::to_string(i) + "\n";
  for (int i = 0; i < 80; ++i) after += "more " + std::to_string(i) + "\n";
  dir.Write("kova.hlp", "TITLE\n" + before + "INDEX\n  copy files .... COPY\n\nCOPY\n" +
                            "  copies files\n" + after);
  EXPECT_EXIT(ShowAndSearchHelp(dir / "kova.hlp", dir / "missing.hlp", 81),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kova::test
