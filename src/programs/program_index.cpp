// The program index's file: its layout, reading it with every size and offset checked,
// answering from one record with a read or two, and writing it beside itself and renaming
// it into place. Which directories are asked about, and when, is the loader's business.
#include "programs/program_index.h"
#include "base/write_all.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "base/ascii.h"
#include "hostfs/write_temps.h"
#include "programs/entry_choice.h"

namespace kova::host {

// A record's head as the file keeps it.
struct ProgramIndexHead {
  uint64_t dev, ino;  // the directory
  int64_t size;       // the rest of its stamp when it was read
  uint64_t nlink;
  int64_t mtimSec, mtimNsec, ctimSec, ctimNsec;
  int64_t storedAt;  // when the record was written (seconds): the oldest go first
  uint64_t dataAt, dataBytes;
  uint32_t names, buckets;
};
static_assert(sizeof(ProgramIndexHead) == 96);

// The file: a header, fences, a table of record heads sorted by directory (device, inode),
// then each record's data. The table is cut into pages of RecordsPerPage heads, and each
// fence is the directory of its page's first head: the fences come with the first read,
// and a page is read only when a directory is looked up in it, so a fresh shell pays for
// the few directories it asks about, not for every directory the index holds.
// A record's data: bucket offsets (one more than there are buckets, into the entries that
// follow), then the entries, each a 16-bit length and a name's bytes, grouped by the
// bucket of the name's hash with ASCII letters folded, so that every case twin of a name
// lies in the bucket the name itself hashes to. Numbers are in the host's byte order: a
// file from another kind of host reads as another version.
namespace {

constexpr char Magic[8] = {'K', 'O', 'V', 'A', 'P', 'I', 'D', 'X'};
constexpr uint32_t Version = 1;

struct Header {
  char magic[8];
  uint32_t version;
  uint32_t records;
  uint64_t fileBytes;
  uint64_t reserved[5];
};
static_assert(sizeof(Header) == 64);

using RecordHead = ProgramIndexHead;

struct Fence {
  uint64_t dev, ino;
};
static_assert(sizeof(Fence) == 16);

constexpr uint64_t RecordsPerPage = 42;  // a page of heads within 4 KiB

uint64_t PagesOf(uint64_t records) {
  return (records + RecordsPerPage - 1) / RecordsPerPage;
}
uint64_t TableAt(uint64_t records) {
  return sizeof(Header) + PagesOf(records) * sizeof(Fence);
}
uint64_t TableEnd(uint64_t records) {
  return TableAt(records) + records * sizeof(RecordHead);
}

// The first read takes this much at once: the header, a table of hundreds of records and
// the data of the small ones, which are laid out first.
constexpr size_t FirstReadBytes = 64 * 1024;
// Names per bucket on average; a bucket larger than MostBucketBytes is none of ours.
constexpr size_t NamesPerBucket = 4;
constexpr uint64_t MostBucketBytes = 64 * 1024;
constexpr uint64_t LongestName = 0xffff;

// The name's hash with A-Z taken as a-z, eight bytes at a time (a first shell hashes every
// name of every directory it reads): fixed here, since the file outlives the program that
// wrote it. The last step mixes the high bits down into the low ones the buckets use.
uint32_t FoldedHash(std::string_view name) {
  constexpr uint64_t Ones = 0x0101010101010101ull, Highs = 0x8080808080808080ull;
  uint64_t hash = 0x9e3779b97f4a7c15ull ^ name.size();
  for (size_t at = 0; at < name.size(); at += 8) {
    uint64_t word = 0;
    if (name.size() - at >= 8) {
      std::memcpy(&word, name.data() + at, 8);
    } else {
      std::memcpy(&word, name.data() + at, name.size() - at);
    }
    // A byte is a capital when its low seven bits lie in 'A'..'Z' and its top bit is clear.
    const uint64_t low = word & ~Highs;
    const uint64_t capitals =
        (low + Ones * (0x80 - 'A')) & ~(low + Ones * (0x80 - 'Z' - 1)) & ~word & Highs;
    word |= capitals >> 2;
    hash = (hash ^ word) * 0xff51afd7ed558ccdull;
  }
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ull;
  hash ^= hash >> 29;
  return static_cast<uint32_t>(hash);
}

uint64_t OffsetsBytes(uint32_t buckets) {
  return 4 * (uint64_t{buckets} + 1);
}

bool SameStamp(const RecordHead& r, const hostfs::Stamp& s) {
  return r.dev == uint64_t(s.dev) && r.ino == uint64_t(s.ino) && r.size == int64_t(s.size) &&
         r.nlink == uint64_t(s.nlink) && r.mtimSec == int64_t(s.mtim.tv_sec) &&
         r.mtimNsec == int64_t(s.mtim.tv_nsec) && r.ctimSec == int64_t(s.ctim.tv_sec) &&
         r.ctimNsec == int64_t(s.ctim.tv_nsec);
}

bool Before(const RecordHead& a, uint64_t dev, uint64_t ino) {
  return a.dev < dev || (a.dev == dev && a.ino < ino);
}

// The record's shape, and its data inside the file past the table; the entries themselves
// are checked as they are read.
bool RecordChecksOut(const RecordHead& r, uint64_t dataStart, uint64_t fileBytes) {
  if (r.names == 0) return r.buckets == 0 && r.dataBytes == 0;
  if (!std::has_single_bit(r.buckets) || r.buckets > r.names) return false;
  // Each entry takes its length and at least one byte.
  if (r.dataBytes > MostIndexRecordBytes ||
      r.dataBytes < OffsetsBytes(r.buckets) + 3 * uint64_t{r.names}) {
    return false;
  }
  return r.dataAt >= dataStart && r.dataAt <= fileBytes && r.dataBytes <= fileBytes - r.dataAt;
}

// The header of an index of this version whose size is fileBytes, from the file's first
// bytes; nothing when it is none, or its table would not fit.
std::optional<Header> HeaderOf(std::string_view head, uint64_t fileBytes) {
  Header h;
  if (head.size() < sizeof h) return std::nullopt;
  std::memcpy(&h, head.data(), sizeof h);
  if (std::memcmp(h.magic, Magic, sizeof Magic) != 0 || h.version != Version ||
      h.records > MostIndexRecords || h.fileBytes != fileBytes || TableEnd(h.records) > fileBytes) {
    return std::nullopt;
  }
  return h;
}

// Heads of one page (its fence first, its successor's fence after them when there is one)
// that check out: in order, inside their page, with their data in the file.
bool PageChecksOut(const std::vector<RecordHead>& page, const Fence& fence, const Fence* next,
                   uint64_t dataStart, uint64_t fileBytes) {
  if (page.empty() || page[0].dev != fence.dev || page[0].ino != fence.ino) return false;
  for (size_t i = 0; i < page.size(); ++i) {
    if (!RecordChecksOut(page[i], dataStart, fileBytes)) return false;
    if (i > 0 && !Before(page[i - 1], page[i].dev, page[i].ino)) return false;
  }
  return next == nullptr || Before(page.back(), next->dev, next->ino);
}

std::vector<Fence> FencesOf(std::string_view head, const Header& h) {
  std::vector<Fence> fences(PagesOf(h.records));
  if (!fences.empty()) {
    std::memcpy(fences.data(), head.data() + sizeof h, fences.size() * sizeof(Fence));
  }
  return fences;
}

// Every head of a whole file, when all of it checks out.
std::optional<std::vector<RecordHead>> TableOf(std::string_view file) {
  std::optional<Header> h = HeaderOf(file, file.size());
  if (!h) return std::nullopt;
  const std::vector<Fence> fences = FencesOf(file, *h);
  std::vector<RecordHead> table(h->records);
  if (!table.empty()) {
    std::memcpy(table.data(), file.data() + TableAt(h->records), table.size() * sizeof(RecordHead));
  }
  for (size_t p = 0; p < fences.size(); ++p) {
    const size_t from = p * RecordsPerPage,
                 to = std::min<size_t>(table.size(), from + RecordsPerPage);
    std::vector<RecordHead> page(table.begin() + from, table.begin() + to);
    if (!PageChecksOut(page, fences[p], p + 1 < fences.size() ? &fences[p + 1] : nullptr,
                       TableEnd(h->records), file.size())) {
      return std::nullopt;
    }
  }
  return table;
}

// Reads size bytes at offset at, all of them, or fails.
bool ReadAll(int fd, char* into, size_t size, uint64_t at) {
  while (size > 0) {
    ssize_t got = pread(fd, into, size, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    at += static_cast<uint64_t>(got);
    size -= static_cast<size_t>(got);
  }
  return true;
}

// Opens the index file for reading: a regular file of ours, not past the bound, never
// waited on (a FIFO or a device in its place is refused at once). -1 otherwise.
int OpenIndex(int dirFd, const char* name, struct stat& st) {
  int fd = openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      st.st_size < off_t{sizeof(Header)} || uint64_t(st.st_size) > MostIndexBytes) {
    close(fd);
    return -1;
  }
  return fd;
}

// The directory the file lives in, made (mode 0700) where missing; false when it cannot
// be, or is not a directory of ours.
bool MakeCacheDirectory(const std::string& dir) {
  if (dir.empty() || dir[0] != '/') return false;
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    std::string part = dir.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// A directory's names as a record's data: the bucket offsets, then the entries bucket by
// bucket. The head's stamp and placement are the caller's.
std::string RecordData(const DirectoryNames& dir, RecordHead& head) {
  const size_t n = dir.names.size();
  head.names = static_cast<uint32_t>(n);
  head.buckets = 0;
  if (n == 0) return {};
  head.buckets = std::bit_ceil(static_cast<uint32_t>((n + NamesPerBucket - 1) / NamesPerBucket));
  std::vector<uint32_t> bucketOf(n);
  std::vector<uint32_t> starts(head.buckets + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    auto [at, size] = dir.names[i];
    bucketOf[i] = FoldedHash(std::string_view(dir.block).substr(at, size)) & (head.buckets - 1);
    starts[bucketOf[i] + 1] += 2 + size;
  }
  for (size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
  const size_t offsets = 4 * starts.size();
  std::string data(offsets + starts.back(), '\0');
  std::memcpy(data.data(), starts.data(), offsets);
  for (size_t i = 0; i < n; ++i) {
    auto [at, size] = dir.names[i];
    char* to = data.data() + offsets + starts[bucketOf[i]];
    const uint16_t length = static_cast<uint16_t>(size);
    std::memcpy(to, &length, 2);
    std::memcpy(to + 2, dir.block.data() + at, size);
    starts[bucketOf[i]] += 2 + size;
  }
  return data;
}

}  // namespace

std::string ProgramIndexPath() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/kova/program-index";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/kova/program-index";
  return {};
}

// The table as far as it has been read: the fences, and the pages looked up so far.
struct ProgramIndex::Table {
  uint64_t records = 0;
  std::vector<Fence> fences;
  std::vector<std::optional<std::vector<RecordHead>>> pages;  // empty: read, and unusable
};

ProgramIndex::ProgramIndex(std::string path) : path_(std::move(path)) {}

ProgramIndex::~ProgramIndex() {
  Unload();
}

void ProgramIndex::Unload() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  head_.clear();
  table_.reset();
}

void ProgramIndex::Load() {
  Unload();
  attempted_ = true;
  // What is at the path when it is no index of ours, so that it is not read again until
  // something else is there.
  auto unusable = [this](int fd) {
    if (fd >= 0) close(fd);
    struct stat there;
    fileSeen_.reset();
    if (lstat(path_.c_str(), &there) == 0) fileSeen_ = hostfs::Stamp::Of(there);
  };
  struct stat st;
  const int fd = OpenIndex(AT_FDCWD, path_.c_str(), st);
  if (fd < 0) return unusable(-1);
  fileSeen_ = hostfs::Stamp::Of(st);
  const uint64_t fileBytes = static_cast<uint64_t>(st.st_size);
  std::string head(std::min<uint64_t>(fileBytes, FirstReadBytes), '\0');
  if (!ReadAll(fd, head.data(), head.size(), 0)) return unusable(fd);
  std::optional<Header> h = HeaderOf(head, fileBytes);
  if (!h) return unusable(fd);
  auto table = std::make_unique<Table>();
  table->records = h->records;
  table->fences = FencesOf(head, *h);  // within the first read, for as many as it may hold
  for (size_t p = 1; p < table->fences.size(); ++p) {
    const Fence& a = table->fences[p - 1];
    const Fence& b = table->fences[p];
    if (!(a.dev < b.dev || (a.dev == b.dev && a.ino < b.ino))) return unusable(fd);
  }
  table->pages.resize(table->fences.size());
  fd_ = fd;
  fileBytes_ = fileBytes;
  head_ = std::move(head);
  table_ = std::move(table);
}

bool ProgramIndex::Refresh() {
  if (checked_) return table_ != nullptr;
  checked_ = true;
  if (!attempted_) {
    Load();
    return table_ != nullptr;
  }
  // Another shell may have renamed a newer file over the one read.
  struct stat st;
  const bool same =
      lstat(path_.c_str(), &st) == 0 ? fileSeen_ && fileSeen_->Matches(st) : !fileSeen_;
  if (!same) Load();
  return table_ != nullptr;
}

std::optional<ProgramIndex::Record> ProgramIndex::RecordOf(const struct stat& st) {
  if (!Refresh()) return std::nullopt;
  const uint64_t dev = st.st_dev, ino = st.st_ino;
  const std::vector<Fence>& fences = table_->fences;
  auto after = std::partition_point(fences.begin(), fences.end(), [&](const Fence& f) {
    return f.dev < dev || (f.dev == dev && f.ino <= ino);
  });
  if (after == fences.begin()) return std::nullopt;
  const std::vector<RecordHead>* page = Page(static_cast<size_t>(after - fences.begin()) - 1);
  if (page == nullptr) return std::nullopt;
  auto at = std::partition_point(page->begin(), page->end(),
                                 [&](const RecordHead& r) { return Before(r, dev, ino); });
  if (at == page->end() || at->dev != dev || at->ino != ino ||
      !SameStamp(*at, hostfs::Stamp::Of(st))) {
    return std::nullopt;
  }
  return Record{at->dataAt, at->dataBytes, at->names, at->buckets};
}

const std::vector<RecordHead>* ProgramIndex::Page(size_t p) {
  std::optional<std::vector<RecordHead>>& page = table_->pages[p];
  if (!page) {
    page.emplace();
    const uint64_t records = table_->records;
    const uint64_t from = p * RecordsPerPage, count = std::min(RecordsPerPage, records - from);
    std::string scratch;
    std::string_view bytes;
    if (Bytes(TableAt(records) + from * sizeof(RecordHead), count * sizeof(RecordHead), scratch,
              bytes)) {
      std::vector<RecordHead> heads(count);
      std::memcpy(heads.data(), bytes.data(), bytes.size());
      const std::vector<Fence>& fences = table_->fences;
      if (PageChecksOut(heads, fences[p], p + 1 < fences.size() ? &fences[p + 1] : nullptr,
                        TableEnd(records), fileBytes_)) {
        *page = std::move(heads);
      }
    }
  }
  return page->empty() ? nullptr : &*page;
}

bool ProgramIndex::Bytes(uint64_t at, uint64_t size, std::string& scratch,
                         std::string_view& out) const {
  if (at <= head_.size() && size <= head_.size() - at) {
    out = std::string_view(head_).substr(at, size);
    return true;
  }
  if (fd_ < 0 || at > fileBytes_ || size > fileBytes_ - at) return false;
  scratch.resize(size);
  if (!ReadAll(fd_, scratch.data(), scratch.size(), at)) return false;
  out = scratch;
  return true;
}

std::optional<std::string> ProgramIndex::EntryIn(const Record& r, std::string_view name) {
  if (!table_) return std::nullopt;
  if (r.names == 0 || name.empty() || name.size() > LongestName) return std::string();
  const uint32_t bucket = FoldedHash(name) & (r.buckets - 1);
  std::string scratch;
  std::string_view bounds;
  if (!Bytes(r.dataAt + 4 * uint64_t{bucket}, 8, scratch, bounds)) return std::nullopt;
  uint32_t from, to;
  std::memcpy(&from, bounds.data(), 4);
  std::memcpy(&to, bounds.data() + 4, 4);
  const uint64_t entriesBytes = r.dataBytes - OffsetsBytes(r.buckets);
  if (from > to || to > entriesBytes || to - from > MostBucketBytes) return std::nullopt;
  std::string_view entries;
  if (!Bytes(r.dataAt + OffsetsBytes(r.buckets) + from, to - from, scratch, entries))
    return std::nullopt;
  EntryChoice choice(name);
  for (size_t at = 0; at < entries.size();) {
    uint16_t length;
    if (entries.size() - at < sizeof length) return std::nullopt;
    std::memcpy(&length, entries.data() + at, sizeof length);
    at += sizeof length;
    if (length == 0 || length > entries.size() - at) return std::nullopt;
    choice.Offer(entries.substr(at, length));
    at += length;
  }
  return std::string(choice.Chosen());
}

void ProgramIndex::Add(const hostfs::Stamp& stamp, DirectoryNames names) {
  if (!writable_) return;
  // What the record will take, roughly; one past the bound is never written.
  uint64_t bytes = names.block.size() + 2 * uint64_t{names.names.size()} +
                   4 * (names.names.size() / NamesPerBucket + 2);
  if (bytes > MostIndexRecordBytes || addedBytes_ + bytes > MostIndexBytes) return;
  for (const auto& [at, size] : names.names) {
    if (size == 0 || size > LongestName) return;
  }
  // A directory added twice is written once, as it was added last (see Save).
  if (added_.size() >= MostIndexRecords) return;
  addedBytes_ += bytes;
  added_.push_back(Added{stamp, std::move(names), bytes});
}

void ProgramIndex::Save() {
  std::vector<Added> adds = std::move(added_);
  added_.clear();
  addedBytes_ = 0;
  if (adds.empty() || !writable_) return;
  const size_t slash = path_.rfind('/');
  if (slash == std::string::npos || slash + 1 == path_.size()) {
    writable_ = false;
    return;
  }
  const std::string dir = path_.substr(0, slash), leaf = path_.substr(slash + 1);
  if (!MakeCacheDirectory(dir)) {
    writable_ = false;
    return;
  }
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    writable_ = false;
    return;
  }
  hostfs::SweepWriteTemps(dirFd);

