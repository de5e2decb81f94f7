// The program index: the names of the directories searched for programs, kept on disk in
// one file between shells, so that a fresh shell answers "which entry does this name
// stand for" with one stat of each directory instead of reading it. A record holds only
// while its directory's stamp is the one it was read with; the loader decides when to ask.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostfs/stamp.h"

namespace kova::host {

// Bounds of the file: a record past MostIndexRecordBytes is not kept, and the oldest
// records go first while the whole would pass the others.
constexpr size_t MostIndexRecords = 8192;
constexpr size_t MostIndexBytes = size_t{16} << 20;
constexpr size_t MostIndexRecordBytes = size_t{8} << 20;

// $XDG_CACHE_HOME/kova/program-index, or ~/.cache/kova/program-index; empty when neither an
// absolute XDG_CACHE_HOME nor HOME is set.
std::string ProgramIndexPath();

struct ProgramIndexHead;  // a record's head as the file keeps it

// A directory's names as the loader reads them: packed one after another in block, each
// one's start and length in names.
struct DirectoryNames {
  std::string block;
  std::vector<std::pair<uint32_t, uint32_t>> names;
};

// One index file. Read when first asked (its header and fences, then the table pages of
// the directories asked about), answered from with a few small reads; what was added is
// written by Save, merged with the file as it is then, beside it and renamed into place
// (several shells at once: the last writer wins, and no reader sees a torn file).
// Whatever the file holds, every size and offset in it is checked before use: a file that
// does not check out counts as no index.
class ProgramIndex {
 public:
  explicit ProgramIndex(std::string path);
  ~ProgramIndex();
  ProgramIndex(const ProgramIndex&) = delete;
  ProgramIndex& operator=(const ProgramIndex&) = delete;

  const std::string& Path() const { return path_; }

  // A search begins: the file is looked at again (another shell may have replaced it)
  // when the search first asks for a record.
  void BeginSearch() { checked_ = false; }

  // Where a directory's record keeps its names.
  struct Record {
    uint64_t dataAt = 0, dataBytes = 0;
    uint32_t names = 0, buckets = 0;
  };
  // The record of the directory whose stat is st, when the index holds one read with
  // st's stamp.
  std::optional<Record> RecordOf(const struct stat& st);
  // Which entry name stands for in that record: the entry, or empty for none; nothing
  // when the record does not check out (the directory must be read then).
  std::optional<std::string> EntryIn(const Record& record, std::string_view name);

  // A directory read whole just now with a settled stamp: its record goes into the file
  // at the next Save.
  void Add(const hostfs::Stamp& stamp, DirectoryNames names);
  // Writes the records added since the last Save. One that fails leaves the file as it
  // was, and no later one is tried: the cache cannot be written here.
  void Save();

 private:
  struct Table;
  bool Refresh();
  void Load();
  void Unload();
  bool Bytes(uint64_t at, uint64_t size, std::string& scratch, std::string_view& out) const;
  const std::vector<ProgramIndexHead>* Page(size_t page);  // null when unusable

  std::string path_;
  bool checked_ = false;                   // the file was looked at in this search
  bool attempted_ = false;                 // the file was read (or found missing or unusable) once
  std::optional<hostfs::Stamp> fileSeen_;  // what was at the path then; none when nothing
  bool writable_ = true;                   // no Save has failed
  int fd_ = -1;                            // the file read (kept open for the records' data), or -1
  uint64_t fileBytes_ = 0;
  std::string head_;  // the bytes read at once: the header, fences and what follows them
  std::unique_ptr<Table> table_;
  struct Added {
    hostfs::Stamp stamp;
    DirectoryNames names;
    uint64_t bytes;  // about what its record takes
  };
  std::vector<Added> added_;
  uint64_t addedBytes_ = 0;
};

// The process's index for the file at path (one file at a time, like the kept listings);
// null for an empty path.
ProgramIndex* ProgramIndexAt(const std::string& path);

}  // namespace kova::host
