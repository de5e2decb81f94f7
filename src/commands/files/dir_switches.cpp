// DIR's switches. The listing goes one directory at a time (with /S each subdirectory
// after its parent, in the order found); entries stream to the output as found unless
// /O asks for them sorted, so a large directory costs no more than the plain listing.
#include "commands/files/dir_switches.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/charset.h"
#include "commands/files/dir_lines.h"
#include "commands/files/file_helpers.h"
#include "commands/files/files_common.h"
#include "commands/files/pause_abort.h"
#include "commands/switches.h"
#include "shell/shell.h"

namespace kova::commands {
namespace {

constexpr const char* DirLetters = "WPSBOAL";
constexpr const char* PauseMessage = "Press any key to continue . . .";
constexpr int WideColumn = 16;
constexpr int WidePerRow = 5;

struct DirOptions {
  bool wide = false, page = false, subdirs = false, bare = false, lower = false;
  std::string order;  // sort keys, each letter of NSEDG, a '-' before one reverses it
  std::string attr;   // wanted bits, a '-' before one wants it clear; empty: every entry
};

// A subdirectory to list after its parent: the DOS name it is searched by, and the name
// its parent's listing showed for it, which its own lines are headed by.
struct Below {
  std::string dos;
  std::string shown;
};

// One entry as found, kept when the listing is sorted.
struct Found {
  uint8_t Attr;
  dos::PackedDateTime Time;
  uint64_t Size;
  std::string Name;
  std::string host;  // the host's own name, empty for "." and ".."
};

uint8_t AttrBit(char letter) {
  switch (letter) {
    case 'D':
      return dos::AttrDirectory;
    case 'H':
      return dos::AttrHidden;
    case 'S':
      return dos::AttrSystem;
    case 'R':
      return dos::AttrReadOnly;
    case 'A':
      return dos::AttrArchive;
    default:
      return 0;
  }
}

// The letters of a switch's value, each of `letters`, a '-' allowed before each.
bool ValidLetters(const std::string& value, std::string_view letters) {
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '-' && i + 1 < value.size() && value[i + 1] != '-') continue;
    if (letters.find(UpperAscii(value[i])) == std::string_view::npos) return false;
  }
  return true;
}

std::string Upper(std::string text) {
  for (char& c : text) c = UpperAscii(c);
  return text;
}

bool Wanted(const DirOptions& o, uint8_t attr) {
  bool clear = false;
  for (char c : o.attr) {
    if (c == '-') {
      clear = true;
      continue;
    }
    const bool set = (attr & AttrBit(c)) != 0;
    if (set == clear) return false;
    clear = false;
  }
  return true;
}

std::string_view ExtOf(std::string_view name) {
  const size_t dot = name.find('.');
  return dot == std::string_view::npos || name[0] == '.' ? std::string_view() : name.substr(dot);
}

// Negative, zero or positive as a sorts before, with or after b for the keys.
int Compare(const std::string& keys, const Found& a, const Found& b) {
  bool reverse = false;
  for (char k : keys) {
    if (k == '-') {
      reverse = true;
      continue;
    }
    int c = 0;
    switch (k) {
      case 'N':
        c = a.Name.compare(b.Name);
        break;
      case 'E':
        c = ExtOf(a.Name).compare(ExtOf(b.Name));
        break;
      case 'S':
        c = a.Size < b.Size ? -1 : a.Size > b.Size ? 1 : 0;
        break;
      case 'D':
        c = a.Time < b.Time ? -1 : a.Time > b.Time ? 1 : 0;
        break;
      case 'G': {
        const bool da = (a.Attr & dos::AttrDirectory) != 0, db = (b.Attr & dos::AttrDirectory) != 0;
        c = da == db ? 0 : da ? -1 : 1;
        break;
      }
      default:
        break;
    }
    if (c != 0) return reverse ? -c : c;
    reverse = false;
  }
  return 0;
}

// The whole listing: its options and what it has written so far.
class DirListing {
 public:
  DirListing(shell::Shell& sh, DirOptions options) : sh_(sh), o_(std::move(options)) {
    const int rows = sh.window.Screen().VisibleRows();
    pageRows_ = rows > 2 ? rows - 1 : 24;
  }

  int Run(const std::string& pattern);

 private:
  // Lists one directory, searched as `dir` and shown as `shownDir`; false when the user
  // stopped the listing.
  bool ListDirectory(const std::string& dir, const std::string& shownDir, const std::string& name,
                     bool first);
  void Show(const Found& f, const std::string& shownDir);
  std::string ShownName(const std::string& name, const std::string& host) const;
  void Line(const std::string& text);  // one line, the page pause after a full page
  void FlushWide();
  bool Stopped() { return sh_.stopped || StopRequested(sh_); }

  shell::Shell& sh_;
  DirOptions o_;
  int pageRows_;
  int rowsOnPage_ = 0;
  std::string wideRow_;
  int wideCount_ = 0;
  int64_t dirCount_ = 0, dirBytes_ = 0;      // the directory being listed
  int64_t totalCount_ = 0, totalBytes_ = 0;  // all of them
  bool unreadable_ = false;                  // a directory could not be read
  std::vector<Below> subdirs_;               // of the directory being listed
  std::string line_;
};

