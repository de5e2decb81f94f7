// The settings-file service: reading (case, comments, blanks, duplicates, damaged and binary
// files), the string and number readers, key lists, and atomic writes.
#include "services/profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/ascii.h"
#include "support/temp_dir.h"

namespace kova::host {
namespace {

using test::HostExists;
using test::ReadHostFile;
using test::TempDir;

// A literal with its NULs kept.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the NUL that ends the literal, so N - 1 drops just that one: "x\0y" has N = 4 and
  // gives three bytes. Building the string from a plain pointer would stop at the first NUL.
  return std::string(literal, N - 1);
}

// In expected, nullopt means that the key is not found, while "" means a key that is there with an
// empty value.
struct LookupCase {
  const char* what;
  std::string content;
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

// One text holds most of the odd lines, so each lookup also has to get past the others. "[Broken"
// lacks its bracket yet still ends [Last]: Leak must not be taken for a key of the section before
// it.
const std::string Sample =
    "; a comment line\n"
    "[KOVA]\n"
    "Prompt =  $p$g  \n"
    "  autotracking=false\n"
    "TextColor=1 2 3\n"
    "TEXTCOLOR=9 9 9\n"
    "a line without an equals sign\n"
    "=no name\n"
    " ; Hidden=1\n"
    "Empty=\n"
    "Inner=a = b ; not a comment\n"
    "[kova]\n"
    "WindowTitle=second copy of the section\n"
    "[ Spaced Name ]trailing text\n"
    "k=spaced\n"
    "[Last]\n"
    "A=1\n"
    "[Broken\n"
    "Leak=1\n";

TEST(ProfileRead, LookupTable) {
  const LookupCase cases[] = {
      {"blanks trimmed", Sample, "KOVA", "Prompt", "$p$g"},
      {"case of section and key", Sample, "kOvA", "AUTOTRACKING", "false"},
      {"first duplicate key wins", Sample, "KOVA", "textcolor", "1 2 3"},
      {"later duplicate section unread", Sample, "KOVA", "WindowTitle", std::nullopt},
      {"garbage line skipped", Sample, "KOVA", "a line without an equals sign", std::nullopt},
      {"comment is no key", Sample, "KOVA", "; Hidden", std::nullopt},
      {"empty value", Sample, "KOVA", "Empty", ""},
      {"value kept raw", Sample, "KOVA", "Inner", "a = b ; not a comment"},
      {"blanks in header", Sample, " spaced name ", "K", "spaced"},
      {"missing key", Sample, "KOVA", "Nothing", std::nullopt},
      {"missing section", Sample, "Nowhere", "Prompt", std::nullopt},
      {"key before a damaged header", Sample, "Last", "A", "1"},
      {"damaged header keeps keys out", Sample, "Last", "Leak", std::nullopt},
      {"key before any section", "Orphan=1\n[S]\n", "", "Orphan", std::nullopt},
      {"CR LF line ends", "[W]\r\nK=v\r\n", "W", "K", "v"},
      {"no final line break", "[W]\nK=v", "W", "K", "v"},
      {"line with a NUL unreadable", Bytes("[N]\nBad=x\0y\nGood=1\n"), "N", "Bad", std::nullopt},
      {"line after a NUL readable", Bytes("[N]\nBad=x\0y\nGood=1\n"), "N", "Good", "1"},
      {"binary bytes", "\xff\xfe\x01[B]\n\x01\x02=\x03\n[C]\nK=\x80\x81\n", "C", "K", "\x80\x81"},
      {"only ASCII letters fold", "[S]\n\xe9t\xe9=1\n", "S", "\xc9t\xc9", std::nullopt},
      {"long line", "[L]\nK=" + std::string(200000, 'x') + "\n", "L", "K",
       std::string(200000, 'x')},
      {"empty file", "", "S", "K", std::nullopt},
  };
  TempDir dir;
  for (const LookupCase& c : cases) {
    // Every case rewrites the same path, so a lookup answered from the content of the case before
    // would fail here.
    std::string file = dir.Write("case.ini", c.content);
    EXPECT_EQ(GetProfileValue(file, c.section, c.key), c.expected) << c.what;
  }
}

TEST(ProfileRead, EnclosingQuotesAreDroppedAndQuotingRoundTrips) {
  struct Case {
    std::string stored, read;
  };
  // Quotes go only as a matching pair around the whole value: a lone quote, a mixed pair and
  // quotes inside the text all stay.
  const Case cases[] = {
      {"\"  spaced  \"", "  spaced  "}, {"'single'", "single"},     {"\"", "\""},
      {"\"mixed'", "\"mixed'"},         {"a \"b\" c", "a \"b\" c"}, {"\"\"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnquotedProfileValue(c.stored), c.read) << c.stored;
  // Read back as a read does: blanks trimmed, then the quotes dropped.
  for (const char* value :
       {"  lead", "trail ", "\"q\"", "'q'", "plain", "", "a \"b\" c", "\fform feed", "tab\v"}) {
    // Quoting has two things to protect: blanks at the ends, which the trim would take, and quotes
    // that belong to the value, which the unquoting would drop. Form feed and vertical tab are
    // tried at the ends as well.
    EXPECT_EQ(UnquotedProfileValue(TrimBlanks(QuotedProfileValue(value))), value) << value;
  }
  // A value with nothing to protect is stored as it is, without quotes.
  EXPECT_EQ(QuotedProfileValue("plain"), "plain");
}

// Each reader has its own answer for a file it cannot use: nullopt, the caller's default, or an
// empty list.
TEST(ProfileRead, WhatIsNoSettingsFileGivesNothing) {
  TempDir dir;
  dir.MakeDir("subdir");
  std::string fifo = dir / "fifo.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // A FIFO with no writer would block a plain open or read forever.
  for (const std::string& file : {dir / "missing.ini", dir / "subdir", fifo}) {
    EXPECT_EQ(GetProfileValue(file, "S", "K"), std::nullopt) << file;
    EXPECT_EQ(GetPrivateProfileString("S", "K", "default", 256, file), "default") << file;
    EXPECT_EQ(GetPrivateProfileInt("S", "K", 77, file), 77) << file;
    EXPECT_EQ(GetProfileKeyNames(file, "S", 255), "") << file;
  }
}

TEST(ProfileRead, HugeFileReadUpToLimitAndNeverRewritten) {
  TempDir dir;
  std::string file = dir.Write("huge.ini", "[S]\nA=1\n");
  // Growing the file this way fills it with NULs up to 17 MiB, 17825792 bytes, after the two good
  // lines.
  ASSERT_EQ(truncate(file.c_str(), 17 << 20), 0);
  // Appending puts B past those NULs. The line break written first gives B a line of its own, so
  // only the read limit can hide it.
  int fd = open(file.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "\nB=2\n", 5), 5);
  close(fd);
  EXPECT_EQ(GetProfileValue(file, "S", "A"), "1");
  EXPECT_EQ(GetProfileValue(file, "S", "B"), std::nullopt);
  // Writing back only what was read would lose the rest of the file.
  EXPECT_FALSE(WritePrivateProfileString("S", "A", "2", file));
  // The refused write must leave all 17825797 bytes: the 17 MiB and the five appended.
  EXPECT_EQ(std::filesystem::file_size(file), (17u << 20) + 5);
}

TEST(ProfileRead, StringIsCutToBufferSize) {
  TempDir dir;
  std::string file = dir.Write("s.ini", "[S]\nK=abcdef\n");
  // The size counts a closing NUL as a C buffer would, so 4 leaves room for three characters. The
  // default is cut in the same way, and a size of 0 gives an empty string even though the key
  // exists.
  EXPECT_EQ(GetPrivateProfileString("S", "K", "", 4, file), "abc");
  EXPECT_EQ(GetPrivateProfileString("S", "K", "", 256, file), "abcdef");
  EXPECT_EQ(GetPrivateProfileString("S", "Missing", "default", 4, file), "def");
  EXPECT_EQ(GetPrivateProfileString("S", "K", "x", 0, file), "");
}

TEST(ProfileRead, IntTable) {
  struct Case {
    const char* value;
    int expected;
  };
  // A key that is there never gives the default 99: text without leading digits, an empty value
  // and a negative number all read as 0. 4294967301 is 2^32 + 5, hence 5.
  const Case cases[] = {
      {"261", 261}, {"  42abc", 42}, {"abc", 0},        {"", 0},
      {"-5", 0},    {"007", 7},      {"4294967301", 5},  // the low 32 bits
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string file = dir.Write("i.ini", std::string("[S]\nK=") + c.value + "\n");
    EXPECT_EQ(GetPrivateProfileInt("S", "K", 99, file), c.expected) << c.value;
  }
  // Only now is the key missing, and the default comes back.
  std::string file = dir.Write("i.ini", "[S]\n");
  EXPECT_EQ(GetPrivateProfileInt("S", "K", 99, file), 99);
}

TEST(ProfileRead, KeyNamesCutAtByteLimit) {
  struct Case {
    size_t maxBytes;
    std::string expected;
  };
  // Each name is followed by a NUL, so the whole list takes 6 + 5 + 6 + 6 = 23 bytes. A smaller
  // limit still ends in a NUL: at 22 the last name loses a letter, "Gamm" and its NUL, and at 8
  // there is room for "Alpha", its NUL, "B" and a NUL.
  const Case cases[] = {
      {255, Bytes("Alpha\0Beta\0Alpha\0Gamma\0")},
      {23, Bytes("Alpha\0Beta\0Alpha\0Gamma\0")},
      {22, Bytes("Alpha\0Beta\0Alpha\0Gamm\0")},
      {8, Bytes("Alpha\0B\0")},
      {6, Bytes("Alpha\0")},
      {3, Bytes("Al\0")},
      {0, ""},
  };
  TempDir dir;
  std::string file =
      dir.Write("k.ini", "[Other]\nX=1\n[S]\nAlpha=1\n;Note=1\nBeta = 2\nAlpha=3\nGamma=\n");
  for (const Case& c : cases) {
    EXPECT_EQ(GetProfileKeyNames(file, "s", c.maxBytes), c.expected) << c.maxBytes;
  }
  EXPECT_EQ(GetProfileKeyNames(file, "Missing", 255), "");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The section comes back in file order with both Alpha entries, though a lookup by key would see
  // just the first; the comment line is left out.
  EXPECT_EQ(GetProfileSection(file, "S"),
            (Pairs{{"Alpha", "1"}, {"Beta", "2"}, {"Alpha", "3"}, {"Gamma", ""}}));
}

// Both before and after are the whole file byte for byte, so a change to any line other than the
// one written fails the case.
struct WriteCase {
  const char* what;
  std::string before;
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

TEST(ProfileWrite, OtherLinesKeptExactly) {
  // A replaced value leaves the spacing around it alone. A new key goes right after the last key
  // of its section, ahead of trailing comments and blank lines, and a new section gets one blank
  // line before it unless there is one already. Added lines take the file's own line ends.
  const WriteCase cases[] = {
      {"value replaced in place", "; top\n[KOVA]\n  Prompt = old  \nX=1\n", "kova", "PROMPT",
       "$n$g", "; top\n[KOVA]\n  Prompt = $n$g  \nX=1\n"},
      {"first duplicate replaced", "[S]\nK=1\nK=2\n", "S", "K", "3", "[S]\nK=3\nK=2\n"},
      {"new key after the section's last key", "[A]\nX=1\n; note\n\n[B]\nY=2\n", "A", "Z", "3",
       "[A]\nX=1\nZ=3\n; note\n\n[B]\nY=2\n"},
      {"new key in an empty section", "[A]\n[B]\n", "A", "Z", "3", "[A]\nZ=3\n[B]\n"},
      {"new key at a file end without line break", "[A]\nX=1", "A", "Z", "3", "[A]\nX=1\nZ=3\n"},
      {"new section at the end", "[A]\nX=1\n", "B", "Y", "2", "[A]\nX=1\n\n[B]\nY=2\n"},
      {"new section after a blank line", "[A]\nX=1\n\n", "B", "Y", "2", "[A]\nX=1\n\n[B]\nY=2\n"},
      {"new section, no final line break", "[A]\nX=1", "B", "Y", "2", "[A]\nX=1\n\n[B]\nY=2\n"},
      {"CR LF kept for added lines", "[A]\r\nX=1\r\n", "B", "Y", "2",
       "[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n"},
      {"later duplicate section untouched", "[S]\nA=1\n[s]\nK=old\n", "S", "K", "new",
       "[S]\nA=1\nK=new\n[s]\nK=old\n"},
      {"binary lines kept", Bytes("\x01\xff\0junk\n[S]\nK=1\n"), "S", "K", "2",
       Bytes("\x01\xff\0junk\n[S]\nK=2\n")},
      {"empty value", "[S]\nK=1\n", "S", "K", "", "[S]\nK=\n"},
      {"empty value before a CR LF", "[S]\r\nK=\r\nL=  \r\n", "S", "K", "v",
       "[S]\r\nK=v\r\nL=  \r\n"},
      {"blank value before a CR LF", "[S]\r\nL= \t\r\n", "S", "L", "v", "[S]\r\nL= \tv\r\n"},
  };
  TempDir dir;
  for (const WriteCase& c : cases) {
    std::string file = dir.Write("w.ini", c.before);
    EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, file)) << c.what;
    EXPECT_EQ(ReadHostFile(file), c.after) << c.what;
    // Reading back drops the blanks that the write kept: "L= \tv" must give "v".
    EXPECT_EQ(GetProfileValue(file, c.section, c.key), c.value) << c.what;
  }
  // Nothing but the file itself is left in the directory.
  size_t entries = 0;
  // All cases wrote to the one name, so a count above 1 would mean that a save left its temporary
  // behind.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST(ProfileWrite, NewFileCreated) {
  TempDir dir;
  std::string file = dir / "new.ini";
  EXPECT_TRUE(WritePrivateProfileString("KOVA", "Prompt", "$p$g", file));
  // In a new file the section starts at the first byte, with no blank line before it, and lines
  // end in LF.
  EXPECT_EQ(ReadHostFile(file), "[KOVA]\nPrompt=$p$g\n");
  // Missing directories are not made on the way.
  EXPECT_FALSE(WritePrivateProfileString("KOVA", "Prompt", "x", dir / "no/such/dir/new.ini"));
}

TEST(ProfileWrite, ModeKeptAndLinkFollowed) {
  TempDir dir;
  std::string file = dir.Write("real.ini", "[S]\nK=1\n", 0640);
  std::string link = dir / "link.ini";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  // Replacing the path as given would put a plain file where the link was. So lstat checks that
  // the link is still a link, and stat that its target kept its mode.
  EXPECT_TRUE(WritePrivateProfileString("S", "K", "2", link));
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadHostFile(file), "[S]\nK=2\n");
}

TEST(ProfileWrite, RefusedWritesChangeNothing) {
  TempDir dir;
  const std::string before = "[S]\nK=1\n";
  // The directory is writable and a rename over the file would succeed, so the refusal must come
  // from the file's mode.
  std::string readOnly = dir.Write("ro.ini", before, 0444);
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "2", readOnly));
  EXPECT_EQ(ReadHostFile(readOnly), before);

  dir.Write("locked/in.ini", before);
  // Without write permission on the directory no entry can be made in it, neither a temporary to
  // replace in.ini nor the new file.
  chmod((dir / "locked").c_str(), 0555);
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "2", dir / "locked/in.ini"));
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "2", dir / "locked/new.ini"));
  EXPECT_EQ(ReadHostFile(dir / "locked/in.ini"), before);
  EXPECT_FALSE(HostExists(dir / "locked/new.ini"));

  // Parts that would split the line or could not be read back as written.
  struct Bad {
    const char* section;
    const char* key;
    std::string value;
  };
  // Written out, key "A=B" would read back as key A with the value "B=v", ";K" as a comment and
  // "[K" as the start of a header, while "S]" would close its header early.
  const Bad bad[] = {
      {"S", "K", "two\nlines"}, {"S", "K", "cr\rhere"}, {"S", "K", Bytes("a\0b")}, {"S", "", "v"},
      {"", "K", "v"},           {"S]", "K", "v"},       {"S", "A=B", "v"},         {"S", ";K", "v"},
      {"S", "[K", "v"},         {"S\n", "K", "v"},
  };
  std::string file = dir.Write("ok.ini", before);
  for (const Bad& b : bad) {
    EXPECT_FALSE(WritePrivateProfileString(b.section, b.key, b.value, file)) << b.key;
  }
  // One check after the loop is enough: no bad case may have touched the file, as none of them
  // writes the old content back.
  EXPECT_EQ(ReadHostFile(file), before);
  // A directory under the name is refused too.
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", dir.MakeDir("adir")));
}

TEST(FindFileIgnoringCase, Table) {
  TempDir dir;
  dir.Write("ReadMe.TXT", "");
  dir.Write("abc", "");
  // The twins need a host file system that tells case apart; otherwise this would write the same
  // file again.
  dir.Write("ABC", "");
  struct Case {
    const char* name;
    std::optional<std::string> found;
  };
  // "Abc" matches both twins, and "ABC" wins because 'A' (0x41) sorts before 'a' (0x61). The name
  // ".." gives nothing although the directory has such an entry.
  const Case cases[] = {
      {"readme.txt", dir / "ReadMe.TXT"},
      {"README.TXT", dir / "ReadMe.TXT"},
      {"abc", dir / "abc"},  // the exact name first
      {"ABC", dir / "ABC"},
      {"Abc", dir / "ABC"},  // of twins, the first bytewise
      {"missing", std::nullopt},
      {"..", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindFileIgnoringCase(dir.path(), c.name), c.found) << c.name;
  // A directory that does not exist gives the same answer as a name that is not found.
  EXPECT_EQ(FindFileIgnoringCase(dir / "nodir", "abc"), std::nullopt);
}

}  // namespace
}  // namespace kova::host
