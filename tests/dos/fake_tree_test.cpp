// The DOS layer's names over a fake directory tree, with no host directory at all: the
// ~N aliases a directory's long names get, lookups by either name, and the host calls the
// listing cache and the lookups make (one read while the directory is unchanged and
// settled).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dos/dos_internal.h"

namespace kova::dos::testing {
namespace {

// Directories by host path, each with its names and a stamp the test moves on.
class FakeTree final : public hostfs::Tree {
 public:
  struct Dir {
    std::vector<std::string> names;
    struct stat st {};
  };
  std::map<std::string, Dir> dirs;

  Dir& Make(const std::string& path, std::vector<std::string> names) {
    Dir& d = dirs[path];
    d.names = std::move(names);
    d.st.st_mode = S_IFDIR | 0755;
    d.st.st_ino = dirs.size();
    d.st.st_ctim.tv_sec = d.st.st_mtim.tv_sec = 1'000'000'000;  // long settled
    return d;
  }
  void Change(const std::string& path, std::vector<std::string> names) {
    Dir& d = dirs.at(path);
    d.names = std::move(names);
    ++d.st.st_ctim.tv_sec;
    ++d.st.st_mtim.tv_sec;
  }

  // A directory's stat, or a file's in one (a plain file, its inode from its name).
  int Stat(const HostRoot&, const std::string& path, struct stat& st) override {
    ++counts.stats;
    if (auto at = dirs.find(path); at != dirs.end()) {
      st = at->second.st;
      return 0;
    }
    const size_t slash = path.rfind('/');
    auto dir = dirs.find(path.substr(0, slash));
    if (dir == dirs.end()) return ENOENT;
    const std::vector<std::string>& names = dir->second.names;
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] != path.substr(slash + 1)) continue;
      st = {};
      st.st_mode = S_IFREG | 0644;
      st.st_ino = 1000 + i;
      return 0;
    }
    return ENOENT;
  }
  int ReadDir(const HostRoot&, const std::string& dir, bool (*skip)(std::string_view),
              hostfs::DirNames& out) override {
    ++counts.dirReads;
    out = {};
    auto at = dirs.find(dir);
    if (at == dirs.end()) return ENOENT;
    for (const std::string& name : at->second.names) {
      if (skip != nullptr && skip(name)) continue;
      out.names += name;
      out.names += '\0';
      ++out.count;
    }
    return 0;
  }
};

struct FakeTreeListings : ::testing::Test {
  FakeTree tree;
  ListingCache listings{tree};
  HostRoot root{"/kova-fake-drive", false};  // never opened: the fake tree answers

  // Every entry as "DOS=host", in the listing's order.
  std::vector<std::string> Shown(const std::string& dir) {
    std::vector<std::string> out;
    Listing* l = listings.Get(dir, root);
    if (l == nullptr) return {"(unreadable)"};
    listings.SortEntries(*l);
    for (const NameEntry& e : *l->entries) {
      if (!e.host.empty()) out.push_back(e.dos + "=" + e.host);
    }
    return out;
  }
};

TEST_F(FakeTreeListings, LongNamesGetAliasesNumberedInHostOrder) {
  tree.Make("/kova-fake-drive/docs", {"report for march.txt", "Report For April.txt", "readme.txt",
                                      "README.TXT", "a.b.c", ".hidden"});
  EXPECT_EQ(Shown("/kova-fake-drive/docs"),
            (std::vector<std::string>{
                "HIDDEN~1=.hidden", "README.TXT=README.TXT", "REPORT~1.TXT=Report For April.txt",
                "A_B~1.C=a.b.c", "README~1.TXT=readme.txt", "REPORT~2.TXT=report for march.txt"}));
  Listing* l = listings.Get("/kova-fake-drive/docs", root);
  ASSERT_NE(l, nullptr);
  const NameEntry* byDos = l->ByDos("REPORT~2.TXT");
  ASSERT_NE(byDos, nullptr);
  EXPECT_EQ(byDos->host, "report for march.txt");
  // Of case twins the exact upper-case spelling keeps the plain name.
  const NameEntry* byHost = l->ByHost("readme.txt");
  ASSERT_NE(byHost, nullptr);
  EXPECT_EQ(byHost->dos, "README~1.TXT");
  EXPECT_EQ(l->ByDos("REPORT~3.TXT"), nullptr);

  // A new long name takes the next free number; the others keep theirs.
  listings.NoteAdded("/kova-fake-drive/docs", "report for may.txt");
  const NameEntry* added = l->ByHost("report for may.txt");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->dos, "REPORT~3.TXT");
  EXPECT_EQ(listings.Get("/kova-fake-drive/nowhere", root), nullptr);
}

TEST_F(FakeTreeListings, AnUnchangedSettledDirectoryIsReadOnce) {
  tree.Make("/kova-fake-drive/d", {"one.txt", "a long name.txt"});
  ASSERT_EQ(Shown("/kova-fake-drive/d").size(), 2u);
  const uint64_t reads = tree.counts.dirReads;
  for (int command = 0; command < 3; ++command) {
    listings.NextCommand();
    ASSERT_EQ(Shown("/kova-fake-drive/d").size(), 2u);
  }
  EXPECT_EQ(tree.counts.dirReads, reads);
  // Lookups by either name are answered from the kept listing, each file looked at once.
  const struct {
    const char* typed;
    const char* host;
    const char* dos;
  } lookups[] = {{"A_LONG~1.TXT", "a long name.txt", "A_LONG~1.TXT"},
                 {"one.txt", "one.txt", "ONE.TXT"},
                 {"ONE.TXT", "one.txt", "ONE.TXT"}};
  for (const auto& l : lookups) {
    SCOPED_TRACE(l.typed);
    std::string host, dos;
    struct stat st {};
    const uint64_t stats = tree.counts.stats;
    ASSERT_TRUE(LookupName(listings, root, "/kova-fake-drive/d", nullptr, l.typed, host, &dos, st));
    EXPECT_EQ(host, l.host);
    EXPECT_EQ(dos, l.dos);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(tree.counts.stats, stats + 2);  // the directory's stamp, then the file
  }
  std::string host;
  struct stat st {};
  EXPECT_FALSE(
      LookupName(listings, root, "/kova-fake-drive/d", nullptr, "A_LONG~2.TXT", host, nullptr, st));
  EXPECT_EQ(tree.counts.dirReads, reads);

  // Another program's change shows in the next command, and the alias shown stays.
  tree.Change("/kova-fake-drive/d", {"one.txt", "a long name.txt", "another long one.txt"});
  listings.NextCommand();
  EXPECT_EQ(Shown("/kova-fake-drive/d"),
            (std::vector<std::string>{"A_LONG~1.TXT=a long name.txt",
                                      "ANOTHE~1.TXT=another long one.txt", "ONE.TXT=one.txt"}));
  EXPECT_EQ(tree.counts.dirReads, reads + 1);
}

}  // namespace
}  // namespace kova::dos::testing