void DirListing::Line(const std::string& text) {
  auto& out = sh_.Out();
  out.Write(text).EndLine();
  if (!o_.page || ++rowsOnPage_ < pageRows_) return;
  rowsOnPage_ = 0;
  out.Flush();
  textwindow::ConsoleOutput& screen = sh_.console.WindowOut();
  screen.Write(PauseMessage).Flush();
  // Ctrl+C here stops the listing; without a filter (one that takes no keys) it would end
  // the whole shell.
  sh_.console.SetEditKeys([](uint8_t, bool, bool) { return false; });
  if (sh_.console.TakeKey() == 3) sh_.stopped = true;
  sh_.console.SetEditKeys(nullptr);
  screen.EndLine();
}

void DirListing::FlushWide() {
  if (wideCount_ == 0) return;
  while (!wideRow_.empty() && wideRow_.back() == ' ') wideRow_.pop_back();
  Line(wideRow_);
  wideRow_.clear();
  wideCount_ = 0;
}

// The name an entry's line shows for it, as a path part: a bare line's name, or else the
// host's name where the line adds it and the 8.3 name where it does not.
std::string DirListing::ShownName(const std::string& name, const std::string& host) const {
  if (o_.bare) {
    std::string shown = host.empty() ? name : Utf8ToCp1252Replacing(host);
    return o_.lower ? LowerText(shown) : shown;
  }
  if (host.empty()) return name;
  std::string shown = Utf8ToCp1252Replacing(host);
  return SameIgnoringAsciiCase(UpperText(shown), name) ? name : shown;
}

void DirListing::Show(const Found& f, const std::string& shownDir) {
  const bool dots = f.Name == "." || f.Name == "..";
  std::string name = f.Name;
  if (o_.lower) name = LowerText(name);
  if (o_.bare) {
    if (dots) return;
    const std::string shown = ShownName(f.Name, f.host);
    Line(o_.subdirs ? shownDir + shown : shown);
    return;
  }
  if (o_.wide) {
    std::string cell = (f.Attr & dos::AttrDirectory) ? "[" + name + "]" : name;
    wideRow_ += cell;
    wideRow_.append(cell.size() < WideColumn ? WideColumn - cell.size() : 1, ' ');
    if (++wideCount_ == WidePerRow) FlushWide();
    return;
  }
  dos::FindRecord rec;
  rec.Attr = f.Attr;
  rec.Time = f.Time;
  rec.Size = f.Size;
  rec.Name = name;
  line_.clear();
  AppendEntryLine(line_, rec);
  // The host's name where the 8.3 name is not it, as later DOS versions showed it.
  if (!f.host.empty()) {
    const std::string host = Utf8ToCp1252Replacing(f.host);
    if (!SameIgnoringAsciiCase(UpperText(host), f.Name)) line_.append(" ").append(host);
  }
  Line(line_);
}

