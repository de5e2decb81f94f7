// Running pipelines. Every program of a pipeline starts before any built-in runs, in one
// process group; whatever a stage writes for a built-in or for the window is drained by
// a thread into memory, so no stage ever waits on one that cannot run yet. Built-ins run
// in order on the shell's own thread.
#include "extensions/executor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/ascii.h"
#include "base/charset.h"
#include "commands/dispatch.h"
#include "commands/switches.h"
#include "extensions/batch.h"
#include "extensions/byte_queue.h"
#include "extensions/extension_state.h"
#include "extensions/extension_words.h"
#include "extensions/pipe_sink.h"
#include "extensions/redirection.h"
#include "extensions/type_bytes.h"
#include "programs/direct_process.h"
#include "shell/launcher.h"
#include "shell/shell.h"
#include "shell/tokeniser.h"
#include "textwindow/output_sink.h"
#include "window/window_codes.h"

namespace kova::extensions {
namespace {

constexpr int WaitStepMs = 10;
// What a queue of program output may hold: while its reader (a built-in, or the window
// once the built-ins are done) reads on its own, little; while it waits for its turn, a
// great deal, so that a program that never ends cannot take all the memory either.
constexpr size_t ActiveLimit = 1 << 20;
constexpr size_t PendingLimit = size_t{256} << 20;

// Output nobody keeps (NUL).
class NullSink : public textwindow::OutputSink {
 public:
  void Put(std::string_view) override {}
};

class QueueSource : public InputSource {
 public:
  explicit QueueSource(ByteQueue& q) : queue_(q) {}
  bool Read(std::string& chunk) override { return queue_.Take(chunk) == ByteQueue::Got::Bytes; }

