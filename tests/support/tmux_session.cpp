// tmux is run directly (posix_spawn) with a private socket, so parallel tests never meet.
#include "support/tmux_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace kova::test {
namespace fs = std::filesystem;

// Gives what the program wrote to its standard output; its exit status is dropped, and a failure
// to start gives an empty string. Input comes from /dev/null so that the program cannot take the
// test's own.
std::string RunProgram(const std::vector<std::string>& args) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // Copied because argv wants writable char pointers and args is const.
  std::vector<std::string> a = args;
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // While the test holds this end open, the read loop below would not see the end of the output.
  close(out[1]);
  std::string text;
  if (rc == 0) {
    char buf[8192];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    int status;
    // Waits after reading to the end: a program with more output than the pipe holds would
    // otherwise block in its write while the test waited for it.
    waitpid(pid, &status, 0);
  }
  close(out[0]);
  return text;
}

namespace {

// A process as /proc tells it: its parent, and its start time (so that a pid used again
// by another process once this one ends is told apart).
struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  unsigned long long start = 0;
  bool ended = true;  // gone, or a zombie
};

ProcessEntry ReadProcess(pid_t pid) {
  ProcessEntry e;
  e.pid = pid;
  std::string stat = ReadHostFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name may hold spaces and parentheses: the fields follow the last ')'.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return e;
  std::istringstream fields(stat.substr(close + 1));
  std::string state, skip;
  fields >> state >> e.parent;
  for (int i = 0; i < 17; ++i) fields >> skip;  // on to field 22, the start time
  fields >> e.start;
  e.ended = !fields || state == "Z" || state == "X";
  return e;
}

std::vector<ProcessEntry> AllProcesses() {
  std::vector<ProcessEntry> all;
  std::error_code ec;
  for (const auto& d : fs::directory_iterator("/proc", ec)) {
    const std::string name = d.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcessEntry e = ReadProcess(static_cast<pid_t>(std::stol(name)));
    // A process may end between the listing and the read of its entry, and is then left out.
    if (!e.ended) all.push_back(e);
  }
  return all;
}

}  // namespace

// Notes the pane programs and their descendants first, because the server can no longer name them
// once it is killed. Returning after they are gone means that they no longer use the session's
// directories when those are removed.
void EndTmuxServer(const std::string& socket) {
  std::vector<ProcessEntry> left;
  std::istringstream panes(
      RunProgram({"tmux", "-L", socket, "list-panes", "-a", "-F", "#{pane_pid}"}));
  for (std::string line; std::getline(panes, line);) {
    if (pid_t pid = static_cast<pid_t>(std::atol(line.c_str())); pid > 0) {
      if (ProcessEntry e = ReadProcess(pid); !e.ended) left.push_back(e);
    }
  }
  if (!left.empty()) {
    std::vector<ProcessEntry> all = AllProcesses();
    // Walked by index since left grows meanwhile, which would invalidate iterators. With pane 100,
    // its child 101 and grandchild 102, the pass over 100 adds 101 and the pass over 101 adds 102.
    for (size_t i = 0; i < left.size(); ++i) {
      for (const ProcessEntry& e : all) {
        if (e.parent == left[i].pid) left.push_back(e);
      }
    }
  }
  RunProgram({"tmux", "-L", socket, "kill-server"});
  auto still = [](const ProcessEntry& e) {
    ProcessEntry now = ReadProcess(e.pid);
    return !now.ended && now.start == e.start;
  };
  // Up to 500 waits of 10 ms, about 5 seconds, for them to end by themselves.
  for (int i = 0; i < 500; ++i) {
    bool any = false;
    for (const ProcessEntry& e : left) any = any || still(e);
    if (!any) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (const ProcessEntry& e : left) {
    // Checked again just before the signal, so that a pid taken over by another process is not
    // hit.
    if (still(e)) kill(e.pid, SIGKILL);
  }
}

TmuxSession::TmuxSession(int cols, int rows, const std::vector<std::string>& settings,
                         const std::string& term) {
  // A count, not the object's address: a session made where the last one stood must not
  // meet that one's server while it is still going away.
  static int sessions = 0;
  socket_ = "kova-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
  std::error_code ec;
  fs::copy_file(KOVA_TERMINAL_BINARY, home_ / "kova", fs::copy_options::overwrite_existing, ec);
  fs::path hlp = fs::path(KOVA_TERMINAL_BINARY).parent_path() / "kova.hlp";
  fs::copy_file(hlp, home_ / "kova.hlp", fs::copy_options::overwrite_existing, ec);
  std::string ini = "[KOVA]\n";
  for (const auto& s : settings) ini += s + "\n";
  ini += "[Drives]\nC=" + driveC_.path() + "\n";
  home_.Write("kova.ini", ini);
  Tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(cols), "-y",
        std::to_string(rows), "-c", driveC_.path(), "env", "TERM=" + term,
        // A kept history and the program index stay in the test's home, never the user's.
        "XDG_STATE_HOME=" + (home_ / "state"), "XDG_CACHE_HOME=" + (home_ / "cache"),
        home_ / "kova", ";", "set-option", "-g", "remain-on-exit", "on", ";",
        // and so in panes a test starts itself
        "set-environment", "-g", "XDG_CACHE_HOME", home_ / "cache"});
}