bool DirListing::ListDirectory(const std::string& dir, const std::string& shownDir,
                               const std::string& name, bool first) {
  dos::Dos& dos = *sh_.dos;
  const std::string pattern = dir + name;
  const bool everything = name == "*.*";
  dirCount_ = dirBytes_ = 0;
  subdirs_.clear();
  std::vector<Found> sorted;
  bool headed = false;
  auto head = [&] {
    if (headed || o_.bare) return;
    headed = true;
    if (!first || o_.subdirs) {
      sh_.Out().Flush();
      WriteDirectoryOf(sh_, shownDir + name);
      rowsOnPage_ += 2;
    }
  };
  if (first && !o_.bare && !o_.subdirs) head();  // the plain header, even for no match
  bool stopped = false;
  // A bare listing in the host's order shows names alone: no entry needs a look of its own.
  // Without /A no file's attributes are shown or asked about.
  const dos::Detail detail = !o_.attr.empty()              ? dos::Detail::Full
                             : o_.bare && o_.order.empty() ? dos::Detail::NamesOnly
                                                           : dos::Detail::FileSizesAndTimes;
  for (dos.DosFindFirst(pattern, DirSearchMask, sh_.search, dos::Lookahead::No, nullptr, detail);
       dos.LastDosError() == dos::DosOk; dos.DosFindNext(sh_.search)) {
    if (Stopped()) {
      stopped = true;
      break;
    }
    const dos::FindRecord& r = sh_.search;
    const bool dots = r.Name == "." || r.Name == "..";
    std::string host = dos.FoundHostName(r);
    if (o_.subdirs && everything && (r.Attr & dos::AttrDirectory) && !dots) {
      subdirs_.push_back({r.Name, ShownName(r.Name, host)});
    }
    if (!Wanted(o_, r.Attr)) continue;
    Found f{r.Attr, r.Time, r.Size, r.Name, std::move(host)};
    ++dirCount_;
    if (!(r.Attr & dos::AttrDirectory)) dirBytes_ += static_cast<int64_t>(r.Size);
    if (!o_.order.empty()) {
      sorted.push_back(std::move(f));
    } else {
      head();
      Show(f, shownDir);
    }
  }
  // A directory that could not be read is never shown as an empty one.
  const bool unreadable = !stopped && dos.LastDosError() == dos::DosAccessDenied;
  if (unreadable) {
    head();
    sh_.Out().Write(AccessDeniedMessage).EndLine();
    ++rowsOnPage_;
    unreadable_ = true;
  }
  if (!o_.order.empty() && !stopped) {
    std::stable_sort(sorted.begin(), sorted.end(), [this](const Found& a, const Found& b) {
      return Compare(o_.order, a, b) < 0;
    });
    for (const Found& f : sorted) {
      if (Stopped()) {
        stopped = true;
        break;
      }
      head();
      Show(f, shownDir);
    }
  }
  if (o_.wide) FlushWide();
  totalCount_ += dirCount_;
  totalBytes_ += dirBytes_;
  if (o_.subdirs && !o_.bare && headed && !unreadable) {
    auto& out = sh_.Out();
    out.Number(dirCount_, 9).Write(" File(s)");
    NumberAfterText(out, dirBytes_, 12).Write(" bytes").EndLine().EndLine();
    rowsOnPage_ += 2;
  }
  if (stopped) return false;
  if (!o_.subdirs) return true;
  if (!everything) {
    // The subdirectories are found apart from what the pattern matches.
    for (dos.DosFindFirst(dir + "*.*", dos::AttrDirectory | dos::AttrHidden | dos::AttrSystem,
                          sh_.search);
         dos.LastDosError() == dos::DosOk; dos.DosFindNext(sh_.search)) {
      const dos::FindRecord& r = sh_.search;
      if ((r.Attr & dos::AttrDirectory) && r.Name != "." && r.Name != "..") {
        subdirs_.push_back({r.Name, ShownName(r.Name, dos.FoundHostName(r))});
      }
    }
  }
  std::vector<Below> below;
  below.swap(subdirs_);
  for (const Below& sub : below) {
    const std::string subdir = dir + sub.dos + "\\";
    // A path past the 79 characters a DOS path holds cannot be listed: it is passed over.
    if (subdir.size() + name.size() > dos::MaxPath) continue;
    if (!ListDirectory(subdir, shownDir + sub.shown + "\\", name, false)) return false;
  }
  return true;
}

int DirListing::Run(const std::string& pattern) {
  dos::Dos& dos = *sh_.dos;
  if (o_.bare) {
    if (pattern.empty()) {
      sh_.Out().Write(InvalidDriveMessage).EndLine();
      return 1;
    }
  } else if (o_.subdirs) {
    if (!WriteVolumeLine(sh_, pattern)) return 1;
    rowsOnPage_ = 1;
  } else {
    if (!WriteDirHeader(sh_, pattern)) return 1;
    rowsOnPage_ = 3;
  }
  const dos::SplitPath parts = dos.DosSplitPath(pattern);
  const std::string name = pattern.substr(parts.dir.size());
  ListDirectory(parts.dir, parts.dir, name, true);
  if (unreadable_ && !o_.subdirs) return 1;  // no count follows, as in the plain listing
  if (o_.bare) return sh_.stopped || unreadable_ ? 1 : 0;
  auto& out = sh_.Out();
  if (o_.subdirs) {
    out.Write("Total files listed:").EndLine();
    out.Number(totalCount_, 9).Write(" File(s)");
    NumberAfterText(out, totalBytes_, 12).Write(" bytes").EndLine();
    out.Write(std::string(17, ' '));
    NumberAfterText(out, FreeBytesOf(sh_, pattern), 12).Write(" bytes free").EndLine();
  } else {
    WriteDirClosingLine(sh_, totalCount_, pattern);
  }
  return sh_.stopped || unreadable_ ? 1 : 0;
}

}  // namespace

int DirWithSwitches(shell::Shell& sh) {
  const SwitchedWords words = SplitSwitches(sh, 2, "DIRCMD", DirLetters);
  if (!KnownSwitches(sh, words, DirLetters, "OA")) return 1;
  DirOptions o;
  o.wide = words.On('W');
  o.page = words.On('P');
  o.subdirs = words.On('S');
  o.bare = words.On('B');
  o.lower = words.On('L');
  for (char letter : {'O', 'A'}) {
    const Switch* s = words.Last(letter);
    if (s == nullptr || s->off) continue;
    if (!ValidLetters(s->value, letter == 'O' ? "NSEDG" : "DHSRA")) {
      sh.Out().Write(InvalidSwitchMessage).Write(s->typed).EndLine();
      return 1;
    }
    const std::string value = Upper(s->value);
    if (letter == 'O') o.order = value.empty() ? "GN" : value;
    if (letter == 'A') o.attr = value;
  }
  dos::Dos& dos = *sh.dos;
  const std::string pattern =
      words.args.empty() ? dos.DosExpandPath("*.*") : ExpandSearchPath(dos, words.args[0]);
  DirListing listing(sh, std::move(o));
  return listing.Run(pattern);
}

}  // namespace kova::commands