 private:
  ByteQueue& queue_;
};

// The process group of the pipeline running now, ended with the shell if the shell ends
// while it runs (EXIT or a stop from the keyboard inside a built-in stage).
pid_t activeGroup = 0;

void EndActiveGroup() {
  if (activeGroup > 0) killpg(activeGroup, SIGTERM);
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool IsDriveSwitch(const char* c) {
  return IsAsciiLetter(c[0]) && c[1] == ':' && c[2] == 0;
}

// A command the shell itself runs (as opposed to a program it starts), for the split line.
bool IsShellCommand(shell::Shell& shell) {
  const char* word = shell.line.ArgumentList[1];
  return word[0] == 0 || IsExtensionWord(word) || commands::IsBuiltinWord(word) ||
         IsDriveSwitch(shell.line.CommandLine) || IsBatchWord(shell);
}

// Commands that read the files their words name: a redirection onto one of those would
// replace what they read.
bool ReadsItsWords(shell::Shell& shell, bool program) {
  if (program) return true;
  const char* word = shell.line.ArgumentList[1];
  return shell::SameWord(word, "TYPE") || shell::SameWord(word, "MORE");
}

constexpr const char* DiskFull = "Insufficient disk space for ";

// The target of the command's output redirection as typed (the last > or >> wins).
std::string OutputTargetText(const SimpleCommand& command) {
  std::string target;
  for (const Redirection& r : command.redirections) {
    if (r.kind == RedirectKind::Output || r.kind == RedirectKind::Append) target = r.target;
  }
  return target;
}

struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> IdOfHost(const std::string& host) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

std::optional<FileId> IdOfFd(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

struct Stage {
  const SimpleCommand* command = nullptr;
  bool program = false;
  std::string commandLine;  // a program's, as the loader gets it
  CommandFiles files;
  int pipeIn = -1;   // read end from the stage before
  int pipeOut = -1;  // write end to the stage after
  std::unique_ptr<ByteQueue> inQueue;
  std::unique_ptr<PipeDrain> inDrain;
  // A built-in's output for a program goes through memory: the built-in writes relayIn,
  // a thread keeps what comes, another feeds it to pipeOut as the program reads.
  int relayIn = -1;
  std::unique_ptr<ByteQueue> relayQueue;
  std::unique_ptr<PipeDrain> relayDrain;
  std::unique_ptr<PipeFeeder> relayFeeder;
  pid_t pid = -1;
  bool running = false;
  int status = 0;
  std::vector<FileId> reads;  // the files it reads
};

// Program text for the window: UTF-8 lines made the shell's lines.
// Program text for the window: UTF-8 lines made the shell's lines, written to the sink
// the line's output had when the pipeline began (the window, unless a caller redirected
// the whole line), never to a built-in's own sink of the moment.
class WindowWriter {
 public:
  explicit WindowWriter(textwindow::OutputSink& sink) : out_(sink) {}
  void Add(std::string_view bytes) {
    held_.append(bytes);
    size_t start = 0;
    for (size_t nl; (nl = held_.find('\n', start)) != std::string::npos; start = nl + 1) {
      Line(std::string_view(held_).substr(start, nl - start));
    }
    held_.erase(0, start);
    out_.Flush();
  }
  void End() {
    if (!held_.empty()) Line(held_);
    held_.clear();
    out_.Flush();
  }

 private:
  void Line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out_.Write(Utf8ToCp1252Replacing(line)).EndLine();
  }
  textwindow::ConsoleOutput out_;
  std::string held_;
};

// The window's messages while programs run: Ctrl+C and Ctrl+Break go to every stage
// instead of stopping the shell; other keys wait in the console's queue as typed ahead.
void PumpMessages(shell::Shell& shell, pid_t group) {
  host::Message msg;
  while (shell.windows.PeekMessage(msg)) {
    const bool interrupt = (msg.message == host::WM_CHAR && msg.wParam == 3) ||
                           (msg.message == host::WM_KEYDOWN && msg.wParam == host::VK_CANCEL);
    if (interrupt) {
      if (group > 0) killpg(group, SIGINT);
      shell.stopped = true;
      continue;
    }
    if (msg.message == host::WM_QUIT) {
      EndActiveGroup();
      shell.console.StopProgram();
    }
    shell.windows.TranslateMessage(msg);
    shell.windows.DispatchMessage(msg);
  }
}

class PipelineRun {
 public:
  PipelineRun(shell::Shell& shell, const Pipeline& p) : shell_(shell), pipeline_(p) {}
  ~PipelineRun() {
    for (Stage& s : stages_) {
      CloseFd(s.pipeIn);
      CloseFd(s.pipeOut);
      CloseFd(s.relayIn);
    }
    CloseFd(windowWrite_);
    CloseFd(devNull_);
  }

  int Run() {
    if (!Prepare()) return 1;
    struct sigaction ignore = {}, before = {}, beforeFsize = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    // Past a file size limit a write fails (EFBIG) as on a full disk, not the whole shell.
    sigaction(SIGXFSZ, &ignore, &beforeFsize);
    StartPrograms();
    StartDrains();
    RunBuiltins();
    WaitForPrograms();
    for (Stage& s : stages_) {
      if (s.relayDrain) s.relayDrain->Join();
      if (s.relayFeeder) s.relayFeeder->Join();
    }
    sigaction(SIGPIPE, &before, nullptr);
    sigaction(SIGXFSZ, &beforeFsize, nullptr);
    for (Stage& s : stages_) s.files.Finish();
    return stages_.back().status;
  }

 private:
  ExtensionState& State() { return StateOf(shell_); }

  // Opens every stage's files and checks them; false (with the line written) when the
  // pipeline cannot run, and then nothing has changed on disk.
  bool Prepare() {
    stages_.resize(pipeline_.stages.size());
    std::vector<FileId> targets;
    for (size_t i = 0; i < stages_.size(); ++i) {
      Stage& s = stages_[i];
      s.command = &pipeline_.stages[i];
      FillLine(shell_, s.command->text);
      s.program = !IsShellCommand(shell_);
      if (s.program) {
        bool announced = false;
        s.commandLine = shell::LoaderCommandLine(shell_, announced);
      }
      if (ReadsItsWords(shell_, s.program)) {
        for (int w = 2; w <= shell_.line.ArgCount; ++w) {
          std::string word(shell_.Arg(w));
          if (word.find_first_of("*?") != std::string::npos) continue;
          if (std::optional<std::string> host = shell_.dos->HostPath(word)) {
            if (std::optional<FileId> id = IdOfHost(*host)) s.reads.push_back(*id);
          }
        }
      }
      if (std::string why = s.files.Open(shell_, *s.command); !why.empty()) return Refuse(why);
      if (std::optional<FileId> id = IdOfFd(s.files.inFd)) s.reads.push_back(*id);
      for (const std::string& t : s.files.ExistingTargets()) {
        if (std::optional<FileId> id = IdOfHost(t)) targets.push_back(*id);
      }
    }
    for (const Stage& s : stages_) {
      for (const FileId& r : s.reads) {
        for (const FileId& t : targets) {
          if (r == t) return Refuse(OntoItself);
        }
      }
    }
    for (size_t i = 0; i + 1 < stages_.size(); ++i) {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) != 0) return Refuse("Not enough memory to run");
      stages_[i].pipeOut = fds[1];
      stages_[i + 1].pipeIn = fds[0];
    }
    return true;
  }