TmuxSession::~TmuxSession() {
  EndTmuxServer(socket_);
}

std::string TmuxSession::Tmux(const std::vector<std::string>& args) {
  // The socket goes before the command, so each call reaches this session's server and no other.
  std::vector<std::string> all = {"tmux", "-L", socket_};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(all);
}

void TmuxSession::SendLiteral(const std::string& text) {
  // With -l the text is typed as it stands: "Enter" gives five letters, where SendKeys would press
  // the key.
  Tmux({"send-keys", "-l", text});
}

void TmuxSession::SendKeys(const std::string& keys) {
  // The string is one argument and is not split at spaces, so a call names one key, such as Enter
  // or C-c.
  Tmux({"send-keys", keys});
}

void TmuxSession::Paste(const std::string& text) {
  // The -- lets the text begin with a dash.
  Tmux({"set-buffer", "--", text});
  // -p puts the paste brackets round the text if the program has asked for them, and -d deletes
  // the buffer afterwards.
  Tmux({"paste-buffer", "-p", "-d"});
}

std::vector<std::string> TmuxSession::Capture() {
  std::istringstream in(Tmux({"capture-pane", "-p"}));
  std::vector<std::string> rows;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    rows.push_back(line);
  }
  return rows;
}

bool TmuxSession::WaitFor(const std::string& text, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Looks at least once, even with a timeout of 0. The search goes row by row, so a text wrapped
  // onto a second row is not found.
  do {
    for (const auto& r : Capture()) {
      if (r.find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

bool TmuxSession::WaitGone(const std::string& text, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    bool seen = false;
    for (const auto& r : Capture()) seen = seen || r.find(text) != std::string::npos;
    // The text must be missing from every row of one capture; a capture without rows counts as
    // gone.
    if (!seen) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

bool TmuxSession::PaneDead() {
  std::string v = Tmux({"display-message", "-p", "#{pane_dead}"});
  // The reply ends in a newline, so just its start is compared. An empty reply, as from a server
  // that is gone, gives false.
  return v.rfind("1", 0) == 0;
}

int TmuxSession::ExitStatus() {
  if (!PaneDead()) return -1;
  // tmux marks the pane dead when its output closes and learns the status when it reaps
  // the program; under load it can miss the SIGCHLD and never reap it, so it is reminded.
  for (int i = 0; i < 100; ++i) {
    std::string v = Tmux({"display-message", "-p", "#{pane_dead_status}"});
    if (!v.empty() && v[0] >= '0' && v[0] <= '9') return std::atoi(v.c_str());
    // atoi gives 0 for an empty reply, and kill with 0 would signal the test's own process group,
    // hence the check.
    if (pid_t server = std::atoi(Tmux({"display-message", "-p", "#{pid}"}).c_str()); server > 0)
      kill(server, SIGCHLD);
    usleep(20000);
  }
  return -1;
}

}  // namespace kova::test
