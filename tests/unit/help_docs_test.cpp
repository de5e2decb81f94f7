// The shipped help file and man page: every topic the help index names is there, and the
// extended line editor's keys, scrolling and history file are written down in both.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kova::test {
namespace {

std::string Resource(const std::string& name) {
  std::ifstream in(std::string(KOVA_SOURCE_DIR) + "/resources/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The text of a help topic: from its underlined heading to the next heading.
std::string HelpTopic(const std::vector<std::string>& lines, const std::string& title) {
  std::string out;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != title || lines[i + 1].find_first_not_of('-') != std::string::npos) continue;
    for (size_t j = i + 2; j < lines.size(); ++j) {
      bool heading = j + 1 < lines.size() && !lines[j + 1].empty() &&
                     lines[j + 1].find_first_not_of('-') == std::string::npos;
      if (heading) break;
      out += lines[j] + "\n";
    }
    return out;
  }
  return {};
}

TEST(HelpDocs, EveryTopicTheIndexNamesIsThere) {
  std::vector<std::string> lines = Lines(Resource("kova.hlp"));
  std::set<std::string> named;
  // The index's entries ("    what it is ..... TOPIC"), up to the first topic.
  for (size_t i = 0; i + 1 < lines.size() && lines[i + 1].rfind("---", 0) != 0; ++i) {
    size_t dots = lines[i].rfind("... ");
    if (dots != std::string::npos) named.insert(lines[i].substr(dots + 4));
  }
  EXPECT_TRUE(named.count("EXTENDED LINE EDITOR"));
  for (const std::string& topic : named) {
    EXPECT_FALSE(HelpTopic(lines, topic).empty()) << topic;
  }
}

TEST(HelpDocs, TheExtendedEditorIsDescribed) {
  std::string topic = HelpTopic(Lines(Resource("kova.hlp")), "EXTENDED LINE EDITOR");
  std::string man = Resource("kova.1");
  size_t from = man.find(".SH THE EXTENDED LINE EDITOR");
  ASSERT_NE(from, std::string::npos);
  man = man.substr(from, man.find(".SH ", from + 1) - from);
  for (const char* word : {"Ctrl+Left", "Home", "Delete", "Backspace", "Insert", "Esc", "Up", "F3",
                           "F7", "F8", "Ctrl+R", "Tab", "lists them", "Ctrl+C", "kova/history",
                           "0600", "1,000", "begins with a"}) {
    EXPECT_NE(topic.find(word), std::string::npos) << "help: " << word;
    EXPECT_NE(man.find(word), std::string::npos) << "man: " << word;
  }
  // How the view scrolls while the editor takes the arrow keys.
  for (const char* word : {"Shift", "Page Up", "wheel", "scroll bars"}) {
    EXPECT_NE(topic.find(word), std::string::npos) << "help: " << word;
  }
}

}  // namespace
}  // namespace kova::test
