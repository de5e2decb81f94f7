// DOS names for host names: the upper-case 8.3 form where a host name already is one, and
// FIRST6~N.EXT aliases for the rest, handed out in the bytewise order of the host names so
// that they do not depend on the order the host lists a directory in.
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/charset.h"
#include "dos/dos_internal.h"

namespace kova::dos {
namespace {

// Characters DOS allows in a name besides letters, digits and the bytes from 0x80 up.
bool IsDosPunctuation(unsigned char c) {
  static constexpr std::string_view Allowed = "!#$%&'()-@^_`{}~";
  return Allowed.find(static_cast<char>(c)) != std::string_view::npos;
}

// The five bytes of the row 0x80-0x9F that hold no character in the Windows set can be in
// no name: no host name stands for them, so a name made with one could never be found again.
bool IsDosNameChar(unsigned char c) {
  if (c >= 0x80) return Cp1252ToUnicode(c) != 0;
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return IsDosPunctuation(c);
}

bool IsReservedDevice(std::string_view base) {
  static constexpr std::string_view Devices[] = {"CON",  "NUL",  "AUX",  "PRN",  "COM1", "COM2",
                                                 "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
  for (std::string_view d : Devices) {
    if (base == d) return true;
  }
  return false;
}

// One field of a name in its fixed-width form: '*' fills the rest with '?', spaces pad.
void FillField(std::string_view part, char* out, size_t width) {
  size_t i = 0;
  for (; i < width && i < part.size(); ++i) {
    if (part[i] == '*') {
      for (; i < width; ++i) out[i] = '?';
      return;
    }
    out[i] = part[i];
  }
  for (; i < width; ++i) out[i] = ' ';
}

// The eleven-character form DOS compares names in: eight for the name, three for the
// extension. "." and ".." keep their dots in the name field.
void FixedForm(std::string_view name, char out[11]) {
  if (name == "." || name == "..") {
    FillField(name, out, 8);
    FillField("", out + 8, 3);
    return;
  }
  size_t dot = name.find('.');
  FillField(name.substr(0, dot), out, 8);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  FillField(ext, out + 8, 3);
}

// The characters of a host name part for an alias: each code point that cp1252 has and
// DOS allows, upper-cased; '_' for every other one (and for a byte that is not UTF-8).
std::string AliasChars(std::string_view part, size_t most) {
  std::string out;
  while (!part.empty() && out.size() < most) {
    char c;
    if (static_cast<unsigned char>(part[0]) < 0x80) {
      c = UpperCp1252(part[0]);  // ASCII is itself in cp1252
      part.remove_prefix(1);
    } else {
      std::optional<uint8_t> byte = UnicodeToCp1252(TakeUtf8(part));
      c = byte ? UpperCp1252(static_cast<char>(*byte)) : '_';
    }
    out += IsDosNameChar(static_cast<unsigned char>(c)) ? c : '_';
  }
  return out;
}

struct AliasParts {
  std::string base;  // at most six characters
  std::string ext;   // at most three, without the dot
};

AliasParts AliasPartsOf(std::string_view host) {
  size_t start = host.find_first_not_of('.');
  host = start == std::string_view::npos ? std::string_view() : host.substr(start);
  size_t dot = host.rfind('.');
  AliasParts parts;
  if (dot == std::string_view::npos) {
    parts.base = AliasChars(host, 6);
  } else {
    parts.base = AliasChars(host.substr(0, dot), 6);
    parts.ext = AliasChars(host.substr(dot + 1), 3);
  }
  if (parts.base.empty()) parts.base = "_";
  return parts;
}

std::string AliasName(const AliasParts& parts, unsigned n) {
  char number[12];
  size_t digits = sizeof number;
  do {
    number[--digits] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0 && digits > 1);
  number[--digits] = '~';
  const size_t length = sizeof number - digits;
  std::string name;
  name.reserve(12);
  name.append(parts.base, 0, std::min<size_t>(parts.base.size(), 8 - std::min<size_t>(length, 8)));
  name.append(number + digits, length);
  if (!parts.ext.empty()) name.append(1, '.').append(parts.ext);
  return name;
}

}  // namespace

bool IsValid83(std::string_view upper) {
  size_t dot = upper.find('.');
  std::string_view base = upper.substr(0, dot);
  std::string_view ext;
  if (dot != std::string_view::npos) {
    ext = upper.substr(dot + 1);
    if (ext.empty() || ext.size() > 3) return false;
  }
  if (base.empty() || base.size() > 8) return false;
  for (unsigned char c : base) {
    if (!IsDosNameChar(c)) return false;
  }
  for (unsigned char c : ext) {
    if (!IsDosNameChar(c)) return false;
  }
  return !IsReservedDevice(base);
}

bool IsLongPart(std::string_view part) {
  if (part.empty() || part.find_first_not_of('.') == std::string_view::npos) return false;
  if (HasWildcards(part) || part.find('/') != std::string_view::npos) return false;
  if (HasUndefinedCp1252(part)) return false;
  // "NAME." is DOS's way of saying "no extension", not a name of its own.
  if (part.size() > 1 && part.back() == '.' && part[part.size() - 2] != '.') {
    part.remove_suffix(1);
  }
  return !IsValid83(UpperText(part));
}

std::string NewHostName(std::string_view part, bool longNames) {
  const std::string upper = UpperText(part);
  if (IsValid83(upper)) return Cp1252ToUtf8(LowerText(upper));
  if (!longNames || !IsLongPart(part)) return {};
  std::string host = Cp1252ToUtf8(part);
  return host.size() <= 255 ? host : std::string();
}

bool TooLongFor83(std::string_view host) {
  if (host.size() <= 12) return false;
  if (host.size() > 36) return true;
  for (unsigned char c : host) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool HasWildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

std::string CutTo83(std::string_view component) {
  if (component.find_first_not_of('.') == std::string_view::npos) return std::string(component);
  size_t dot = component.find('.');
  std::string out(component.substr(0, std::min<size_t>(dot, 8)));
  if (dot != std::string_view::npos) {
    std::string_view ext = component.substr(dot + 1);
    ext = ext.substr(0, std::min<size_t>(ext.find('.'), 3));
    if (!ext.empty()) out += "." + std::string(ext);
  }
  return out;
}

bool NamesNothing(std::string_view component) {
  if (component == "." || component == "..") return false;
  if (HasUndefinedCp1252(component)) return true;
  return CutTo83(component).empty() || component.find_first_not_of('.') == std::string_view::npos;
}

bool MatchPattern(std::string_view pattern, std::string_view name) {
  char p[11], n[11];
  FixedForm(pattern, p);
  FixedForm(name, n);
  for (int i = 0; i < 11; ++i) {
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return true;
}

std::optional<std::string> HostNameToDos(std::string_view hostName) {
  return Utf8ToCp1252(hostName);
}

std::string KeptHostName(std::string_view sourceHost, std::string_view destDos, KeptName kept) {
  if (kept.whole) return std::string(sourceHost);
  // The host extension runs from the last dot, leading dots apart (".profile" has none).
  const size_t lead = sourceHost.find_first_not_of('.');
  size_t dot = sourceHost.rfind('.');
  if (lead == std::string_view::npos || dot == std::string_view::npos || dot < lead) {
    dot = sourceHost.size();
  }
  const size_t destDot = destDos.find('.');
  std::string name = kept.stem ? std::string(sourceHost.substr(0, dot))
                               : Cp1252ToUtf8(LowerText(destDos.substr(0, destDot)));
  if (kept.ext) {
    name += sourceHost.substr(dot);
  } else if (destDot != std::string_view::npos) {
    name += Cp1252ToUtf8(LowerText(destDos.substr(destDot)));
  }
  constexpr size_t HostNameMax = 255;
  if (name.empty() || name.size() > HostNameMax || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    return {};
  }
  return name;
}

size_t NameIndex::Find(const std::vector<NameEntry>& entries, std::string_view name) const {
  if (slots_.empty() || name.empty()) return npos;
  const size_t mask = slots_.size() - 1;
  for (size_t at = std::hash<std::string_view>{}(name)&mask;; at = (at + 1) & mask) {
    const uint32_t slot = slots_[at];
    if (slot == 0) return npos;
    if (slot >= 2 && entries[slot - 2].*field_ == name) return slot - 2;
  }
}

bool NameIndex::Insert(const std::vector<NameEntry>& entries, size_t i) {
  const std::string& name = entries[i].*field_;
  if (name.empty()) return false;
  // Kept at most three quarters full: a few probes a search, four bytes a slot.
  if ((used_ + erased_ + 1) * 4 > slots_.size() * 3) {
    Rebuild(entries, std::max<size_t>(16, (used_ + 1) * 2));
  }
  const size_t mask = slots_.size() - 1;
  size_t free = npos;
  for (size_t at = std::hash<std::string_view>{}(name)&mask;; at = (at + 1) & mask) {
    const uint32_t slot = slots_[at];
    if (slot == 0) {
      if (free == npos) free = at;
      break;
    }
    if (slot == 1) {
      if (free == npos) free = at;
    } else if (entries[slot - 2].*field_ == name) {
      return false;
    }
  }
  if (slots_[free] == 1) --erased_;
  slots_[free] = static_cast<uint32_t>(i + 2);
  ++used_;
  return true;
}

void NameIndex::Erase(const std::vector<NameEntry>& entries, size_t i) {
  const std::string& name = entries[i].*field_;
  if (slots_.empty() || name.empty()) return;
  const size_t mask = slots_.size() - 1;
  for (size_t at = std::hash<std::string_view>{}(name)&mask;; at = (at + 1) & mask) {
    const uint32_t slot = slots_[at];
    if (slot == 0) return;
    if (slot == i + 2) {
      slots_[at] = 1;
      --used_;
      ++erased_;
      // Erased slots lengthen every search that misses: past a quarter, start afresh.
      if (erased_ * 4 > slots_.size()) Rebuild(entries, std::max<size_t>(16, used_ * 2));
      return;
    }
  }
}

void NameIndex::Clear() {
  slots_.clear();
  slots_.shrink_to_fit();
  used_ = erased_ = 0;
}

void NameIndex::Reserve(size_t names) {
  if (slots_.empty() && names > 0) {
    size_t size = 16;
    while (size * 3 < names * 4 + 4) size *= 2;
    slots_.assign(size, 0);
  }
}

void NameIndex::Rebuild(const std::vector<NameEntry>& entries, size_t slots) {
  size_t size = 16;
  while (size < slots) size *= 2;
  std::vector<uint32_t> old;
  old.swap(slots_);
  slots_.assign(size, 0);
  used_ = erased_ = 0;
  const size_t mask = size - 1;
  for (uint32_t slot : old) {
    if (slot < 2) continue;
    size_t at = std::hash<std::string_view>{}(entries[slot - 2].*field_) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = slot;
    ++used_;
  }
}

std::string AliasKeyFor(std::string_view host) {
  AliasParts parts = AliasPartsOf(host);
  return parts.base + "." + parts.ext;
}

bool AliasKeyOf(std::string_view alias, std::string& key, unsigned& number, bool& baseCut) {
  const size_t tilde = alias.find('~');
  if (tilde == std::string_view::npos || tilde == 0) return false;
  const size_t dot = alias.find('.', tilde);
  const std::string_view digits = alias.substr(tilde + 1, dot - tilde - 1);
  if (digits.empty() || digits.size() > 6) return false;
  number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  key = std::string(alias.substr(0, tilde)) + ".";
  if (dot != std::string_view::npos) key += alias.substr(dot + 1);
  // Bases are at most six characters; one that fills all the room the number leaves may
  // have been longer.
  baseCut = tilde == 8 - 1 - digits.size() && tilde < 6;
  return true;
}

std::string FreeAlias(std::string_view host, const std::vector<NameEntry>& entries,
                      const NameIndex& byDos, unsigned& hint) {
  AliasParts parts = AliasPartsOf(host);
  for (unsigned n = std::max(hint, 1u); n <= 999999; ++n) {
    std::string alias = AliasName(parts, n);
    if (byDos.Find(entries, alias) == NameIndex::npos) {
      hint = n + 1;
      return alias;
    }
  }
  return {};
}

void SortByHost(std::vector<NameEntry>& entries) {
  auto byHost = [](const NameEntry& a, const NameEntry& b) { return a.host < b.host; };
  if (entries.empty() || std::is_sorted(entries.begin(), entries.end(), byHost)) return;
  // Names of one directory often share a long start ("Report 2024-01.txt"): past the
  // start they all share, the next eight bytes as one number decide most comparisons.
  // Host names hold no NUL, so the zeros after a short name sort it first, as it should.
  const std::string_view first = entries[0].host;
  size_t common = first.size();
  for (const NameEntry& e : entries) {
    const size_t most = std::min(common, e.host.size());
    size_t i = 0;
    while (i < most && e.host[i] == first[i]) ++i;
    common = i;
  }
  struct Key {
    uint64_t head;
    uint32_t at;
  };
  std::vector<Key> order;
  order.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& host = entries[i].host;
    uint64_t head = 0;
    for (size_t b = common; b < common + 8; ++b) {
      head = head << 8 | (b < host.size() ? static_cast<unsigned char>(host[b]) : 0u);
    }
    order.push_back(Key{head, static_cast<uint32_t>(i)});
  }
  std::sort(order.begin(), order.end(), [&entries, common](const Key& a, const Key& b) {
    if (a.head != b.head) return a.head < b.head;
    return entries[a.at].host.compare(common, std::string::npos, entries[b.at].host, common,
                                      std::string::npos) < 0;
  });
  // The entries moved into their places where they are, one cycle of places at a time:
  // place p takes the entry that was at order[p].
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i].at == i) continue;
    NameEntry first = std::move(entries[i]);
    size_t p = i;
    for (;;) {
      const size_t from = order[p].at;
      order[p].at = static_cast<uint32_t>(p);
      if (from == i) {
        entries[p] = std::move(first);
        break;
      }
      entries[p] = std::move(entries[from]);
      p = from;
    }
  }
}

