// Finding completions: DOS listings through the DOS services, the host PATH through the
// host's own directory reading (the loader looks for programs there by their host names).
// Every listing is bounded in entries, in time and by the keyboard.
#include "shell/completion.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "base/ascii.h"
#include "base/charset.h"
#include "commands/command_list.h"
#include "shell/shell.h"

namespace kova::shell {
namespace {

// The command words, read from the commands' own list for their words alone (the macro
// list names handlers this layer never sees, so nothing of the commands is linked).
#define KOVA_WORDS(word, alias, handler, listed) word, alias,
constexpr const char* CommandWords[] = {KOVA_COMMAND_LIST(KOVA_WORDS)};
#undef KOVA_WORDS

bool StartsWith(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (UpperCp1252(name[i]) != UpperCp1252(prefix[i])) return false;
  }
  return true;
}

bool ProgramExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = name.substr(dot);
  return SameIgnoringAsciiCase(ext, ".BAT") || SameIgnoringAsciiCase(ext, ".EXE") ||
         SameIgnoringAsciiCase(ext, ".COM");
}

// The bounds shared by every listing of one completion.
struct Budget {
  Shell& shell;
  std::chrono::steady_clock::time_point until;
  bool cut = false;

  // Called for every entry looked at; false when the listing must stop.
  bool Go(size_t seen) {
    if (cut) return false;
    if (seen >= MostEntriesPerListing) return !(cut = true);
    if (seen % 64 == 63) {
      // A key typed meanwhile wins over the names not yet seen.
      if (std::chrono::steady_clock::now() >= until || shell.console.KeyWaiting()) {
        return !(cut = true);
      }
    }
    return true;
  }
};

// DOS names in dir (a DOS directory as typed, "" for the current one) that begin with
// prefix; programsOnly keeps only batch files and programs.
void ListDos(Shell& shell, Budget& budget, const std::string& dir, std::string_view prefix,
             bool programsOnly, std::vector<Completion>& out) {
  dos::FindRecord rec;
  size_t seen = 0;
  for (bool more = shell.dos->DosFindFirst(dir + "*.*", dos::AttrDirectory, rec); more;
       more = shell.dos->DosFindNext(rec)) {
    if (!budget.Go(seen++)) break;
    if (rec.Name == "." || rec.Name == "..") continue;
    bool directory = (rec.Attr & dos::AttrDirectory) != 0;
    if (!StartsWith(rec.Name, prefix)) continue;
    if (programsOnly && (directory || !ProgramExtension(rec.Name))) continue;
    out.push_back(Completion{rec.Name, directory});
  }
}

// Programs in the host PATH: executable files whose name the shell can type.
void ListHostPath(Budget& budget, std::string_view prefix, std::vector<Completion>& out) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty() && !budget.cut) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty() || dir[0] != '/') continue;
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (dfd < 0) continue;
    DIR* d = fdopendir(dfd);
    if (d == nullptr) {
      close(dfd);
      continue;
    }
    size_t seen = 0;
    while (dirent* e = readdir(d)) {
      if (!budget.Go(seen++)) break;
      std::optional<std::string> name = Utf8ToCp1252(e->d_name);
      if (!name || name->empty() || (*name)[0] == '.' || !StartsWith(*name, prefix)) continue;
      if (name->find(' ') != std::string::npos) continue;
      struct stat st;
      if (fstatat(dfd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode) ||
          (st.st_mode & 0111) == 0) {
        continue;
      }
      out.push_back(Completion{*name, false});
    }
    closedir(d);
  }
}

}  // namespace

Completions FindCompletions(Shell& shell, std::string_view word, bool first) {
  Completions c;
  if (word.find_first_of("*?\"") != std::string_view::npos) return c;
  size_t split = word.find_last_of("\\:");
  c.dir = split == std::string_view::npos ? std::string() : std::string(word.substr(0, split + 1));
  std::string_view prefix = split == std::string_view::npos ? word : word.substr(split + 1);
  Budget budget{shell, std::chrono::steady_clock::now() + MostCompletionTime};
  if (first && c.dir.empty()) {
    for (const char* w : CommandWords) {
      if (w == nullptr) continue;
      std::string_view name(w);
      // Only words a name can complete to: CD\ and its kin are typed whole.
      bool plain = std::all_of(name.begin(), name.end(), [](char ch) { return IsAsciiLetter(ch); });
      if (plain && StartsWith(name, prefix)) c.found.push_back(Completion{std::string(name)});
    }
    ListDos(shell, budget, "", prefix, true, c.found);
    ListHostPath(budget, prefix, c.found);
  } else {
    // A command word with a directory names a program there; any other word, any name.
    // Where long names reach the shell, the host names of this directory that are no 8.3
    // names join the DOS names here (quoted when they hold spaces); HostNameOf gives them.
    ListDos(shell, budget, c.dir, prefix, false, c.found);
    if (first) {
      std::erase_if(c.found,
                    [](const Completion& x) { return !x.directory && !ProgramExtension(x.name); });
    }
  }
  std::sort(c.found.begin(), c.found.end(), [](const Completion& a, const Completion& b) {
    return UpperText(a.name) < UpperText(b.name);
  });
  c.found.erase(std::unique(c.found.begin(), c.found.end(),
                            [](const Completion& a, const Completion& b) {
                              return UpperText(a.name) == UpperText(b.name);
                            }),
                c.found.end());
  c.cut = budget.cut;
  return c;
}

std::string CommonPart(const Completions& completions) {
  if (completions.found.empty()) return {};
  std::string common = completions.found.front().name;
  for (const Completion& x : completions.found) {
    size_t n = 0;
    while (n < common.size() && n < x.name.size() &&
           UpperCp1252(common[n]) == UpperCp1252(x.name[n])) {
      ++n;
    }
    common.resize(n);
  }
  return common;
}

std::string HostNameOf(Shell& shell, const Completions& completions, const Completion& c) {
  std::optional<std::string> host = shell.dos->HostPath(completions.dir + c.name);
  if (!host) return {};
  size_t slash = host->rfind('/');
  std::string name = slash == std::string::npos ? *host : host->substr(slash + 1);
  // A host name that is the DOS name itself says nothing more.
  if (SameIgnoringAsciiCase(name, c.name)) return {};
  return name;
}

}  // namespace kova::shell
