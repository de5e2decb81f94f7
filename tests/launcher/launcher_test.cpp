// Starting programs and documents from the command line: the command text the launcher
// builds (.exe, WIN.INI associations, arguments as typed, the length limit), the outcome
// line for each loader result, and HELP. Small scripts on the temporary drive record what
// they were started with.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/charset.h"
#include "support/shell_session.h"

namespace kova::test {
namespace {

constexpr const char* WinIni =
    "[Extensions]\n"
    "txt=notepad ^.txt\n"
    "doc=notepad ^.doc ^.bak\n"
    "mny=notepad ^.a ^.b ^.c ^.d ^.e ^.f ^.g ^.h\n";

constexpr const char* Success = "WinExec successful, Return Code = ";

const char* const Outcomes[] = {
    "Not enough memory to run",
    "Bad command or file name",
    "Invalid drive specification",
    "Invalid .EXE file",
    "WinExec unsuccessful, Return Code = ",
    Success,
};

bool IsOutcomeLine(const std::string& row) {
  for (const char* o : Outcomes) {
    if (row.rfind(o, 0) == 0) return true;
  }
  return false;
}

bool IsSuccessLine(const std::string& row) {
  if (row.rfind(Success, 0) != 0) return false;
  std::string number = row.substr(std::string(Success).size());
  return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos &&
         std::stoll(number) > 32;
}

void SetMode(const std::string& path, mode_t mode) {
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// A drive C with recording programs and the odd files the failure cases need, and a
// place outside it where the recordings go.
struct LaunchFixture {
  TempDir c;
  TempDir records;

  LaunchFixture() {
    Recorder("notepad");
    Recorder("toolongn");
    Recorder("cd/dos");
    Recorder("caf\xc3\xa9");   // café, in the host's UTF-8
    Recorder("\xef\xbf\xbd");  // U+FFFD, which no typed byte stands for
    c.Write("docs/readme.txt", "hello\n");
    c.MakeDir("tools");
    c.Write("noexec", "#!/bin/sh\nexit 0\n");
    c.Write("garbage", std::string("\x01\x02\x03 this is no program\n"));
    SetMode(c / "garbage", 0755);
  }

  // A script at where/rel that writes its working directory and its arguments, one per
  // line in brackets, to records/<its own name>, whole or not at all.
  void Recorder(const std::string& rel, const TempDir* where = nullptr) const {
    const TempDir& dir = where ? *where : c;
    std::string out = records / rel.substr(rel.rfind('/') + 1);
    dir.Write(rel, "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > '" +
                       out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
    SetMode(dir / rel, 0755);
  }

  // A session with drive C here and, when asked, the test's WIN.INI.
  SessionOptions Options(bool withWinIni = true) const {
    SessionOptions o;
    o.drives = {{'C', c.path()}};
    if (withWinIni) o.winIni = WinIni;
    return o;
  }

  // What a recorder wrote, once it has written it; empty when it never ran.
  std::string Recording(const std::string& name) const {
    for (int i = 0; i < 500 && !records.Exists(name); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return records.Read(name);
  }
};

// The rows a command wrote: those after the row of its prompt and line up to the next
// prompt. (The echoed command may end like the typed line, so the prompt is matched too.)
std::vector<std::string> Written(ShellSession& sh, const std::string& typed) {
  std::vector<std::string> rows = sh.Screen();
  std::istringstream cursor(sh.Ask("cursor"));
  int col = 0, row = 0;
  cursor >> col >> row;
  std::vector<std::string> out;
  for (int i = row - 1; i >= 0; --i) {
    if (rows[i] == typed) {
      out.assign(rows.begin() + i + 1, rows.begin() + row);
      break;
    }
  }
  return out;
}

struct LaunchCase {
  std::string line;
  std::string echo;      // the command written before the outcome; "" for none
  std::string outcome;   // the outcome line; "" for a successful start
  std::string recorder;  // the recording program that must have run, if any
  std::string received;  // what it recorded after its directory ("{C}" is drive C)
};

std::string WithDriveC(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("{C}")) != std::string::npos;) text.replace(at, 3, dir);
  return text;
}

TEST(Launcher, CommandTextAndOutcome) {
  const LaunchCase cases[] = {
      // .exe added to a name without an extension; arguments keep their spacing.
      {"notepad", "notepad.exe", "", "notepad", ""},
      {"notepad   a.txt", "notepad.exe   a.txt", "", "notepad", "[a.txt]\n"},
      {"NOTEPAD", "NOTEPAD.exe", "", "notepad", ""},
      // Associations: the caret is directory and name, the extension the template's.
      {"readme.txt", "notepad readme.txt", "", "notepad", "[readme.txt]\n"},
      {"C:\\DOCS\\README.TXT", "notepad C:\\DOCS\\README.txt", "", "notepad",
       "[{C}/docs/readme.txt]\n"},
      {"README.TXT /P", "notepad README.txt /P", "", "notepad", "[README.txt]\n[/P]\n"},
      {"memo.doc", "notepad memo.doc memo.bak", "", "notepad", "[memo.doc]\n[memo.bak]\n"},
      // An argument in DOS form whose directory exists names a host file, new or not;
      // one whose directory does not exist, or an option, goes as typed.
      {"notepad docs\\new.txt", "notepad.exe docs\\new.txt", "", "notepad", "[docs/new.txt]\n"},
      {"notepad \\docs\\new.txt", "notepad.exe \\docs\\new.txt", "", "notepad",
       "[{C}/docs/new.txt]\n"},
      {"notepad \\DOCS\\README.TXT", "notepad.exe \\DOCS\\README.TXT", "", "notepad",
       "[{C}/docs/readme.txt]\n"},
      {"notepad DOCS\\NEW.TXT", "notepad.exe DOCS\\NEW.TXT", "", "notepad", "[docs/NEW.TXT]\n"},
      {"notepad nodir\\new.txt", "notepad.exe nodir\\new.txt", "", "notepad", "[nodir\\new.txt]\n"},
      {"notepad -a\\b", "notepad.exe -a\\b", "", "notepad", "[-a\\b]\n"},
      // No association: the line goes as typed and nothing is echoed.
      {"notepad.exe", "", "", "notepad", ""},
      {"notepad.exe  x   y", "", "", "notepad", "[x]\n[y]\n"},
      {"notepad.com", "", "Bad command or file name", "", ""},
      // DOS names: the name part is cut to 8; CD\DOS is no built-in command.
      {"toolongname", "toolongn.exe", "", "toolongn", ""},
      {"CD\\DOS", "CD\\DOS.exe", "", "dos", ""},
      {"caf\xe9", "caf\xc3\xa9.exe", "", "caf\xc3\xa9", ""},
      // A byte cp1252 leaves undefined names no program, though the screen shows it so.
      {"\x81", "\xef\xbf\xbd.exe", "Bad command or file name", "", ""},
      {"C:\\\x8d.exe", "", "Bad command or file name", "", ""},
      // Quotes group words; one left open runs to the end of the line.
      {"notepad \"a  b\" c", "notepad.exe \"a  b\" c", "", "notepad", "[a  b]\n[c]\n"},
      {"notepad \"a  b", "notepad.exe \"a  b", "", "notepad", "[a  b]\n"},
      // Failures.
      {"nosuch", "nosuch.exe", "Bad command or file name", "", ""},
      {"tools", "tools.exe", "Bad command or file name", "", ""},
      {"nodir\\prog", "nodir\\prog.exe", "Invalid drive specification", "", ""},
      {"Q:\\prog", "Q:\\prog.exe", "Invalid drive specification", "", ""},
      {"noexec", "noexec.exe", "WinExec unsuccessful, Return Code = 5", "", ""},
      {"garbage", "garbage.exe", "Invalid .EXE file", "", ""},
  };
  for (const LaunchCase& k : cases) {
    SCOPED_TRACE(k.line);
    LaunchFixture fx;
    ShellSession sh(fx.Options());
    sh.Run(k.line);
    std::vector<std::string> expected;
    if (!k.echo.empty()) expected.push_back(k.echo);
    std::vector<std::string> out = Written(sh, "C:\\>" + Cp1252ToUtf8(k.line));
    ASSERT_EQ(out.size(), expected.size() + 1) << Joined(out);
    if (!k.echo.empty()) {
      EXPECT_EQ(out[0], k.echo);
    }
    if (k.outcome.empty()) {
      EXPECT_TRUE(IsSuccessLine(out.back())) << out.back();
    } else {
      EXPECT_EQ(out.back(), k.outcome);
    }
    if (!k.recorder.empty()) {
      EXPECT_EQ(fx.Recording(k.recorder), fx.c.path() + "\n" + WithDriveC(k.received, fx.c.path()));
    }
  }
}

TEST(Launcher, TheCommandTextReplacesTheRawLineAndStopsAt255Characters) {
  LaunchFixture fx;
  ShellSession sh(fx.Options());
  // A typed line of 255 characters grows by ".exe": the end is dropped.
  std::string args(247, 'b');
  std::string line = "notepad " + args;
  for (size_t i = 0; i < line.size(); i += 50) sh.Type(line.substr(i, 50));
  sh.Run("");
  std::string words = sh.Ask("words");
  std::string command = ("notepad.exe " + args).substr(0, 255);
  EXPECT_NE(words.find("raw|" + command + "\n"), std::string::npos) << words;
  EXPECT_EQ(fx.Recording("notepad"), fx.c.path() + "\n[" + std::string(243, 'b') + "]\n");

  // Eight carets with a long directory part make far more than 255 characters.
  std::string dir = "C:\\DOCS\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\";
  sh.Run(dir + "LONGNAME.MNY");
  words = sh.Ask("words");
  size_t raw = words.find("raw|");
  ASSERT_NE(raw, std::string::npos);
  std::string text = words.substr(raw + 4, words.find('\n', raw) - raw - 4);
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text.rfind("notepad " + dir + "LONGNAME.a " + dir + "LONGNAME.b ", 0), 0u) << text;
}

TEST(Launcher, AnAssociationPastTheLimitKeepsItsLetters) {
  // Cut to the limit in characters, not in the bytes of the file's UTF-8, which could end
  // inside a letter and leave a template that is no longer read as UTF-8.
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "\xc3\xa9";
  LaunchFixture fx;
  SessionOptions o = fx.Options();
  o.winIni = "[Extensions]\nacc=notepad " + accents + "\n";
  ShellSession sh(o);
  sh.Run("x.acc");
  std::string words = sh.Ask("words");
  std::string shown = "notepad " + std::string(247, '\xe9');
  EXPECT_NE(words.find("raw|" + shown + "\n"), std::string::npos) << words;
}

TEST(Launcher, ProgramsAreFoundAlongPathAndRunInTheCurrentDirectory) {
  LaunchFixture fx;
  TempDir bin;
  fx.c.MakeDir("work");
  fx.Recorder("tool", &bin);  // outside every drive
  SessionOptions o = fx.Options(false);
  o.cwd = fx.c / "work";
  o.env = {{"PATH", bin.path() + ":/usr/bin:/bin"}};
  ShellSession sh(o);
  sh.Run("tool C:\\DOCS\\README.TXT");
  std::vector<std::string> rows = Written(sh, "C:\\WORK>tool C:\\DOCS\\README.TXT");
  ASSERT_EQ(rows.size(), 2u) << Joined(rows);
  EXPECT_EQ(rows[0], "tool.exe C:\\DOCS\\README.TXT");
  EXPECT_TRUE(IsSuccessLine(rows[1])) << rows[1];
  EXPECT_EQ(fx.Recording("tool"), fx.c / "work" + "\n[" + fx.c.path() + "/docs/readme.txt]\n");
}

// Shells one after another share what they read of PATH through the program index: the
// later ones start the same programs by the same spellings, and a place where the index
// cannot be kept changes nothing of that.
TEST(Launcher, ShellsShareTheProgramIndexAndDoWithoutOne) {
  LaunchFixture fx;
  TempDir bin, cache;
  fx.Recorder("Tool", &bin);
  fx.Recorder("TOOL", &bin);
  fx.Recorder("tool.EXE", &bin);
  fx.Recorder("helper", &bin);
  // Settled directories are the ones the index keeps.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  cache.Write("file", "");
  const std::string kept = cache / "kova/program-index";
  const std::string nowhere = cache / "file/kova/program-index";  // under a file
  const std::pair<const char*, const char*> starts[] = {
      {"TOOL", "tool.EXE"}, {"Tool", "tool.EXE"}, {"HELPER", "helper"}};
  for (const std::string& index : {kept, kept, nowhere, std::string()}) {
    SessionOptions o = fx.Options(false);
    o.env = {{"PATH", bin.path() + ":/usr/bin:/bin"}};
    o.programIndex = index;
    ShellSession sh(o);
    for (const auto& [line, ran] : starts) {
      ASSERT_EQ(unlink((fx.records / ran).c_str()), fx.records.Exists(ran) ? 0 : -1);
      sh.Run(line);
      EXPECT_EQ(fx.Recording(ran), fx.c.path() + "\n") << line << " with the index " << index;
    }
    EXPECT_TRUE(IsSuccessLine(Written(sh, std::string("C:\\>") + starts[2].first).at(1)));
  }
  struct stat st;
  EXPECT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_FALSE(cache.Exists("file/kova"));
}

TEST(Launcher, DriveQualifiedArgumentsStayInTheDriveWhicheverSeparatorIsTyped) {
  LaunchFixture fx;
  ShellSession sh(fx.Options(false));
  const std::string c = fx.c.path();
  const std::pair<const char*, std::string> cases[] = {
      {"C:../../secret.txt", c + "/secret.txt"},
      {"C:..\\..\\secret.txt", c + "/secret.txt"},
      {"C:/docs/../../../docs/readme.txt", c + "/docs/readme.txt"},
      {"c:\\docs/..\\../x", c + "/x"},
  };
  for (const auto& [arg, host] : cases) {
    ASSERT_EQ(unlink((fx.records / "notepad").c_str()), fx.records.Exists("notepad") ? 0 : -1);
    sh.Run(std::string("notepad ") + arg);
    EXPECT_EQ(fx.Recording("notepad"), c + "\n[" + host + "]\n") << arg;
  }
}

TEST(Launcher, AStartedProgramNeverSeesTheShellsOwnInputOrOutput) {
  // On the headless front end the shell's standard streams carry the test driver's
  // requests and replies; a program that read or wrote them would break the session.
  LaunchFixture fx;
  std::string out = fx.records / "noisy";
  fx.c.Write(
      "noisy",
      "#!/bin/sh\nread line\necho end\necho '|row'\necho oops >&2\nprintf '%s' \"$line\" > '" +
          out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
  SetMode(fx.c / "noisy", 0755);
  ShellSession sh(fx.Options(false));
  sh.Run("noisy");
  EXPECT_EQ(fx.Recording("noisy"), "");
  EXPECT_TRUE(fx.records.Exists("noisy"));
  sh.Run("VER");
  std::vector<std::string> rows = sh.Output("VER");
  ASSERT_EQ(rows.size(), 1u) << Joined(rows);
  EXPECT_EQ(rows[0].rfind("DOS Version", 0), 0u) << rows[0];
}

TEST(Launcher, OddWordsGiveAnOutcomeLine) {
  LaunchFixture fx;
  ShellSession sh(fx.Options());
  const std::string lines[] = {
      "....",
      ".",
      "..\\..\\..",
      "\\\\\\\\",
      "////",
      "\\.",
      "C:.txt",
      ":",
      "\"",
      "\"\"",
      "x\"",
      std::string(120, 'a'),
      std::string(60, '\\') + std::string(60, 'z') + ".txt",
      "\xe6\x97\xa5\xe6\x9c\xac",  // UTF-8 bytes typed one by one, far from cp1252 text
      "\x81\x8d\x8f\x90\x9d.txt",  // the codes cp1252 leaves undefined
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    for (size_t i = 0; i < line.size(); i += 50) sh.Type(line.substr(i, 50));
    sh.Run("");
    ASSERT_TRUE(sh.Running());
    std::vector<std::string> screen = sh.Screen();
    std::istringstream cursor(sh.Ask("cursor"));
    int col = 0, row = 0;
    cursor >> col >> row;
    ASSERT_GT(row, 0);
    EXPECT_TRUE(IsOutcomeLine(screen[row - 1])) << Joined(screen);
  }
}

TEST(Help, HelpOpensTheHelpFileAndExitClosesIt) {
  ShellSession sh;
  Picture p = sh.Run("HELP");
  EXPECT_TRUE(p.helpOpen);
  EXPECT_EQ(p.helpFile, sh.home() / "kova.hlp");
  EXPECT_TRUE(sh.Output("HELP").empty());

  p = sh.Run("EXIT NOW");
  EXPECT_FALSE(p.helpOpen);
  EXPECT_TRUE(sh.Output("EXIT NOW").empty());
  EXPECT_TRUE(sh.Running());

  p = sh.Run("help me please");
  EXPECT_TRUE(p.helpOpen);
  EXPECT_EQ(p.helpFile, sh.home() / "kova.hlp");
  sh.Type("EXIT\r");
  EXPECT_EQ(sh.Finish(), 0);
}

}  // namespace
}  // namespace kova::test