  bool Refuse(std::string_view why) {
    for (Stage& s : stages_) s.files.Abandon();
    WriteError(shell_, why);
    return false;
  }

  int DevNull() {
    if (devNull_ < 0) devNull_ = open("/dev/null", O_RDWR | O_CLOEXEC);
    return devNull_;
  }

  // Where a program's text for the window goes: straight to our stdout in one shot, else
  // a pipe drained into the window queue.
  int WindowFd(bool error) {
    if (State().oneShot) return error ? 2 : 1;
    if (windowWrite_ < 0) {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) != 0) return DevNull();
      windowWrite_ = fds[1];
      windowQueue_.SetLimit(PendingLimit);
      windowDrain_ = std::make_unique<PipeDrain>(fds[0], windowQueue_);
    }
    return windowWrite_;
  }

  int OutputFd(Stage& s) {
    switch (s.files.OutKind()) {
      case OutputTarget::Kind::File:
        return s.files.OutFd();
      case OutputTarget::Kind::Null:
        return DevNull();
      case OutputTarget::Kind::Window:
        break;
    }
    if (!s.files.OutRedirected() && s.pipeOut >= 0) return s.pipeOut;
    // > CON in a pipe: the window, and the next stage reads nothing.
    CloseFd(s.pipeOut);
    return WindowFd(false);
  }

  int ErrorFd(Stage& s, int outFd) {
    switch (s.files.ErrKind()) {
      case OutputTarget::Kind::File:
        return s.files.ErrFd();
      case OutputTarget::Kind::Null:
        return DevNull();
      case OutputTarget::Kind::Window:
        break;
    }
    // 2>&1 with the output still on the window, or no 2> at all.
    for (const Redirection& r : s.command->redirections) {
      if (r.kind == RedirectKind::ErrorToOutput && s.files.ErrFd() < 0 &&
          s.files.OutKind() == OutputTarget::Kind::Window) {
        return outFd;
      }
    }
    return WindowFd(true);
  }

  void StartPrograms() {
    shell_.Out().Flush();  // what the shell wrote comes before what programs write
    if (!State().oneShot) host::PtyProcess::ChildEventFd();  // ends noted from the start
    for (size_t i = 0; i < stages_.size(); ++i) {
      Stage& s = stages_[i];
      if (!s.program) continue;
      int in = s.files.inFd >= 0 ? s.files.inFd : s.pipeIn;
      if (in < 0) in = State().oneShot ? 0 : DevNull();
      int out = OutputFd(s);
      int err = ErrorFd(s, out);
      FillLine(shell_, s.command->text);
      host::LaunchContext ctx = shell::LaunchContextOf(shell_);
      host::DirectStart started = host::StartDirect(s.commandLine, ctx, in, out, err, group_);
      CloseFd(s.pipeIn);
      CloseFd(s.pipeOut);
      if (started.pid < 0) {
        WriteOutcome(started.code);
        s.status = 1;
        continue;
      }
      s.pid = started.pid;
      s.running = true;
      if (group_ == 0) {
        group_ = started.pid;
        activeGroup = group_;
      }
    }
  }

  // Every built-in fed by a pipe has its input read from the start, so that no stage
  // before it waits on it while an earlier built-in runs.
  bool BuiltinAfter(size_t i) const {
    for (size_t j = i + 1; j < stages_.size(); ++j) {
      if (!stages_[j].program) return true;
    }
    return false;
  }

  // While a built-in waits on a full pipe the window gets what the other stages wrote
  // for it, and the keys are read: nothing downstream waits on the shell's own thread.
  // Only a built-in later in the pipeline still could, so a built-in that writes for a
  // program before it writes into memory instead (see Stage).
  void StartDrains() {
    for (size_t i = 0; i < stages_.size(); ++i) {
      Stage& s = stages_[i];
      if (s.program) continue;
      if (s.pipeOut >= 0 && i + 1 < stages_.size() && stages_[i + 1].program &&
          BuiltinAfter(i + 1)) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
          s.relayIn = fds[1];
          s.relayQueue = std::make_unique<ByteQueue>();
          s.relayDrain = std::make_unique<PipeDrain>(fds[0], *s.relayQueue);
          s.relayFeeder = std::make_unique<PipeFeeder>(*s.relayQueue, s.pipeOut);
          s.pipeOut = -1;  // the feeder closes it
        }
      }
      if (PipeWriteFd(s) >= 0) MakeWritesWait(PipeWriteFd(s));
      if (s.pipeIn < 0) continue;
      if (s.files.inFd >= 0) {
        CloseFd(s.pipeIn);  // < wins over the pipe
        continue;
      }
      s.inQueue = std::make_unique<ByteQueue>();
      // A built-in before it runs first and writes all it has; a program is held back
      // once a great deal waits.
      if (i > 0 && stages_[i - 1].program) s.inQueue->SetLimit(PendingLimit);
      s.inDrain = std::make_unique<PipeDrain>(s.pipeIn, *s.inQueue);
      s.pipeIn = -1;  // the drain closes it
    }
  }

  WhileFull WhileFullHook() {
    return [this] {
      FlushWindowQueue(0);
      PumpMessages(shell_, group_);
    };
  }

  // Where a built-in writes for the next stage; -1 for none.
  static int PipeWriteFd(const Stage& s) { return s.relayIn >= 0 ? s.relayIn : s.pipeOut; }

  void WriteOutcome(unsigned code) {
    ExtensionState& st = State();
    textwindow::OutputSink& before = shell_.Out().Sink();
    if (st.errors != nullptr) shell_.Out().SetSink(*st.errors);
    shell::WriteLaunchOutcome(shell_, code);
    shell_.Out().SetSink(before);
    if (st.errors != nullptr) st.errors->Flush();
  }

  void RunBuiltins() {
    for (size_t i = 0; i < stages_.size(); ++i) {
      Stage& s = stages_[i];
      if (s.program) continue;
      FlushWindowQueue(0);
      std::unique_ptr<InputSource> source;
      if (s.files.inFd >= 0) {
        source = std::make_unique<FdInput>(s.files.inFd);
      } else if (s.inQueue) {
        s.inQueue->SetLimit(ActiveLimit);  // read from now on
        source = std::make_unique<QueueSource>(*s.inQueue);
      } else if (State().oneShot) {
        source = std::make_unique<FdInput>(0);  // no keyboard: standard input
      }
      ExtensionState& st = State();
      st.input = source.get();
      NullSink null;
      std::unique_ptr<textwindow::OutputSink> file;
      textwindow::OutputSink* sink = nullptr;
      textwindow::HostFileSink* fileSink = nullptr;
      st.outputIsWindow = false;
      switch (s.files.OutKind()) {
        case OutputTarget::Kind::File: {
          auto host = std::make_unique<textwindow::HostFileSink>(s.files.OutFd());
          fileSink = host.get();
          file = std::move(host);
          sink = file.get();
          break;
        }
        case OutputTarget::Kind::Null:
          sink = &null;
          break;
        case OutputTarget::Kind::Window:
          if (PipeWriteFd(s) >= 0 && !s.files.OutRedirected()) {
            file = std::make_unique<PipeSink>(PipeWriteFd(s), WhileFullHook());
            sink = file.get();
          } else {
            st.outputIsWindow = !st.oneShot;
          }
          break;
      }
      FillLine(shell_, s.command->text);
      shell_.dos->EndCommand();
      const int bytesFd = BytesFd(s, file != nullptr);
      bool writeFailed = false;
      if (bytesFd >= 0 && shell::SameWord(shell_.line.ArgumentList[1], "TYPE") &&
          !commands::AsksForTopic(shell_)) {
        shell_.Out().Flush();
        shell_.lastStatus = s.status = TypeBytes(shell_, bytesFd, WhileFullHook(), &writeFailed);
      } else {
        s.status = sink != nullptr ? shell_.DispatchTo(*sink, DispatchExtended)
                                   : (DispatchExtended(shell_), shell_.lastStatus);
      }
      shell_.dos->EndCommand();
      if (file) file->Flush();
      if (fileSink != nullptr && (writeFailed || fileSink->Failed())) {
        // Part of the output is not on disk: no cut-off file takes the name, nothing
        // reports success.
        s.files.Abandon();
        WriteError(shell_, DiskFull + OutputTargetText(*s.command));
        shell_.lastStatus = s.status = 1;
      }
      st.input = nullptr;
      st.outputIsWindow = true;
      CloseFd(s.relayIn);  // the next stage sees the end
      CloseFd(s.pipeOut);
      // What the built-in left unread is not read: a writer still writing gets EPIPE.
      if (s.inDrain) s.inDrain->Stop();
      s.inDrain.reset();
      s.inQueue.reset();
    }
  }

  // Where TYPE writes bytes as they are: a file, a pipe, NUL, or standard output in one
  // shot; -1 for the window.
  int BytesFd(Stage& s, bool toFileOrPipe) {
    if (s.files.OutKind() == OutputTarget::Kind::Null) return DevNull();
    if (toFileOrPipe) return s.files.OutFd() >= 0 ? s.files.OutFd() : PipeWriteFd(s);
    return State().oneShot ? 1 : -1;
  }

  void FlushWindowQueue(int waitMs) {
    if (!windowDrain_) return;
    std::string bytes;
    if (windowQueue_.Take(bytes, waitMs) == ByteQueue::Got::Bytes) window_.Add(bytes);
  }

  // Every stage is waited for. The stage that leads the process group is reaped last:
  // until then the group's id is still its, so the hang-up that ends whatever the stages
  // left running in it (children in the background) reaches nobody else.
  void WaitForPrograms() {
    CloseFd(windowWrite_);               // only the programs hold it now
    windowQueue_.SetLimit(ActiveLimit);  // read from now on
    Stage* leader = nullptr;
    for (Stage& s : stages_) {
      if (s.running && s.pid == group_) leader = &s;
    }
    const bool oneShot = State().oneShot;
    for (;;) {
      bool anyRunning = false;
      for (Stage& s : stages_) {
        if (!s.running || &s == leader) continue;
        host::ProgramEnd end;
        if (oneShot) {
          end = host::WaitDirect(s.pid);
        } else if (!host::CheckDirect(s.pid, end)) {
          anyRunning = true;
          continue;
        }
        s.running = false;
        s.status = end.signalled ? 128 + end.code : end.code;
      }
      if (leader != nullptr && !host::EndedUnreaped(leader->pid, oneShot)) anyRunning = true;
      if (!anyRunning) break;
      PumpMessages(shell_, group_);
      FlushWindowQueue(0);
      // A child's end wakes this at once; the window's text and the keys are looked at
      // every step.
      pollfd child{host::PtyProcess::ChildEventFd(), POLLIN, 0};
      if (poll(&child, 1, WaitStepMs) > 0) host::PtyProcess::DrainChildEvents();
    }
    if (group_ > 0) killpg(group_, SIGHUP);
    if (leader != nullptr) {
      host::ProgramEnd end = host::WaitDirect(leader->pid);
      leader->running = false;
      leader->status = end.signalled ? 128 + end.code : end.code;
    }
    activeGroup = 0;
    if (windowDrain_) {
      // What the stages wrote last; a writer that escaped the group is not waited for.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
      while (!windowQueue_.Ended() && std::chrono::steady_clock::now() < deadline) {
        FlushWindowQueue(WaitStepMs);
      }
      windowDrain_->Stop();
      FlushWindowQueue(0);
    }
    window_.End();
  }

  shell::Shell& shell_;
  const Pipeline& pipeline_;
  std::vector<Stage> stages_;
  pid_t group_ = 0;
  int devNull_ = -1;
  int windowWrite_ = -1;
  ByteQueue windowQueue_;
  std::unique_ptr<PipeDrain> windowDrain_;
  WindowWriter window_{shell_.Out().Sink()};
};

}  // namespace