void AssignDosNames(std::vector<NameEntry>& entries, const AliasRecall* recall, NameIndex* byDos) {
  SortByHost(entries);
  NameIndex own(&NameEntry::dos);
  NameIndex& taken = byDos != nullptr ? *byDos : own;
  taken.Clear();
  taken.Reserve(entries.size());
  std::vector<uint32_t> needAlias;
  // Plain forms first: a host name that already is an 8.3 name keeps it, unless a case
  // twin sorting before it has taken it.
  for (size_t i = 0; i < entries.size(); ++i) {
    NameEntry& e = entries[i];
    e.dos.clear();
    if (TooLongFor83(e.host)) {
      needAlias.push_back(static_cast<uint32_t>(i));
      continue;
    }
    // An ASCII name is its own cp1252 form: most names skip the conversion.
    std::string upper;
    if (std::all_of(e.host.begin(), e.host.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      upper = e.host;
      for (char& c : upper) c = UpperCp1252(c);
    } else if (std::optional<std::string> cp = HostNameToDos(e.host)) {
      upper = UpperText(*cp);
    } else {
      needAlias.push_back(static_cast<uint32_t>(i));
      continue;
    }
    if (IsValid83(upper) && taken.Find(entries, upper) == NameIndex::npos) {
      e.dos = std::move(upper);
      taken.Insert(entries, i);
      continue;
    }
    needAlias.push_back(static_cast<uint32_t>(i));
  }
  // An alias this run has shown before stays with its name while it is still free, so
  // that removing one file never moves another's alias under a command acting on them.
  if (recall != nullptr && *recall && !needAlias.empty()) {
    std::vector<uint32_t> still;
    for (uint32_t i : needAlias) {
      const std::string* shown = (*recall)(entries[i].host);
      if (shown != nullptr && taken.Find(entries, *shown) == NameIndex::npos) {
        entries[i].dos = *shown;
        taken.Insert(entries, i);
      } else {
        still.push_back(i);
      }
    }
    needAlias.swap(still);
  }
  // Then the aliases, each the smallest number still free for its base and extension.
  // The numbers tried for one base only ever grow, so a hint saves trying them again.
  std::unordered_map<std::string, unsigned> nextTry;
  for (uint32_t i : needAlias) {
    AliasParts parts = AliasPartsOf(entries[i].host);
    std::string key = parts.base + "." + parts.ext;
    unsigned& n = nextTry.try_emplace(key, 1).first->second;
    for (; n <= 999999; ++n) {
      std::string alias = AliasName(parts, n);
      if (taken.Find(entries, alias) == NameIndex::npos) {
        entries[i].dos = std::move(alias);
        taken.Insert(entries, i);
        ++n;  // taken now
        break;
      }
    }
  }
}

}  // namespace kova::dos
