// The pure pieces behind the switches: words taken apart into arguments and switches, and
// the help file's topics found by command word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/switches.h"
#include "services/help_file.h"

namespace kova::commands {
namespace {

TEST(SwitchWords, TakenApartFromTheArguments) {
  struct Case {
    std::string text;
    std::vector<std::string> args;
    std::vector<std::string> switches;  // letter, '-' when off, then the value
  };
  const Case cases[] = {
      {"*.TXT /W", {"*.TXT"}, {"W"}},
      {"*.TXT/W/P", {"*.TXT"}, {"W", "P"}},
      {"/O:-D /A-H", {}, {"O-D", "A-H"}},
      {"/-Y A B", {"A", "B"}, {"Y-"}},
      {"/od", {}, {"Od"}},  // the value as typed: each command reads it its own way
      {"/", {}, {std::string(1, '\0')}},
      {"A+B  C", {"A+B", "C"}, {}},
  };
  for (const Case& k : cases) {
    SwitchedWords w;
    AddSwitchedText(k.text, w);
    EXPECT_EQ(w.args, k.args) << k.text;
    std::vector<std::string> got;
    for (const Switch& s : w.switches) {
      got.push_back(std::string(1, s.letter) + (s.off ? "-" : "") + s.value);
    }
    EXPECT_EQ(got, k.switches) << k.text;
  }
  SwitchedWords w;
  AddSwitchedText("/B /-B /W", w);
  EXPECT_FALSE(w.On('B'));  // the last of a letter counts
  EXPECT_TRUE(w.On('W'));
  EXPECT_EQ(w.Last('W')->typed, "/W");
}

TEST(HelpTopics, FoundByAnyOfTheirNames) {
  const std::string text =
      "INDEX\n\nDEL / ERASE\n-----------\n\n  DEL pattern\n\n\nCD / CHDIR\n----------\nCD text\n"
      "\n\nDIR\n---\nDIR text\n  -- not a heading\n";
  const std::vector<std::string_view> lines = host::HelpLines(text);
  auto topic = [&](std::string_view word) {
    std::vector<std::string> out;
    for (std::string_view l : host::HelpTopicLines(lines, word)) out.emplace_back(l);
    return out;
  };
  EXPECT_EQ(topic("erase"),
            (std::vector<std::string>{"DEL / ERASE", "-----------", "", "  DEL pattern"}));
  EXPECT_EQ(topic("CD.."), (std::vector<std::string>{"CD / CHDIR", "----------", "CD text"}));
  EXPECT_EQ(topic("dir"),
            (std::vector<std::string>{"DIR", "---", "DIR text", "  -- not a heading"}));
  EXPECT_TRUE(topic("INDEX").empty());  // not underlined
  EXPECT_TRUE(topic("").empty());
  EXPECT_EQ(host::FindHelpTopic(lines, "CHDIR\\"), 8u);
}

}  // namespace
}  // namespace kova::commands
