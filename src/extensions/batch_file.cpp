// Finding and reading batch files. A file is read whole with O_NONBLOCK and checked to be
// a regular file first, so a FIFO or a device put where a batch file was never blocks the
// shell; each line that is UTF-8 is turned into the shell's character set.
#include "extensions/batch_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/ascii.h"
#include "base/charset.h"
#include "dos/dos.h"
#include "programs/loader.h"
#include "shell/launcher.h"
#include "shell/shell.h"

namespace kova::extensions {
namespace {

constexpr char CtrlZ = 26;

bool IsRegularFile(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HasDirectoryPart(std::string_view word) {
  return word.find_first_of("\\/:") != std::string_view::npos;
}

// The extension of the last part of a path, the dot included; empty when it has none.
std::string_view ExtensionOf(std::string_view word) {
  size_t start = word.find_last_of("\\/:");
  start = start == std::string_view::npos ? 0 : start + 1;
  size_t dot = word.find('.', start);
  return dot == std::string_view::npos ? std::string_view() : word.substr(dot);
}

// A name that shows as itself in capitals: at most 8 characters, a dot and 3, none that
// DOS refuses. Its DOS name needs no listing of its directory.
bool Plain83(std::string_view name) {
  const size_t dot = name.find('.');
  const std::string_view stem = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (stem.empty() || stem.size() > 8 || ext.size() > 3 ||
      ext.find('.') != std::string_view::npos) {
    return false;
  }
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || u >= 0x7F ||
        std::string_view("\"*+,/:;<=>?[]|").find(c) != std::string_view::npos) {
      if (c != '.') return false;
    }
    if (c >= 'A' && c <= 'Z') return false;  // a case twin may hold the plain name
  }
  return true;
}

// The DOS file name shown for a host file: its DOS name when it lies on a drive, else its
// host name in capitals.
std::string ShownName(shell::Shell& shell, const std::string& host) {
  const std::string base = host.substr(host.rfind('/') + 1);
  if (Plain83(base)) return UpperText(base);
  std::string dos = shell.dos->DosPathOfHost(host).value_or(std::string());
  if (!dos.empty()) return dos.substr(dos.find_last_of("\\:") + 1);
  return UpperText(Utf8ToCp1252(base).value_or(base));
}

// The lines of the file's bytes. A Ctrl+Z ends the text, as on DOS.
void SplitLines(std::string_view bytes, BatchText& text) {
  bytes = bytes.substr(0, bytes.find(CtrlZ));
  while (!bytes.empty()) {
    size_t nl = bytes.find('\n');
    std::string_view line = bytes.substr(0, nl);
    bytes = nl == std::string_view::npos ? std::string_view() : bytes.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    unsigned char refused = 0;
    std::string kept;
    if (line.size() > MaxBatchLine) {
      refused = RefusedLong;
    } else if (line.find('\0') != std::string_view::npos) {
      refused = RefusedNul;
    } else {
      kept = Utf8ToCp1252(line).value_or(std::string(line));
      for (char& c : kept) {
        if (c == '\t' || c == '\r') c = ' ';
      }
    }
    std::string_view trimmed = TrimBlanks(kept);
    if (trimmed.size() > 1 && trimmed[0] == ':' && trimmed[1] != ':') {
      std::string label = LabelName(trimmed);
      if (!label.empty()) text.labels[label].push_back(text.lines.size());
    }
    text.lines.push_back(std::move(kept));
    text.refused.push_back(refused);
  }
}

}  // namespace

std::string LabelName(std::string_view text) {
  text = TrimBlanks(text);
  while (!text.empty() && text.front() == ':') text.remove_prefix(1);
  size_t end = text.find_first_of(" \t+:;,=");
  return UpperText(text.substr(0, end));
}

std::optional<BatchFileRef> FindBatchFile(shell::Shell& shell, std::string_view word) {
  if (word.empty() || HasUndefinedCp1252(word) || word.find('"') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view ext = ExtensionOf(word);
  if (!ext.empty() && !SameIgnoringAsciiCase(ext, ".BAT")) return std::nullopt;
  std::string name(word);
  if (ext.empty()) {
    if (!name.empty() && (name.back() == '\\' || name.back() == '/' || name.back() == ':')) {
      return std::nullopt;
    }
    name += ".BAT";
  }
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  if (std::optional<std::string> host = shell.dos->HostPath(name); host && IsRegularFile(*host)) {
    return BatchFileRef{*host, ShownName(shell, *host)};
  }
  if (HasDirectoryPart(word)) return std::nullopt;
  // Along PATH as programs are looked for, from the same kept listings and index: a fresh
  // shell would otherwise read each PATH directory whole for every program it starts.
  std::string upper = Cp1252ToUtf8(name);
  for (char& c : upper) c = UpperAscii(c);
  host::LaunchContext ctx = shell::LaunchContextOf(shell);
  std::optional<std::string> found = host::FindOnPath(upper, ctx.pathDirs, ctx.programIndex);
  if (found && IsRegularFile(*found)) return BatchFileRef{*found, ShownName(shell, *found)};
  return std::nullopt;
}

std::optional<BatchFileRef> FindBatchFileArgument(shell::Shell& shell, const std::string& arg) {
  if (IsRegularFile(arg)) {
    std::string host = arg;
    if (host[0] != '/') host = shell.options.hostWorkingDir + "/" + host;
    return BatchFileRef{host, ShownName(shell, host)};
  }
  const std::optional<std::string> dos = Utf8ToCp1252(arg);
  if (!dos) return std::nullopt;
  return FindBatchFile(shell, *dos);
}

std::shared_ptr<const BatchText> ReadBatchFile(const BatchFileRef& file, std::string& why) {
  why = BatchFileMissing;
  int fd = open(file.hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  if (static_cast<uint64_t>(st.st_size) > MaxBatchFileBytes) {
    close(fd);
    why = BatchFileTooLarge;
    return nullptr;
  }
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return nullptr;
    }
    if (n == 0) break;
    // The file may grow while it is read: what passes the limit is refused all the same.
    if (bytes.size() + static_cast<size_t>(n) > MaxBatchFileBytes) {
      close(fd);
      why = BatchFileTooLarge;
      return nullptr;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  auto text = std::make_shared<BatchText>();
  SplitLines(bytes, *text);
  why.clear();
  return text;
}

}  // namespace kova::extensions