void FillLine(shell::Shell& shell, std::string_view text) {
  shell::CommandLineState& l = shell.line;
  const size_t n = std::min(text.size(), sizeof l.CommandLine - 1);
  std::memset(l.CommandLine, 0, sizeof l.CommandLine);
  std::memset(l.RawLine, 0, sizeof l.RawLine);
  std::memcpy(l.CommandLine, text.data(), n);
  std::memcpy(l.RawLine, text.data(), n);
  // Off (a one-shot line), the words are the command loop's.
  if (shell.settings.Extensions) {
    shell::SplitQuotedWords(shell);
  } else {
    shell::SplitWords(shell);
  }
}

void DispatchExtended(shell::Shell& shell) {
  // The command loop takes the directory once a line; a command after another on the
  // same line (CD ONE & CD) sees the one the earlier left.
  shell.CurrentDirectory = shell.dos->DosGetCurDir(0);
  if (RunBatchWord(shell)) return;
  if (RunExtensionWord(shell)) return;
  commands::DispatchCommand(shell);
  if (shell::SameWord(shell.line.ArgumentList[1], "?")) ListExtensionWords(shell);
}

void WriteError(shell::Shell& shell, std::string_view line) {
  ExtensionState& st = StateOf(shell);
  if (st.errors == nullptr) {
    shell.Out().Write(line).EndLine();
    return;
  }
  shell.Out().Flush();
  textwindow::OutputSink& before = shell.Out().Sink();
  shell.Out().SetSink(*st.errors);
  shell.Out().Write(line).EndLine();
  shell.Out().SetSink(before);
  st.errors->Flush();
}

int RunPipeline(shell::Shell& shell, const Pipeline& pipeline) {
  static const bool registered = (std::atexit(EndActiveGroup), true);
  (void)registered;
  ExtensionState& st = StateOf(shell);
  if (pipeline.stages.size() == 1 && pipeline.stages[0].redirections.empty()) {
    FillLine(shell, pipeline.stages[0].text);
    // A command on its own runs as it always did: a program on the pty with the
    // display. In one shot there is no window: everything goes the direct way.
    if (!st.oneShot) {
      DispatchExtended(shell);
      return shell.lastStatus;
    }
  }
  PipelineRun run(shell, pipeline);
  shell.lastStatus = run.Run();
  return shell.lastStatus;
}

int RunCommandList(shell::Shell& shell, const CommandList& list) {
  for (const Pipeline& p : list.pipelines) {
    if (p.chain == Chain::IfSuccess && shell.lastStatus != 0) continue;
    if (p.chain == Chain::IfFailure && shell.lastStatus == 0) continue;
    RunPipeline(shell, p);
    ReapStarted(shell);
  }
  return shell.lastStatus;
}

}  // namespace kova::extensions