  // The records to write: those added, then those the file holds now (another shell may
  // have written it since it was read here) of other directories, newest first while the
  // bounds allow.
  struct Out {
    RecordHead head;
    std::string_view data;
  };
  std::vector<std::string> built;
  built.reserve(adds.size());
  std::vector<Out> outs;
  outs.reserve(adds.size());
  struct DirHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& d) const {
      return std::hash<uint64_t>()(d.first * 0x9e3779b97f4a7c15ull ^ d.second);
    }
  };
  // The directories (device, inode) already written.
  std::unordered_set<std::pair<uint64_t, uint64_t>, DirHash> taken(2 * adds.size());
  const int64_t now = static_cast<int64_t>(time(nullptr));
  for (auto a = adds.rbegin(); a != adds.rend(); ++a) {
    RecordHead head{};
    head.dev = a->stamp.dev, head.ino = a->stamp.ino, head.size = a->stamp.size;
    head.nlink = a->stamp.nlink;
    head.mtimSec = a->stamp.mtim.tv_sec, head.mtimNsec = a->stamp.mtim.tv_nsec;
    head.ctimSec = a->stamp.ctim.tv_sec, head.ctimNsec = a->stamp.ctim.tv_nsec;
    head.storedAt = now;
    if (!taken.insert({head.dev, head.ino}).second) continue;
    built.push_back(RecordData(a->names, head));
    head.dataBytes = built.back().size();
    outs.push_back(Out{head, built.back()});
  }
  adds.clear();
  std::string old;
  struct stat oldSt;
  const int oldFd = OpenIndex(dirFd, leaf.c_str(), oldSt);
  if (oldFd >= 0) {
    old.resize(static_cast<size_t>(oldSt.st_size));
    if (!ReadAll(oldFd, old.data(), old.size(), 0)) old.clear();
    close(oldFd);
  }
  if (std::optional<std::vector<RecordHead>> records = TableOf(old)) {
    std::stable_sort(
        records->begin(), records->end(),
        [](const RecordHead& a, const RecordHead& b) { return a.storedAt > b.storedAt; });
    for (const RecordHead& r : *records) {
      if (taken.insert({r.dev, r.ino}).second) {
        outs.push_back(Out{r, std::string_view(old).substr(r.dataAt, r.dataBytes)});
      }
    }
  }
  uint64_t dataBytes = 0;
  size_t kept = 0;
  while (kept < outs.size() && kept < MostIndexRecords &&
         TableEnd(kept + 1) + dataBytes + outs[kept].data.size() <= MostIndexBytes) {
    dataBytes += outs[kept].data.size();
    ++kept;
  }
  outs.resize(kept);
  const uint64_t bytes = TableEnd(kept) + dataBytes;

  // The table in directory order; the data smallest first, so that the first read of the
  // file holds as many whole records as it can.
  std::vector<uint32_t> byDir(outs.size()), bySize(outs.size());
  for (uint32_t i = 0; i < byDir.size(); ++i) byDir[i] = bySize[i] = i;
  std::sort(byDir.begin(), byDir.end(), [&](uint32_t a, uint32_t b) {
    return Before(outs[a].head, outs[b].head.dev, outs[b].head.ino);
  });
  std::stable_sort(bySize.begin(), bySize.end(), [&](uint32_t a, uint32_t b) {
    return outs[a].data.size() < outs[b].data.size();
  });
  uint64_t at = TableEnd(outs.size());
  for (uint32_t i : bySize) {
    outs[i].head.dataAt = outs[i].data.empty() ? 0 : at;
    at += outs[i].data.size();
  }
  Header h{};
  std::memcpy(h.magic, Magic, sizeof Magic);
  h.version = Version;
  h.records = static_cast<uint32_t>(outs.size());
  h.fileBytes = bytes;
  std::string buffer;
  buffer.reserve(TableEnd(outs.size()));
  buffer.append(reinterpret_cast<const char*>(&h), sizeof h);
  for (size_t p = 0; p < PagesOf(outs.size()); ++p) {
    const RecordHead& first = outs[byDir[p * RecordsPerPage]].head;
    const Fence fence{first.dev, first.ino};
    buffer.append(reinterpret_cast<const char*>(&fence), sizeof fence);
  }
  for (uint32_t i : byDir) {
    buffer.append(reinterpret_cast<const char*>(&outs[i].head), sizeof(RecordHead));
  }

  const std::string temp = hostfs::NextTempName();
  const int fd =
      openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool done = false;
  if (fd >= 0) {
    // Held while the temporary has its name: a sweep by another shell leaves it alone.
    flock(fd, LOCK_EX);
    // Small records gathered into few writes; a big one written from where it lies.
    constexpr size_t Gather = 64 * 1024;
    done = true;
    for (uint32_t i : bySize) {
      std::string_view data = outs[i].data;
      if (buffer.size() + data.size() > Gather && !buffer.empty()) {
        done = done && WriteAll(fd, buffer);
        buffer.clear();
      }
      if (data.size() >= Gather) {
        done = done && WriteAll(fd, data);
      } else {
        buffer.append(data);
      }
    }
    done = done && WriteAll(fd, buffer) && renameat(dirFd, temp.c_str(), dirFd, leaf.c_str()) == 0;
    if (!done) unlinkat(dirFd, temp.c_str(), 0);
    close(fd);
  }
  close(dirFd);
  if (!done) writable_ = false;
}

ProgramIndex* ProgramIndexAt(const std::string& path) {
  static std::unique_ptr<ProgramIndex> index;
  if (path.empty()) return nullptr;
  if (!index || index->Path() != path) index = std::make_unique<ProgramIndex>(path);
  return index.get();
}

}  // namespace kova::host
