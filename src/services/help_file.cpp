// Reading the help file in large blocks, up to its limit, and finding its topics.
#include "services/help_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kova::host {
namespace {

// Loads the help text, cuts it into lines and looks topics up by their headings. HelpLines copies
// no text: its views, and those HelpTopicLines picks from them, hold only while the caller's text
// stays alive and unchanged. A topic is found as a line index, which HelpTopicLines then widens to
// the range up to the next heading.
bool SameLetters(std::string_view a, std::string_view b) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// The last line is never a heading, as nothing follows to underline it. Empty lines are refused
// first: two in a row have equal length and no character but dashes, so they would pass.
bool IsHeading(const std::vector<std::string_view>& lines, size_t i) {
  if (i + 1 >= lines.size() || lines[i].empty()) return false;
  const std::string_view under = lines[i + 1];
  return under.size() == lines[i].size() && under.find_first_not_of('-') == std::string_view::npos;
}

// For "CD / CHDIR" the first cut is 2, so CD is compared; dropping 2 + 3 characters leaves CHDIR,
// which has no cut and is compared whole.
bool HeadingNames(std::string_view heading, std::string_view word) {
  for (;;) {
    const size_t cut = heading.find(" / ");
    if (SameLetters(heading.substr(0, cut), word)) return true;
    if (cut == std::string_view::npos) return false;
    heading.remove_prefix(cut + 3);
  }
}

size_t FindExactTopic(const std::vector<std::string_view>& lines, std::string_view word) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (IsHeading(lines, i) && HeadingNames(lines[i], word)) return i;
  }
  return NoHelpTopic;
}

}  // namespace

bool ReadHelpFile(const std::string& hostFile, std::string& bytes) {
  // Opened without waiting and checked to be a regular file: a FIFO or device under the
  // help file's name would otherwise hold the viewer (and the shell) for good.
  int fd = open(hostFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return false;
  }
  char buf[65536];
  bool ok = true;
  while (bytes.size() < HelpFileMostBytes) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    // The last block is trimmed, so bytes never grows past the limit here; whatever it held on
    // entry counts too.
    bytes.append(buf, std::min(static_cast<size_t>(n), HelpFileMostBytes - bytes.size()));
  }
  close(fd);
  return ok;
}

std::vector<std::string_view> HelpLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Text without a final line break still gives its last line, while a final break adds no empty
    // one.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

size_t FindHelpTopic(const std::vector<std::string_view>& lines, std::string_view word) {
  if (word.empty()) return NoHelpTopic;
  // The word as typed goes first, so a heading that itself reads CD.. wins over CD.
  size_t at = FindExactTopic(lines, word);
  if (at != NoHelpTopic) return at;
  const size_t keep = word.find_last_not_of("\\.");
  // A word of nothing but dots and backslashes has no name left, and one without any at its end
  // was already searched. For CD.. keep is 1, and the first 2 characters are tried.
  if (keep == std::string_view::npos || keep + 1 == word.size()) return NoHelpTopic;
  return FindExactTopic(lines, word.substr(0, keep + 1));
}

std::vector<std::string_view> HelpTopicLines(const std::vector<std::string_view>& lines,
                                             std::string_view word) {
  const size_t first = FindHelpTopic(lines, word);
  if (first == NoHelpTopic) return {};
  // Skips the heading and its underline, which IsHeading has shown to exist, so end starts within
  // lines or just past them.
  size_t end = first + 2;
  while (end < lines.size() && !IsHeading(lines, end)) ++end;
  while (end > first + 2 && lines[end - 1].find_first_not_of(' ') == std::string_view::npos) --end;
  return {lines.begin() + static_cast<std::ptrdiff_t>(first),
          lines.begin() + static_cast<std::ptrdiff_t>(end)};
}

}  // namespace kova::host
