// Driving kova-headless from a test: spawn, requests over pipes, replies parsed.
#include "support/shell_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace kova::test {
namespace fs = std::filesystem;

// Starts the headless shell as a child process and drives it through two pipes, one text request
// per line. The constructor writes the settings and home files before the spawn, since the child
// may read them as it starts. Input methods only send, while queries go through Request, which
// collects bytes in a shared buffer until the reply's end marker. Finish closes the child's input,
// waits for it and records its exit code, and the destructor does this if the test has not.
std::string Joined(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& r : rows) out += r + "\n";
  return out;
}

namespace {

// Keeps a request on one line, since a raw newline would end it early: "DIR\r" is sent as DIR\x0d,
// and a backslash is doubled to stay distinct from an escape. Reading the bytes as unsigned char
// keeps those above 127 at two hex digits.
std::string Escaped(const std::string& text) {
  std::string out;
  char buf[8];
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 32 || c >= 127) {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

ShellSession::ShellSession(const SessionOptions& o) {
  if (o.drives.count('C')) {
    driveC_ = o.drives.at('C');
    // The option may carry a label after a comma: "/tmp/a,DISK" leaves "/tmp/a" as the host
    // directory. Without a comma find gives npos, and substr keeps the whole text.
    driveC_ = driveC_.substr(0, driveC_.find(','));
  } else {
    ownC_ = std::make_unique<TempDir>();
    driveC_ = ownC_->path();
  }
  if (!o.noSettingsFile) {
    std::string ini;
    if (!o.rawSettings.empty()) {
      ini = o.rawSettings;
    } else {
      ini = "[KOVA]\n";
      for (const auto& line : o.settings) ini += line + "\n";
      ini += "[Drives]\n";
      // The temporary drive C is not in the options' map, so it needs its own line; a C given
      // there is written by the loop below, label included.
      if (!o.drives.count('C')) ini += "C=" + driveC_ + "\n";
      for (const auto& [letter, dir] : o.drives) ini += std::string(1, letter) + "=" + dir + "\n";
    }
    home_.Write("kova.ini", ini);
  }
  if (!o.winIni.empty()) home_.Write("win.ini", o.winIni);
  for (const auto& [rel, bytes] : o.homeFiles) home_.Write(rel, bytes);

  int in[2], out[2];
  // Close-on-exec leaves the child only the copies made on descriptors 0 and 1. If it inherited
  // the write end of its own input, it would never see end of file when Finish closes toShell_.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::string exe = o.exeIn.empty() ? home_ / "kova" : home_ / (o.exeIn + "/kova");
  std::string cwd = o.cwd.empty() ? driveC_ : o.cwd;
  std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
  std::vector<std::string> args = {
      KOVA_HEADLESS_BINARY, "--exe", exe, "--cwd", cwd, "--size", size};
  if (!o.clock.empty()) {
    args.push_back("--clock");
    args.push_back(o.clock);
  }
  if (!o.registryDir.empty()) {
    args.push_back("--registry");
    args.push_back(o.registryDir);
  }
  // Never the user's program index, whatever the environment says.
  args.push_back("--program-index");
  args.push_back(o.programIndex);
  args.insert(args.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must be complete by now and stay unchanged until
  // the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  // keepEnvironment wins over env when both are set; with neither, the child starts from a bare
  // PATH.
  if (o.keepEnvironment) {
    for (char** e = environ; *e; ++e) envStrings.push_back(*e);
  } else if (!o.env.empty()) {
    for (const auto& [k, v] : o.env) envStrings.push_back(k + "=" + v);
  } else {
    envStrings.push_back("PATH=/usr/bin:/bin");
  }
  // Sanitizer settings of the test run reach the shell too, unless the test gives the
  // whole environment itself.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    const char* v = getenv(name);
    if (v && o.env.empty() && !o.keepEnvironment) envStrings.push_back(std::string(name) + "=" + v);
  }
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (posix_spawn(&pid_, KOVA_HEADLESS_BINARY, &fa, nullptr, argv.data(), envp.data()) != 0) {
    ADD_FAILURE() << "cannot start " << KOVA_HEADLESS_BINARY;
    // With -1 here, Running and Finish answer at once instead of waiting for a child that was
    // never started.
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  // The child's ends are closed here too: were out[1] still open in this process, read in Request
  // would not report end of file after the shell exits.
  close(in[0]);
  close(out[1]);
  toShell_ = in[1];
  fromShell_ = out[0];
}

ShellSession::~ShellSession() {
  // An exit code of -2 means the child has not been collected yet.
  if (pid_ > 0 && exitCode_ == -2) Finish();
  if (toShell_ >= 0) close(toShell_);
  if (fromShell_ >= 0) close(fromShell_);
}

void ShellSession::Send(const std::string& line) {
  if (toShell_ < 0) return;
  std::string l = line + "\n";
  size_t off = 0;
  // Writing to a shell that has ended would otherwise kill the test process; ignored, the signal
  // leaves write to fail and the rest of the line is dropped. The setting holds for the whole
  // process.
  signal(SIGPIPE, SIG_IGN);
  while (off < l.size()) {
    ssize_t n = write(toShell_, l.data() + off, l.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

std::string ShellSession::Request(const std::string& line, const std::string& terminator) {
  Send(line);
  // One deadline covers the whole reply, so output that trickles in cannot extend the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    size_t at = pending_.find(terminator);
    if (at != std::string::npos) {
      std::string reply = pending_.substr(0, at + terminator.size());
      // Bytes after the terminator stay in pending_ and are looked at first by the next request.
      pending_.erase(0, at + terminator.size());
      return reply;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      ADD_FAILURE() << "the shell did not answer '" << line << "'";
      return "";
    }
    pollfd p{fromShell_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the deadline decides.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[65536];
    ssize_t n = read(fromShell_, buf, sizeof buf);
    if (n <= 0) return "";  // the shell ended
    pending_.append(buf, static_cast<size_t>(n));
  }
}

void ShellSession::Type(const std::string& text) {
  Send("type " + Escaped(text));
}

void ShellSession::Paste(const std::string& text) {
  Send("paste " + Escaped(text));
}

void ShellSession::Key(const std::string& name, bool ctrl) {
  Send("key " + name + (ctrl ? " ctrl" : ""));
}

void ShellSession::ShiftKey(const std::string& name) {
  Send("key " + name + " shift");
}

void ShellSession::Scroll(bool vertical, unsigned code, int pos) {
  Send(std::string("scroll ") + (vertical ? "v " : "h ") + std::to_string(code) + " " +
       std::to_string(pos));
}

void ShellSession::Resize(int w, int h) {
  Send("resize " + std::to_string(w) + " " + std::to_string(h));
}

void ShellSession::Focus(bool on) {
  Send(std::string("focus ") + (on ? "1" : "0"));
}

void ShellSession::Close() {
  Send("close");
}

Picture ShellSession::Dump() {
  std::string reply = Request("dump", "\nend\n");
  Picture p;
  std::istringstream in(reply);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "end") break;
    // The leading bar marks screen rows, so a row that itself reads "end" or "title" is not taken
    // for a keyword.
    if (!line.empty() && line[0] == '|') {
      p.rows.push_back(line.substr(1));
      continue;
    }
    std::istringstream f(line);
    std::string key;
    f >> key;
    if (key == "title") {
      // Cut by position, after the six characters of "title ", because extraction with >> would
      // stop at the first space.
      p.title = line.size() > 6 ? line.substr(6) : "";
    } else if (key == "caret") {
      std::string on;
      f >> on >> p.caretX >> p.caretY;
      p.caretOn = on == "on";
    } else if (key == "hbar") {
      f >> p.hbarMin >> p.hbarMax >> p.hbarPos;
    } else if (key == "vbar") {
      f >> p.vbarMin >> p.vbarMax >> p.vbarPos;
    } else if (key == "beeps") {
      f >> p.beeps;
    } else if (key == "close") {
      std::string v;
      f >> v;
      p.closeEnabled = v == "enabled";
    } else if (key == "help") {
      std::string v;
      f >> v;
      p.helpOpen = v == "open";
      if (p.helpOpen && line.size() > 10) p.helpFile = line.substr(10);  // after "help open "
    } else if (key == "helptopic") {
      f >> p.helpTopic;
    }
  }
  return p;
}

static std::vector<std::string> Lines(const std::string& reply, bool stripBar) {
  std::vector<std::string> rows;
  std::istringstream in(reply);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "end") break;
    if (stripBar && !line.empty() && line[0] == '|') line = line.substr(1);
    rows.push_back(line);
  }
  return rows;
}

std::vector<std::string> ShellSession::Colours() {
  return Lines(Request("colors", "\nend\n"), false);
}

std::vector<std::string> ShellSession::Screen() {
  return Lines(Request("ask screen", "\nend\n"), true);
}

std::string ShellSession::Ask(const std::string& question) {
  // The terminator has no newline before it, unlike the other queries, so an empty answer is
  // matched as well. Its four characters are removed below; a failed request gives an empty
  // string, hence the size check.
  std::string r = Request("ask " + question, "end\n");
  if (r.size() >= 4) r.resize(r.size() - 4);
  return r;
}

std::vector<std::string> ShellSession::Limits() {
  return Lines(Request("limits", "\nend\n"), false);
}

Picture ShellSession::Run(const std::string& line) {
  // Both requests travel through the same pipe, so the shell receives the dump after the typed
  // line.
  Type(line + "\r");
  return Dump();
}

std::vector<std::string> ShellSession::Output(const std::string& line) {
  std::vector<std::string> rows = Screen();
  std::istringstream cur(Ask("cursor"));
  int col = 0, row = 0;
  cur >> col >> row;
  int start = -1;
  // The search goes upwards from the cursor's row, so the latest of several equal lines is found.
  // Only the row's end is compared, as the prompt stands before the typed text: with "C:\>DIR" in
  // row 2 and the cursor in row 5, rows 3 and 4 are returned. If nothing matches, start stays -1
  // and the output begins at the top row.
  for (int i = row - 1; i >= 0; --i) {
    const std::string& r = rows[i];
    if (r.size() >= line.size() && r.compare(r.size() - line.size(), line.size(), line) == 0) {
      start = i;
      break;
    }
  }
  std::vector<std::string> out;
  for (int i = start + 1; i < row && i < static_cast<int>(rows.size()); ++i) out.push_back(rows[i]);
  return out;
}

bool ShellSession::Running() {
  if (pid_ <= 0 || exitCode_ != -2) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    // This waitpid has reaped the child, so its code must be kept for Finish, which could not
    // collect it again. Death by a signal is reported as 128 plus its number: SIGKILL, 9, gives
    // 137.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

int ShellSession::Finish() {
  if (pid_ <= 0) return -1;
  if (exitCode_ != -2) return exitCode_;
  if (toShell_ >= 0) {
    close(toShell_);
    // Marks the pipe as closed, so that Send does nothing from here on and the destructor does not
    // close the descriptor twice.
    toShell_ = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  for (;;) {
    // Polling without blocking lets the ten-second limit apply to a shell that ignores the end of
    // its input.
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      // After the kill a blocking wait reaps the child, so no zombie is left behind.
      waitpid(pid_, &status, 0);
      exitCode_ = -1;
      return -1;
    }
    usleep(2000);
  }
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exitCode_;
}

}  // namespace kova::test
