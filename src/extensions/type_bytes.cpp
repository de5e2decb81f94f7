// TYPE's byte path: the same argument search as TYPE, the DOS layer's own reads.
#include "extensions/type_bytes.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>

#include "commands/files/file_helpers.h"
#include "commands/files/files_common.h"
#include "commands/files/pause_abort.h"
#include "dos/dos.h"
#include "extensions/executor.h"
#include "shell/shell.h"

namespace kova::extensions {
namespace {

constexpr uint8_t ShownFileMask =
    dos::AttrReadOnly | dos::AttrHidden | dos::AttrSystem | dos::AttrArchive;
constexpr const char* WillNotOpen = "File will not open";
constexpr size_t Block = 64 * 1024;
constexpr size_t SendBlock = 1 << 20;

// The file's bytes onto fd: by sendfile where the host takes it (no copy through us; a
// pipe or a file), else read and written in blocks. false when the output is gone (a
// pipe whose reader ended) or the file could not be read.
bool CopyOut(dos::Dos& dos, int handle, int fd, std::string& buf, bool& outputGone,
             const WhileFull& whileFull) {
  std::string path = dos.HostPathOfHandle(handle);
  int in = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in >= 0) {
    int64_t sent = 0;
    for (;;) {
      ssize_t n = sendfile(fd, in, nullptr, SendBlock);
      if (n > 0) {
        sent += n;
        continue;
      }
      if (n == 0) {
        close(in);
        return true;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        WaitWritable(fd, whileFull);
        continue;
      }
      const bool unsupported = (errno == EINVAL || errno == ENOSYS) && sent == 0;
      if (errno == EPIPE) outputGone = true;
      close(in);
      if (!unsupported) return false;
      break;  // nothing sent: all of it the ordinary way
    }
  }
  for (;;) {
    int64_t n = dos.DosReadBlock(handle, buf.data(), buf.size());
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteWaiting(fd, std::string_view(buf.data(), static_cast<size_t>(n)), whileFull)) {
      outputGone = true;
      return false;
    }
  }
}

}  // namespace

int TypeBytes(shell::Shell& sh, int fd, const WhileFull& whileFull) {
  if (sh.line.ArgCount < 2) {
    WriteError(sh, commands::InvalidParameterCount);
    return 1;
  }
  dos::Dos& dos = *sh.dos;
  std::string buf(Block, '\0');
  bool failed = false;
  bool outputGone = false;
  for (int i = 2; i <= sh.line.ArgCount && !outputGone; ++i) {
    commands::ArgumentSearch s(sh, sh.Arg(i), ShownFileMask);
    if (!s.Matched()) {
      WriteError(sh, commands::PathNotFoundMessage);
      failed = true;
      continue;
    }
    for (; s.Matched() && !outputGone; s.Next()) {
      int handle = -1;
      if (dos.DosOpenFile(s.FullName(), handle) != dos::DosOk) {
        WriteError(sh, WillNotOpen);
        failed = true;
        continue;
      }
      if (!CopyOut(dos, handle, fd, buf, outputGone, whileFull) && !outputGone) failed = true;
      dos.DosCloseFile(handle);
      if (commands::StopRequested(sh)) return 1;
    }
  }
  return failed ? 1 : 0;
}

}  // namespace kova::extensions
