#!/usr/bin/env python3
# The benchmark suite: KOVA beside the host's own tools (bash, cat, ls, cp), each figure
# taken side by side in one call and summed up as a table of ratios, KOVA's median over
# the peer's. Run it through bench/run, which builds the Release binaries first.
import argparse
import contextlib
import json
import fcntl
import os
import pty
import re
import select
import shutil
import shlex
import signal
import statistics
import subprocess
import sys
import struct
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# kova's client area is the terminal less its last column and row (the scroll bars), so
# both programs get a pane one larger than the 80 by 25 cells kova writes into.
CLIENT_COLS, CLIENT_ROWS = 80, 25
PANE_COLS, PANE_ROWS = CLIENT_COLS + 1, CLIENT_ROWS + 1
KOVA_PROMPT = re.compile(r"^C:\\[^>]*>$")
BASH_PROMPT = "bench$"
BASH_CLEAR = "printf '\\e[H\\e[2J'"  # a builtin: PATH may hold no clear

BIG_LINE = 100  # characters a line of the 50 MB file
BIG_BYTES = 50 * 1024 * 1024
FOUND_LINES, FOUND_WIDTH = 200_000, 80
SMALL_FILES, SMALL_SIZE = 10_000, 4096
HUGE_BYTES = 1024 * 1024 * 1024
SPACE_NEEDED = 3 * HUGE_BYTES  # the huge file, its copy and the rest, with room to spare

ALIAS_FILES = 10_000  # long names, each shown by its ~N alias (REN, DEL)
MANY_NAMES = 100_000  # long names for DIR's memory
PATH_PARENTS, PATH_CHILDREN = 100, 45  # 4,500 PATH entries under 100 parent directories

SECTIONS = ["startup", "type", "foundation", "dir", "firstdir", "firstcold", "dirmem", "dirs", "copy",
            "copycalls", "ren", "del", "path", "changed", "memory", "echo", "window", "programs",
            "starts", "extensions"]
TWO_CORES = {0, 1}  # the rows taken again as on a machine of two cores (taskset -c 0,1)
DROP_CACHES = "/proc/sys/vm/drop_caches"  # 2: the kernel's dentries and inodes (not pages)
# How often a start is looked for: a look costs about 0.1 ms, so this sees 1 ms apart.
START_LOOK_S = 0.0005
FRAME_S = 1 / 60


class BenchError(Exception):
    pass


def median(values):
    return statistics.median(values)


def tmux_quote(arg):
    if re.fullmatch(r"[A-Za-z0-9_./:%=@,+-]+", arg):
        return arg
    return "'" + arg.replace("'", "'\\''") + "'"


class LineReader:
    """Lines from a pipe, read as they come: self.fd and self.buf are the subclass's."""

    def _next_line(self, timeout, silent, ended):
        end = time.monotonic() + timeout
        while b"\n" not in self.buf:
            left = end - time.monotonic()
            if left <= 0:
                raise BenchError(silent)
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                data = os.read(self.fd, 1 << 16)
                if not data:
                    raise BenchError(ended)
                self.buf += data
        line, self.buf = self.buf.split(b"\n", 1)
        return line


class Tmux(LineReader):
    """A private tmux server and a control-mode client on it: commands go down one pipe
    and their replies come back without a new tmux process for every look at a pane."""

    def __init__(self, work, env):
        self.proc = None
        try:
            self._start(work, env)
        except BaseException:
            # A server half started is ended here: nobody else knows of it yet.
            subprocess.run(["tmux", "-L", "kova-bench-%d" % os.getpid(), "kill-server"],
                           env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if self.proc is not None:
                self.proc.kill()
            raise

    def _start(self, work, env):
        self.socket = "kova-bench-%d" % os.getpid()
        self.socket_path = None
        self.base = ["tmux", "-L", self.socket, "-f", "/dev/null"]
        self.env = env
        size = "%dx%d" % (PANE_COLS, PANE_ROWS)
        # The first window only keeps the session alive.
        subprocess.run(self.base + ["new-session", "-d", "-s", "bench", "-x", str(PANE_COLS),
                                    "-y", str(PANE_ROWS), "-c", work, "sleep", "2147483647",
                                    ";", "set-option", "-g", "default-size", size,
                                    ";", "set-option", "-g", "status", "off",
                                    ";", "set-option", "-g", "remain-on-exit", "off"],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.proc = subprocess.Popen(self.base + ["-C", "attach-session", "-t", "bench"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env)
        self.fd = self.proc.stdout.fileno()
        self.buf = b""
        # The windows follow the latest client's size, so this client takes the panes' size
        # ("window-size manual" would do, but brings tmux 3.3 down once a control client
        # attaches). It wants no copy of the panes' output: they only ever get looked at.
        self.proc.stdin.write(("refresh-client -C %s\nrefresh-client -f no-output\n"
                               "display-message -p KOVA-BENCH-SYNC\n" % size).encode())
        self.proc.stdin.flush()
        while True:  # skip the reply to the attach itself, and any early notices
            ok, body = self._block(10)
            if body == [b"KOVA-BENCH-SYNC"]:
                break
        # A late notice can stand in the reply's place: ask again until the path comes.
        self.socket_path = ""
        for _ in range(5):
            reply = self.run("display-message", "-p", "#{socket_path}")
            if reply and reply[0].startswith("/"):
                self.socket_path = reply[0]
                break
        if not self.socket_path:
            raise BenchError("tmux did not name its socket")

    def _line(self, timeout):
        return self._next_line(timeout, "tmux did not answer", "the tmux control client ended")

    def _block(self, timeout):
        while not self._line(timeout).startswith(b"%begin"):
            pass
        body = []
        while True:
            line = self._line(timeout)
            if line.startswith(b"%end"):
                return True, body
            if line.startswith(b"%error"):
                return False, body
            body.append(line)

    def run(self, *words, timeout=30):
        self.proc.stdin.write((" ".join(tmux_quote(w) for w in words) + "\n").encode())
        self.proc.stdin.flush()
        ok, body = self._block(timeout)
        if not ok:
            raise BenchError("tmux %s: %s" % (words[0], b" ".join(body).decode(errors="replace")))
        return [b.decode(errors="replace") for b in body]

    def spawn(self, argv, cwd):
        """Starts argv in a new pane of its own (executed directly, no shell between)."""
        out = self.run("new-window", "-d", "-P", "-F", "#{pane_id} #{pane_pid}", "-t", "bench:",
                       "-c", cwd, "--", *argv)
        pane, pid = out[0].split()
        return pane, int(pid)

    def kill(self, pane):
        try:
            self.run("kill-window", "-t", pane)
        except BenchError:
            pass  # already gone

    def capture(self, pane, span=None):
        """The pane's rows, or only those from span[0] to span[1] (counted from 0)."""
        if span is None:
            return self.run("capture-pane", "-p", "-t", pane)
        return self.run("capture-pane", "-p", "-t", pane, "-S", str(span[0]), "-E",
                        str(span[1]))

    def send_text(self, pane, text):
        self.run("send-keys", "-t", pane, "-l", text)

    def send_key(self, pane, key):
        self.run("send-keys", "-t", pane, key)

    def wait(self, pane, pred, timeout, interval=0.0, span=None):
        """Polls the pane (or the rows of span) until pred(rows) holds; gives the moment it
        was seen."""
        end = time.monotonic() + timeout
        while True:
            sent = time.monotonic()
            try:
                rows = self.capture(pane, span)
            except BenchError:
                raise BenchError("the program in the pane ended")
            got = time.monotonic()
            if pred(rows):
                return (sent + got) / 2
            if got > end:
                shown = [r[:CLIENT_COLS].rstrip() for r in rows[:CLIENT_ROWS]]
                tail = " | ".join(r for r in shown if r.strip())[-300:]
                raise BenchError("timed out; the pane shows: " + tail)
            if interval:
                time.sleep(interval)

    def close(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        subprocess.run(self.base + ["kill-server"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        # A killed server leaves its socket behind.
        if self.socket_path:
            try:
                os.unlink(self.socket_path)
            except OSError:
                pass


def pty_echo_times(argv, cwd, env, lines=5, keys="abcdefghijklmnopqrst"):
    """A shell on a pty of our own, pane-sized: each key written to the pty's master until
    its echo comes back there, with nothing between (no tmux, no look at a pane); each
    line of keys is then erased (Esc for KOVA, Ctrl+U for bash)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", PANE_ROWS, PANE_COLS, 0, 0))
    # A terminal every ncurses install knows; the shell's frames are the same in any.
    env = dict(env, TERM="xterm-256color")
    proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, cwd=cwd, env=env,
                            start_new_session=True,
                            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    erase = b"\x1b" if os.path.basename(argv[-1]).startswith("kova") else b"\x15"

    def drain(quiet, most):
        """Reads what the shell writes until it has been quiet for quiet seconds."""
        end = time.monotonic() + most
        while time.monotonic() < end:
            ready, _, _ = select.select([master], [], [], quiet)
            if not ready:
                return
            try:
                if not os.read(master, 1 << 16):
                    raise BenchError("%s ended" % argv[-1])
            except OSError:
                raise BenchError("%s ended" % argv[-1])
        raise BenchError("%s did not settle" % argv[-1])

    times = []
    try:
        drain(0.3, 20)
        for _ in range(lines):
            for ch in keys.encode():
                key = bytes([ch])
                t0 = time.perf_counter()
                os.write(master, key)
                got = b""
                while key not in got:
                    ready, _, _ = select.select([master], [], [], 5)
                    if not ready:
                        raise BenchError("%s did not echo a key" % argv[-1])
                    got += os.read(master, 1 << 16)
                times.append(time.perf_counter() - t0)
            os.write(master, erase)
            drain(0.1, 5)
    finally:
        proc.kill()
        proc.wait()
        os.close(master)
    return times


class Headless(LineReader):
    """kova-headless in a child process: keys typed over a pipe, "sync" answered only once
    the shell waits for a key again, so the answer marks the end of a command."""

    def __init__(self, binary, exe, cwd, env=None, extra=(), prefix=()):
        self.proc = subprocess.Popen([*prefix, binary, "--exe", exe, "--cwd", cwd, "--size",
                                      "%dx%d" % (CLIENT_COLS, CLIENT_ROWS), *extra],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, cwd=cwd, env=env)
        self.fd = self.proc.stdout.fileno()
        self.buf = b""
        self.sync(20)

    def send(self, line):
        try:
            self.proc.stdin.write(line.encode() + b"\n")
            self.proc.stdin.flush()
        except BrokenPipeError:
            raise BenchError("kova-headless ended")

    def sync(self, timeout):
        self.send("sync")
        end = time.monotonic() + timeout
        while self._next_line(max(0.0, end - time.monotonic()), "kova-headless timed out",
                              "kova-headless ended") != b"ok":
            pass
        return time.monotonic()

    def command(self, text, timeout):
        typed = text.replace("\\", "\\\\") + "\\r"
        start = time.monotonic()
        self.send("type " + typed)
        return self.sync(timeout) - start

    def screen(self):
        self.send("ask screen")
        rows = []
        while True:
            while b"\n" in self.buf:
                line, self.buf = self.buf.split(b"\n", 1)
                if line == b"end":
                    return rows
                rows.append(line.decode(errors="replace"))
            data = os.read(self.fd, 1 << 16)
            if not data:
                raise BenchError("kova-headless ended")
            self.buf += data

    def peak_kb(self):
        return vm_hwm_kb(self.proc.pid)

    def close(self):
        try:
            self.send("type EXIT\\r")
            self.proc.stdin.close()
            self.proc.wait(5)
        except (BenchError, OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()


class Window:
    """kova --window on a virtual display of its own, read through its probe file."""

    def __init__(self, xvfb, xdotool, kova, drive, work):
        self.xdotool, self.kova, self.drive = xdotool, kova, drive
        self.probe = os.path.join(work, "window-probe.txt")
        r, w = os.pipe()
        self.xvfb = subprocess.Popen([xvfb, "-displayfd", str(w), "-screen", "0",
                                      "1280x1024x24", "-nolisten", "tcp"], pass_fds=(w,),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            piece = os.read(r, 16)
            if not piece:
                break
            number += piece
        os.close(r)
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip(), NO_AT_BRIDGE="1",
                        GDK_BACKEND="x11", GSETTINGS_BACKEND="memory")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.proc = None
        self.x11 = self.xtst = self.display = None

    def read(self):
        try:
            with open(self.probe) as f:
                text = f.read()
        except OSError:
            return {}, []
        fields, rows = {}, []
        # Up to its first "end" line, as the desktop tests read it: a probe that has just
        # become shorter may still show the old one's tail after it.
        for line in text.splitlines():
            if line == "end":
                return fields, rows
            if line.startswith("|"):
                rows.append(line[1:])
            else:
                key, _, value = line.partition(" ")
                fields[key] = value
        return {}, []

    def wait(self, ok, timeout, interval=0.002):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            fields, rows = self.read()
            if rows and ok(fields, rows):
                return time.monotonic(), fields
            time.sleep(interval)
        raise BenchError("the desktop window did not show what was awaited")

    def xdo(self, *args):
        subprocess.run([self.xdotool] + list(args), env=self.env, check=False)

    def start(self):
        if os.path.exists(self.probe):
            os.unlink(self.probe)
        self.proc = subprocess.Popen([self.kova, "--window", "--probe", self.probe],
                                     cwd=self.drive, env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait(lambda f, rows: kova_at_prompt(rows), 20)
        self.xdo("search", "--sync", "--pid", str(self.proc.pid), "windowfocus")

    def timed_line(self, line, marker, timeout):
        self.xdo("type", "--delay", "5", line)
        self.wait(lambda f, rows: any(line in r for r in rows), 10)
        _, before = self.wait(lambda f, rows: True, 1)
        # Enter through XTEST on a connection kept open, as the terminal's side sends it
        # down its control client: starting xdotool here would count its start-up (5 ms).
        enter = self.keycode("Return")
        start = time.monotonic()
        self.press(enter)
        seen, fields = self.wait(lambda f, rows: kova_done(marker)(rows), timeout, 0.005)
        frames = int(fields.get("frames", "0")) - int(before.get("frames", "0"))
        return seen - start, frames

    def xtest(self):
        """The connection keys are pressed on through the XTEST extension, opened once."""
        if self.display is None:
            import ctypes
            import ctypes.util
            x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
            xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
            x11.XOpenDisplay.restype = ctypes.c_void_p
            x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
            x11.XStringToKeysym.restype = ctypes.c_ulong
            x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
            x11.XKeysymToKeycode.restype = ctypes.c_ubyte
            x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
            x11.XFlush.argtypes = [ctypes.c_void_p]
            x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
            xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                               ctypes.c_ulong]
            display = x11.XOpenDisplay(self.env["DISPLAY"].encode())
            if not display:
                raise BenchError("the virtual display cannot be opened")
            self.x11, self.xtst, self.display = x11, xtst, display

    def keycode(self, keysym):
        self.xtest()
        return self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(keysym.encode()))

    def press(self, code):
        """A key pressed and let go: no process started."""
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XFlush(self.display)

    def echo_times(self, keys):
        """Each key pressed through XTEST until the probe shows the frame with its echo."""
        times = []
        for n, ch in enumerate(keys, 1):
            code = self.keycode(ch)
            want = "C:\\>" + keys[:n]
            t0 = time.monotonic()
            self.press(code)
            seen, _ = self.wait(lambda f, rows: any(r.rstrip() == want for r in rows), 5,
                                0.0005)
            times.append(seen - t0)
        return times

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc = None

    def close(self):
        self.stop()
        if self.display is not None:
            self.x11.XCloseDisplay(self.display)
            self.display = None
        self.xvfb.terminate()
        self.xvfb.wait()


def peak_of(argv, cwd):
    """The peak resident size of a short-lived program, in kB. It is measured by GNU time:
    a child forked from this (large) Python process would count Python's own pages."""
    timer = shutil.which("time") or "/usr/bin/time"
    if not os.access(timer, os.X_OK):
        raise BenchError("GNU time (/usr/bin/time) is needed to measure a program's peak")
    out = subprocess.run([timer, "-f", "%M"] + argv, cwd=cwd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, check=True).stderr.decode().split()
    return int(out[-1])


def vm_hwm_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise BenchError("no VmHWM for process %d" % pid)


def kova_rows(rows):
    return [r[:CLIENT_COLS].rstrip() for r in rows]


def kova_at_prompt(rows):
    return any(KOVA_PROMPT.match(r) for r in kova_rows(rows))


def bash_at_prompt(rows):
    return any(r.rstrip() == BASH_PROMPT for r in rows)


def kova_done(marker):
    """True once a row holding marker has a bare prompt below it."""
    def pred(rows):
        rows = kova_rows(rows)
        for i, r in enumerate(rows):
            if marker in r:
                return any(KOVA_PROMPT.match(x) for x in rows[i + 1:])
        return False
    return pred


def bash_done(last_line_end):
    def pred(rows):
        rows = [r.rstrip() for r in rows]
        for i, r in enumerate(rows):
            if r.endswith(last_line_end):
                return any(x == BASH_PROMPT for x in rows[i + 1:])
        return False
    return pred


class Bench:
    def __init__(self, args):
        self.args = args
        self.runs = args.runs
        self.rows = []  # (label, kova, peer, unit, target text, ratio limit or None, note)
        self.notes = []
        self.work = tempfile.mkdtemp(prefix="kova-bench-", dir="/tmp")
        self.drive = os.path.join(self.work, "c")
        self.short = tempfile.mkdtemp(prefix="kp", dir="/tmp")  # drive D:
        self.bin = os.path.join(self.work, "bin")
        os.makedirs(self.drive)
        os.makedirs(self.bin)
        build = args.build
        self.headless_binary = os.path.join(build, "kova-headless")
        # A copy, not a symbolic link: the shell finds its settings file beside the path
        # that /proc/self/exe gives.
        self.kova = os.path.join(self.bin, "kova")
        shutil.copy2(os.path.join(build, "kova"), self.kova)
        for extra in ("kova.hlp", "win.ini", "kova-window.so"):
            if os.path.exists(os.path.join(build, extra)):
                shutil.copy2(os.path.join(build, extra), self.bin)
        with open(os.path.join(self.bin, "kova.ini"), "w") as f:
            f.write("[KOVA]\nPrompt=$P$G\n\n[Drives]\nC=%s\nD=%s\n" % (self.drive, self.short))
        self.bash = shutil.which("bash") or "/bin/bash"
        self.history = os.path.join(self.work, "bash_history")
        open(self.history, "w").close()
        env = {k: v for k, v in os.environ.items() if not k.startswith("TMUX")}
        env["PS1"] = BASH_PROMPT + " "
        env["HISTFILE"] = self.history
        # KOVA's program index lives with the benchmark's files, never in the user's home.
        self.cache = os.path.join(self.work, "cache")
        self.program_index = os.path.join(self.cache, "kova", "program-index")
        env["XDG_CACHE_HOME"] = self.cache
        if not any(env.get(k) for k in ("LC_ALL", "LC_CTYPE", "LANG")):
            env["LANG"] = "C.UTF-8"
        self.env = env
        self.tmux = None
        self.kova_memory = {}
        self.bash_memory = {}

    # ---- data -------------------------------------------------------------------------

    def make_data(self):
        d = self.drive
        t = time.monotonic()
        # 50 MB of 100-character lines; the last one says so, to be seen on the screen.
        count = BIG_BYTES // (BIG_LINE + 1)
        self.big_last = "LAST-LINE-%08d" % (count - 1)
        body = "abcdefghijklmnopqrstuvwxyz0123456789" * 4
        with open(os.path.join(d, "big.txt"), "w") as f:
            chunk = []
            for i in range(count - 1):
                chunk.append(("%08d " % i + body)[:BIG_LINE] + "\n")
                if len(chunk) == 10000:
                    f.write("".join(chunk))
                    chunk = []
            chunk.append((body + self.big_last).rjust(BIG_LINE)[-BIG_LINE:] + "\n")
            f.write("".join(chunk))
        # The foundation's figure: 200,000 lines of 80 characters.
        self.found_last = "FOUND-LAST-%06d" % (FOUND_LINES - 1)
        with open(os.path.join(d, "lines80.txt"), "w") as f:
            lines = [("%06d " % i + body)[:FOUND_WIDTH] + "\n" for i in range(FOUND_LINES - 1)]
            lines.append((body + self.found_last).rjust(FOUND_WIDTH)[-FOUND_WIDTH:] + "\n")
            f.write("".join(lines))
        # 10,000 files of 4 KB, for DIR and for COPY of many small files.
        small = os.path.join(d, "small")
        os.makedirs(small)
        block = os.urandom(SMALL_SIZE)
        for i in range(SMALL_FILES):
            with open(os.path.join(small, "f%05d.dat" % i), "wb") as f:
                f.write(block[i % 64:] + block[:i % 64])
        self.small_last = "f%05d.dat" % (SMALL_FILES - 1)
        # One file of 1 GB, written in full (never sparse) from one random block.
        self.huge = None
        free = shutil.disk_usage(self.work).free
        if "copy" not in self.args.sections:
            pass
        elif free < SPACE_NEEDED:
            self.notes.append("COPY of 1 GB skipped: %.1f GB free under /tmp, %.1f GB needed"
                              % (free / 2**30, SPACE_NEEDED / 2**30))
        else:
            piece = os.urandom(16 * 1024 * 1024)
            with open(os.path.join(d, "huge.bin"), "wb") as f:
                for _ in range(HUGE_BYTES // len(piece)):
                    f.write(piece)
            self.huge = os.path.join(d, "huge.bin")
        sections = self.args.sections
        # Long names that DOS shows by their ~N aliases: REN renames them back and forth.
        if "ren" in sections:
            self.make_alias_files(os.path.join(d, "ren"), ALIAS_FILES, ".txt")
        if "dirmem" in sections or "starts" in sections:
            self.make_alias_files(os.path.join(d, "many"), MANY_NAMES, ".txt")
        # PATH: 4,500 directories, 45 under each of 100 parents, on drive D: (a short host
        # path, so that the whole PATH stays within what one variable may hold).
        self.path_dirs = []
        if "path" in sections or "starts" in sections:
            for p in range(PATH_PARENTS):
                for c in range(PATH_CHILDREN):
                    sub = os.path.join(self.short, "p%02d" % p, "c%02d" % c)
                    os.makedirs(sub)
                    self.path_dirs.append(sub)
            # Spread over the parents in turn, as entries added by many packages are.
            self.path_dirs.sort(key=lambda x: (x[-2:], x))
            # A pane gets that PATH through a wrapper: the list is too long for a tmux command.
            path_file = os.path.join(self.work, "long-path")
            with open(path_file, "w") as f:
                f.write(":".join(self.path_dirs))
            self.with_long_path = os.path.join(self.bin, "with-long-path")
            with open(self.with_long_path, "w") as f:
                f.write('#!/bin/sh\nPATH=$(cat %s) exec "$@"\n' % shlex.quote(path_file))
            os.chmod(self.with_long_path, 0o755)
        os.sync()
        say("data made in %.1f s under %s" % (time.monotonic() - t, self.work))

    @staticmethod
    def make_alias_files(directory, count, ext):
        os.makedirs(directory, exist_ok=True)
        for i in range(count):
            open(os.path.join(directory, "Long file name %06d%s" % (i, ext)), "w").close()

    # ---- helpers ----------------------------------------------------------------------

    def start_kova(self, timeout=10):
        pane, pid = self.tmux.spawn([self.kova], self.drive)
        self.tmux.wait(pane, kova_at_prompt, timeout, 0.001)
        return pane, pid

    def start_bash(self, timeout=10):
        pane, pid = self.tmux.spawn([self.bash, "--norc", "--noprofile"], self.drive)
        self.tmux.wait(pane, bash_at_prompt, timeout, 0.001)
        return pane, pid

    def timed_line(self, pane, line, done, timeout, interval):
        """Types a command line, waits for its echo, then times Enter to done."""
        self.tmux.send_text(pane, line)
        self.tmux.wait(pane, lambda rows: any(line in r for r in rows), 10, 0.001)
        start = time.monotonic()
        # Both clocks, for records kept by other processes (strace's wall-clock stamps,
        # the pane recorder's monotonic ones).
        self.entered_at, self.entered_mono = time.time(), start
        self.tmux.send_key(pane, "Enter")
        return self.tmux.wait(pane, done, timeout, interval) - start

    def ls_small_run(self, prefix=()):
        """`ls -l small` into a pipe: the peer of the headless DIRs."""
        start = time.monotonic()
        subprocess.run([*prefix, "ls", "-l", "small"], cwd=self.drive, stdout=subprocess.PIPE,
                       check=True)
        return time.monotonic() - start

    def add(self, label, kova, peer, unit, limit, target, note="", absolute=False):
        """One row; limit bounds the ratio, or KOVA's own figure when absolute."""
        self.rows.append((label, kova, peer, unit, limit, target, note, absolute))

    def add_failure(self, label, reason):
        self.rows.append((label, None, None, "", None, "", reason, False))

    def side_by_side(self, label, kova_run, peer_run, unit, limit, target, note="", runs=None):
        """Runs KOVA and its peer in turn (order alternating), self.runs times each, or
        runs times where a row asks for more."""
        kova, peer = [], []
        for i in range(max(self.runs, runs or 0)):
            order = [(kova_run, kova), (peer_run, peer)]
            if i % 2:
                order.reverse()
            for run, into in order:
                into.append(run())
        spread = spread_text(kova, peer, unit)
        self.add(label, median(kova), median(peer), unit, limit, target,
                 note + "; " + spread if note else spread)

    def server_pid(self):
        if not hasattr(self, "_server_pid"):
            self._server_pid = int(self.tmux.run("display-message", "-p", "#{pid}")[0])
        return self._server_pid

    @contextlib.contextmanager
    def on_cores(self, cpus):
        """Runs the block with the benchmark, the tmux server and its control client (and
        so every pane and shell started meanwhile) on cpus only; None leaves all cores."""
        if cpus is None:
            yield
            return
        saved = {}
        for pid in (os.getpid(), self.tmux.proc.pid, self.server_pid()):
            for task in os.listdir("/proc/%d/task" % pid):
                tid = int(task)
                saved[tid] = os.sched_getaffinity(tid)
                os.sched_setaffinity(tid, cpus)
        try:
            yield
        finally:
            for tid, cpus_before in saved.items():
                try:
                    os.sched_setaffinity(tid, cpus_before)
                except OSError:
                    pass

    # ---- the benchmarks ---------------------------------------------------------------

    def bench_startup(self):
        # tmux runs a one-word command through its default shell (`bash -c kova`), which
        # then execs it: a start measured that way holds a whole start of bash before
        # KOVA's own. The first row starts both programs directly (an argument more makes
        # tmux exec the command itself: "--" ends KOVA's options and does nothing else);
        # the second starts both as one shell command each, the way a user's
        # `tmux new-window kova` and `tmux new-window "bash --norc"` do.
        def timed(argv, at_prompt):
            def run():
                start = time.monotonic()
                pane, _ = self.tmux.spawn(argv, self.drive)
                seen = self.tmux.wait(pane, at_prompt, 10)
                self.tmux.kill(pane)
                return seen - start
            return run

        bash = [self.bash, "--norc", "--noprofile"]
        direct = timed([self.kova, "--"], kova_at_prompt), timed(bash, bash_at_prompt)
        through_shell = (timed([self.kova], kova_at_prompt),
                         # A shell that is not interactive drops PS1 from what it passes on.
                         timed(["PS1=%s %s" % (shlex.quote(BASH_PROMPT + " "),
                                               " ".join(shlex.quote(w) for w in bash))],
                               bash_at_prompt))
        for run in direct + through_shell:
            run()  # warm the page cache and tmux
        self.side_by_side("start-up to the first prompt, tmux, both started directly",
                          *direct, "s", 1.2, "<= 1.2x bash --norc")
        self.side_by_side("start-up, tmux, both through tmux's default shell",
                          *through_shell, "s", 1.2, "<= 1.2x bash --norc",
                          "what `tmux new-window kova` measures: the shell's start before "
                          "each program's own")

    def tmux_output(self, label, kova_line, kova_marker, bash_line, bash_last, timeout, target,
                    limit):
        def kova_run():
            pane, _ = self.start_kova()
            try:
                return self.timed_line(pane, kova_line, kova_done(kova_marker), timeout, 0.005)
            finally:
                self.tmux.kill(pane)

        def bash_run():
            pane, _ = self.start_bash()
            try:
                return self.timed_line(pane, bash_line, bash_done(bash_last), timeout, 0.005)
            finally:
                self.tmux.kill(pane)

        self.side_by_side(label, kova_run, bash_run, "s", limit, target)

    def headless_beside_tmux_cat(self, label, kova_line, bash_line, bash_last, timeout, note):
        shell = Headless(self.headless_binary, self.kova, self.drive)
        try:
            def kova_run():
                return shell.command(kova_line, timeout)

            def bash_run():
                pane, _ = self.start_bash()
                try:
                    return self.timed_line(pane, bash_line, bash_done(bash_last), timeout, 0.005)
                finally:
                    self.tmux.kill(pane)

            self.side_by_side(label, kova_run, bash_run, "s", None, "", note)
            self.kova_memory["kova-headless after TYPE"] = shell.peak_kb()
        finally:
            shell.close()

    def bench_type(self):
        self.tmux_output("TYPE 50 MB (100-char lines) vs cat, tmux", "TYPE BIG.TXT",
                         "File(s) typed", "cat big.txt", self.big_last, self.args.timeout,
                         "<= 2x cat", 2.0)
        self.headless_beside_tmux_cat("TYPE 50 MB headless vs cat in tmux", "TYPE BIG.TXT",
                                      "cat big.txt", self.big_last, self.args.timeout,
                                      "no screen at all")

    def bench_foundation(self):
        self.tmux_output("200,000 lines of 80 (TYPE) vs cat, tmux", "TYPE LINES80.TXT",
                         "File(s) typed", "cat lines80.txt", self.found_last, self.args.timeout,
                         "<= 2x cat", 2.0)
        self.headless_beside_tmux_cat("200,000 lines of 80 headless vs cat in tmux",
                                      "TYPE LINES80.TXT", "cat lines80.txt", self.found_last,
                                      self.args.timeout, "no screen at all")
        self.paint_rate()

    def paint_rate(self):
        """Counts how often kova writes a frame to its terminal while TYPE streams: from
        strace's record of its writes where strace is installed, else from the gaps in
        what its pane receives (frames merged by tmux then count once: a lower bound)."""
        strace = shutil.which("strace")
        if strace:
            try:
                return self.paint_rate_with(strace)
            except BenchError as e:
                self.notes.append("strace could not follow kova (%s); paints counted by tmux"
                                  % e)
        return self.paint_rate_with(None)

    def paint_rate_with(self, strace):
        label = "paints a second while TYPE streams, tmux"
        record = os.path.join(self.work, "frames.trace" if strace else "frames.json")
        argv = [self.kova]
        if strace:
            argv = [strace, "-qq", "-ttt", "-e", "trace=write,writev", "-e", "signal=none",
                    "-o", record, self.kova]
        pane, _ = self.tmux.spawn(argv, self.drive)
        try:
            self.tmux.wait(pane, kova_at_prompt, 20, 0.001)
            if not strace:
                self.tmux.run("pipe-pane", "-O", "-t", pane,
                              "exec %s %s %s" % (shlex_quote(sys.executable),
                                                 shlex_quote(os.path.join(HERE, "frames.py")),
                                                 shlex_quote(record)))
                time.sleep(0.2)
            took = self.timed_line(pane, "TYPE LINES80.TXT", kova_done("File(s) typed"),
                                   self.args.timeout, 0.02)
            begin, finish = self.entered_at, time.time()
            if not strace:
                self.tmux.run("pipe-pane", "-t", pane)
        finally:
            self.tmux.kill(pane)
        if strace:
            time.sleep(0.3)  # strace writes its record as the program ends
            frames = 0
            with open(record, errors="replace") as f:
                for line in f:
                    parts = line.split(None, 1)
                    if len(parts) == 2 and re.match(r"writev?\(1,", parts[1]):
                        if begin <= float(parts[0]) <= finish:
                            frames += 1
            span = finish - begin
            how = "%d writes to the terminal in %.2f s (counted by strace)" % (frames, span)
        else:
            end = time.monotonic() + 10
            while not os.path.exists(record) and time.monotonic() < end:
                time.sleep(0.05)
            if not os.path.exists(record):
                raise BenchError("the frame recorder wrote nothing")
            with open(record) as f:
                chunks = [c for c in json.load(f) if c[1] > 0 and c[0] >= self.entered_mono]
            if len(chunks) < 2:
                raise BenchError("too little output recorded")
            frames = 1 + sum(1 for a, b in zip(chunks, chunks[1:]) if b[0] - a[0] > 0.004)
            # From the first burst to the last: one interval fewer than bursts.
            span = (chunks[-1][0] - chunks[0][0]) * frames / max(1, frames - 1)
            how = "%d bursts in %.2f s as tmux received them (a lower bound)" % (frames, span)
        rate = frames / span if span > 0 else float("inf")
        # "About 60": a frame every 15 ms (67 a second) passes, a frame per line does not.
        self.add(label, rate, None, "/s", 70, "<= about 60", how + "; TYPE took %.2f s" % took,
                 absolute=True)

    def bench_dir(self):
        self.tmux_output("DIR of 10,000 files vs ls -l, tmux", "DIR SMALL", "bytes free",
                         "ls -l small", self.small_last, self.args.timeout, "<= 3x ls -l", 3.0)
        shell = Headless(self.headless_binary, self.kova, self.drive)
        try:
            def kova_run():
                return shell.command("DIR SMALL", self.args.timeout)

            self.side_by_side("DIR of 10,000 files headless vs ls -l to a pipe", kova_run,
                              self.ls_small_run, "s", 3.0, "<= 3x ls -l")
        finally:
            shell.close()

    def bench_copy(self):
        shell = Headless(self.headless_binary, self.kova, self.drive)
        d = self.drive
        try:
            def fresh(path):
                if os.path.isdir(path):
                    shutil.rmtree(path)
                elif os.path.exists(path):
                    os.unlink(path)
                os.sync()

            def cp(args):
                start = time.monotonic()
                subprocess.run(["cp", "--preserve=timestamps"] + args, cwd=d, check=True)
                return time.monotonic() - start

            if self.huge:
                out = os.path.join(d, "out.bin")

                def kova_huge():
                    fresh(out)
                    t = shell.command("COPY HUGE.BIN OUT.BIN", self.args.timeout)
                    if os.path.getsize(out) != HUGE_BYTES:
                        raise BenchError("COPY of 1 GB left %d bytes" % os.path.getsize(out))
                    return t

                def cp_huge():
                    fresh(out)
                    return cp(["huge.bin", "out.bin"])

                self.side_by_side("COPY of one 1 GB file vs cp, headless", kova_huge, cp_huge,
                                  "s", 1.0, "<= 1.0x cp")
                fresh(out)
            dst = os.path.join(d, "dst")
            names = sorted(os.listdir(os.path.join(d, "small")))

            def kova_small():
                fresh(dst)
                os.mkdir(dst)
                t = shell.command("COPY SMALL DST", self.args.timeout)
                got = len(os.listdir(dst))
                if got != SMALL_FILES:
                    raise BenchError("COPY of 10,000 files made %d" % got)
                return t

            def cp_small():
                fresh(dst)
                os.mkdir(dst)
                return cp([os.path.join("small", n) for n in names] + ["dst"])

            self.side_by_side("COPY of 10,000 files of 4 KB vs cp, headless", kova_small,
                              cp_small, "s", 1.0, "<= 1.0x cp")
            fresh(dst)
            self.kova_memory["kova-headless after COPY"] = shell.peak_kb()
        finally:
            shell.close()

    def bench_copy_calls(self):
        """The system calls of one `COPY A.TXT B.TXT` of a small file, counted by strace,
        beside those of `cp --preserve=timestamps`. KOVA's are the calls between reading
        the typed line and waiting for the next, less those of an empty command line (the
        prompt's own); a COPY before them has made the one-time start-up calls (the time
        zone). cp's are its calls from the first that names one of its paths to its exit:
        what it does for the file, not its start as a program."""
        strace = shutil.which("strace")
        if not strace:
            self.add_failure("system calls of one small COPY vs cp", "n/a: strace is not installed")
            return
        d = tempfile.mkdtemp(prefix="calls", dir=self.work)
        for name in ("a.txt", "w.txt"):
            with open(os.path.join(d, name), "w") as f:
                f.write("a small file\n")
        ini_dir = tempfile.mkdtemp(prefix="callsbin", dir=self.work)
        with open(os.path.join(ini_dir, "kova.ini"), "w") as f:
            f.write("[KOVA]\nPrompt=$P$G\n\n[Drives]\nC=%s\n" % d)
        exe = os.path.join(ini_dir, "kova")
        trace = os.path.join(self.work, "copy.trace")
        shell = Headless(self.headless_binary, exe, d,
                         prefix=(strace, "-f", "-qq", "-o", trace))
        try:
            for line in ("COPY W.TXT X.TXT", "", "COPY A.TXT B.TXT"):
                time.sleep(0.2)  # the directory settles, as between commands typed by hand
                shell.command(line, self.args.timeout)
        finally:
            shell.close()
        lines = open(trace, errors="replace").read().splitlines()

        def window(typed):
            marker = "type %s\\\\r" % typed
            start = next(i for i, l in enumerate(lines) if marker in l)
            end = next(i for i in range(start + 1, len(lines)) if re.search(r"read\(0,", lines[i]))
            return end - start - 1

        kova = window("COPY A.TXT B.TXT") - window("")
        cp_trace = os.path.join(self.work, "cp.trace")
        subprocess.run([strace, "-f", "-qq", "-o", cp_trace, "cp", "--preserve=timestamps",
                        "a.txt", "c.txt"], cwd=d, check=True)
        cp_lines = open(cp_trace, errors="replace").read().splitlines()
        first = next(i for i, l in enumerate(cp_lines)
                     if ('"a.txt"' in l or '"c.txt"' in l) and "execve(" not in l)
        peer = sum(1 for l in cp_lines[first:] if not l.split(" ", 1)[-1].startswith("+++"))
        self.add("system calls of one small COPY vs cp", kova, peer, " calls", 1.5, "<= 1.5x cp")

    def first_dir_rows(self, label, before):
        """The first DIR of a run reads, sorts and names the directory: a fresh shell each
        time, on all cores and with both sides under taskset -c 0,1; before() runs ahead
        of each timed DIR or ls (once the shell is up), outside the time."""
        for cores, prefix in (("all cores", ()), ("taskset -c 0,1", ("taskset", "-c", "0,1"))):
            def kova_run():
                shell = Headless(self.headless_binary, self.kova, self.drive, prefix=prefix)
                try:
                    before()
                    return shell.command("DIR SMALL", self.args.timeout)
                finally:
                    shell.close()

            def ls_run():
                before()
                return self.ls_small_run(prefix)

            self.side_by_side("first DIR of 10,000 files headless vs ls -l to a pipe, %s%s"
                              % (label, cores), kova_run, ls_run, "s", 0.8, "<= 0.8x ls -l")

    def bench_firstdir(self):
        self.first_dir_rows("", lambda: None)

    def bench_firstcold(self):
        """The first DIR with the kernel's dentries and inodes dropped before each run of
        either side, so that every entry's look goes to the file system."""
        def drop():
            os.sync()
            with open(DROP_CACHES, "w") as f:
                f.write("2\n")

        try:
            drop()
        except OSError as e:
            self.notes.append("cold first DIR skipped: %s cannot be written (%s)"
                              % (DROP_CACHES, e.strerror))
            return
        self.first_dir_rows("cold, ", drop)

    def bench_dir_tree(self):
        """DIR /S (Extensions on) of 100 directories of 1,000 files beside ls -lR into a
        pipe, on all cores and on two (taskset -c 0,1) for both sides."""
        tree = os.path.join(self.drive, "tree")
        if not os.path.isdir(tree):
            for d in range(100):
                sub = os.path.join(tree, "d%03d" % d)
                os.makedirs(sub)
                for f in range(1000):
                    with open(os.path.join(sub, "f%04d.txt" % f), "wb") as out:
                        out.write(b"x" * (f % 97))
        for label, prefix in (("all cores", ()), ("taskset -c 0,1", ("taskset", "-c", "0,1"))):
            shell = Headless(self.headless_binary, self.kova, self.drive, extra=("--extensions",),
                             prefix=prefix)
            try:
                def kova_run():
                    return shell.command("DIR TREE /S", self.args.timeout)

                def ls_run():
                    start = time.monotonic()
                    subprocess.run([*prefix, "ls", "-lR", "tree"], cwd=self.drive,
                                   stdout=subprocess.PIPE, check=True)
                    return time.monotonic() - start

                self.side_by_side("DIR /S of 100,000 files headless vs ls -lR, " + label,
                                  kova_run, ls_run, "s", 1.0, "<= 1.0x ls -lR")
            finally:
                shell.close()

    def bench_dirmem(self):
        """Peak memory of DIR over 100,000 long names (all aliases) beside ls -l's."""
        kova, peer = [], []
        for _ in range(max(1, self.runs // 2)):
            shell = Headless(self.headless_binary, self.kova, self.drive)
            try:
                shell.command("DIR MANY", self.args.timeout)
                kova.append(shell.peak_kb())
            finally:
                shell.close()
            peer.append(peak_of(["ls", "-l", "many"], self.drive))
        self.add("DIR of 100,000 alias names: peak memory vs ls -l", median(kova), median(peer),
                 "kB", 1.5, "<= 1.5x ls -l", "kova-headless from start to the end of DIR")

    def bench_ren(self):
        """REN of 10,000 long names (aliases) and back, beside a perl rename loop."""
        ren = os.path.join(self.drive, "ren")
        shell = Headless(self.headless_binary, self.kova, self.drive)

        def restore():
            for name in os.listdir(ren):
                if name.endswith(".bak"):
                    os.rename(os.path.join(ren, name), os.path.join(ren, name[:-4] + ".txt"))

        try:
            shell.command("CD REN", 10)

            def kova_run():
                t = shell.command("REN *.TXT *.BAK", self.args.timeout)
                got = sum(1 for n in os.listdir(ren) if n.endswith(".bak"))
                if got != ALIAS_FILES:
                    raise BenchError("REN renamed %d of %d" % (got, ALIAS_FILES))
                restore()
                return t

            def perl_run():
                start = time.monotonic()
                subprocess.run(["perl", "-e", 'opendir D, "."; for (grep /\\.txt$/, readdir D) '
                                '{ ($n = $_) =~ s/\\.txt$/.bak/; rename $_, $n or die }'],
                               cwd=ren, check=True)
                t = time.monotonic() - start
                restore()
                return t

            self.side_by_side("REN *.TXT *.BAK of 10,000 alias names vs perl rename, headless",
                              kova_run, perl_run, "s", 2.0, "<= 2x perl, linear")
        finally:
            shell.close()

    def bench_del(self):
        """DEL *.* of 10,000 long names (aliases) beside find -delete."""
        victims = os.path.join(self.drive, "del")
        shell = Headless(self.headless_binary, self.kova, self.drive)

        def refill():
            self.make_alias_files(victims, ALIAS_FILES, ".txt")

        try:
            def kova_run():
                refill()
                t = shell.command("DEL DEL\\*.*", self.args.timeout)
                if os.listdir(victims):
                    raise BenchError("DEL left %d files" % len(os.listdir(victims)))
                return t

            def find_run():
                refill()
                start = time.monotonic()
                subprocess.run(["find", "del", "-mindepth", "1", "-delete"], cwd=self.drive,
                               check=True)
                return time.monotonic() - start

            self.side_by_side("DEL *.* of 10,000 alias names vs find -delete, headless",
                              kova_run, find_run, "s", 1.2, "<= 1.2x find -delete")
        finally:
            shell.close()

    def bench_path(self):
        """PATH with 4,500 entries under 100 parents: every entry through the drive map."""
        env = dict(os.environ)
        env["PATH"] = ":".join(self.path_dirs)
        shell = Headless(self.headless_binary, self.kova, self.drive, env)
        try:
            shell.command("PATH", self.args.timeout)  # the first call reads every directory
            times = [shell.command("PATH", self.args.timeout) for _ in range(self.runs)]
            first = Headless(self.headless_binary, self.kova, self.drive, env)
            try:
                cold = first.command("PATH", self.args.timeout)
            finally:
                first.close()
        finally:
            shell.close()
        self.add("PATH of 4,500 entries under 100 parents, headless", median(times), None, "s",
                 0.05, "<= 50 ms a call", "the first call of a run: %.1f ms" % (cold * 1000),
                 absolute=True)

    def bench_changed(self):
        """A command right after another program changed its directory, beside the same
        command once the change has settled: what not trusting a fresh listing costs."""
        d = self.drive
        shell = Headless(self.headless_binary, self.kova, d)
        mark = os.path.join(d, "small", "other.tmp")
        made = os.path.join(d, "small", "new.dat")
        try:
            def run(wait):
                if os.path.exists(mark):
                    os.unlink(mark)
                else:
                    open(mark, "w").close()
                if wait:
                    time.sleep(0.1)
                t = shell.command("COPY SMALL\\F00001.DAT SMALL\\NEW.DAT", 20)
                os.unlink(made)
                time.sleep(0.1)  # the shell's own change settles too
                return t

            now, settled = [], []
            for i in range(self.runs * 2):
                (now if i % 2 == 0 else settled).append(run(i % 2 == 1))
            extra = median(now) - median(settled)
            self.add("command right after another program changed its directory", extra, None,
                     "s", 0.002, "<= +2 ms",
                     "COPY in a directory of 10,000 files: %.2f ms right after a change, "
                     "%.2f ms 100 ms after it" % (median(now) * 1000, median(settled) * 1000),
                     absolute=True)
            if os.path.exists(mark):
                os.unlink(mark)
        finally:
            shell.close()

    def bench_memory(self):
        """One kova and one bash, each doing the same work in its pane, then VmHWM."""
        kova_pane, kova_pid = self.start_kova()
        bash_pane, bash_pid = self.start_bash()
        d = self.drive
        try:
            t = self.args.timeout
            self.timed_line(kova_pane, "TYPE BIG.TXT", kova_done("File(s) typed"), t, 0.02)
            self.timed_line(bash_pane, "cat big.txt", bash_done(self.big_last), t, 0.02)
            self.timed_line(kova_pane, "DIR SMALL", kova_done("bytes free"), t, 0.02)
            self.timed_line(bash_pane, "ls -l small", bash_done(self.small_last), t, 0.02)
            os.mkdir(os.path.join(d, "mk"))
            os.mkdir(os.path.join(d, "mb"))
            self.timed_line(kova_pane, "COPY SMALL MK", kova_done("File(s) copied"), t, 0.02)
            self.timed_line(bash_pane, "cp -v small/* mb; echo copied-all",
                            bash_done("copied-all"), t, 0.02)
            kova_kb, bash_kb = vm_hwm_kb(kova_pid), vm_hwm_kb(bash_pid)
        finally:
            self.tmux.kill(kova_pane)
            self.tmux.kill(bash_pane)
            shutil.rmtree(os.path.join(d, "mk"), ignore_errors=True)
            shutil.rmtree(os.path.join(d, "mb"), ignore_errors=True)
        extra = "; ".join("%s %d kB" % kv for kv in sorted(self.kova_memory.items()))
        self.add("peak resident size after TYPE, DIR, COPY", kova_kb, bash_kb, "kB", 1.2,
                 "<= 1.2x bash", extra)

    def bench_echo(self):
        """A key typed into a pane until the pane shows it, on every core and on two; then
        the same on a pty of the benchmark's own, with no tmux between."""
        keys = "abcdefghijklmnopqrst"

        def echo_times(start, prompt, cut):
            pane, _ = start()
            times = []
            try:
                # Only the prompt's row is looked at: a look at the whole pane costs more
                # the more its rows hold (KOVA's scroll bars fill every row, bash's pane is
                # empty), which would time the looking rather than the echo.
                row = next(i for i, r in enumerate(self.tmux.capture(pane))
                           if r[:cut].rstrip() == prompt.rstrip())
                for n, ch in enumerate(keys, 1):
                    want = prompt + keys[:n]
                    t0 = time.monotonic()
                    self.tmux.send_text(pane, ch)
                    seen = self.tmux.wait(pane, lambda rows: any(
                        r[:cut].rstrip() == want for r in rows), 5, span=(row, row))
                    times.append(seen - t0)
            finally:
                self.tmux.kill(pane)
            return times

        def looks_at(start):
            pane, _ = start()
            whole, row = [], []
            try:
                for _ in range(50):
                    t0 = time.monotonic()
                    self.tmux.capture(pane)
                    t1 = time.monotonic()
                    self.tmux.capture(pane, (0, 0))
                    whole.append(t1 - t0)
                    row.append(time.monotonic() - t1)
            finally:
                self.tmux.kill(pane)
            return median(whole), median(row)

        for cores, suffix in ((None, ""), (TWO_CORES, " (2 cores)")):
            with self.on_cores(cores):
                kova, bash = [], []
                for i in range(max(1, self.runs // 2)):
                    kova += echo_times(self.start_kova, "C:\\>", CLIENT_COLS)
                    bash += echo_times(self.start_bash, BASH_PROMPT + " ", PANE_COLS)
                kova_whole, kova_row = looks_at(self.start_kova)
                bash_whole, bash_row = looks_at(self.start_bash)
            # A gap smaller than one look cannot be told from noise: the verdict allows it.
            look = max(kova_row, bash_row)
            self.add("key echo, tmux (median of %d keys)%s" % (len(kova), suffix), median(kova),
                     median(bash), "s", (median(bash) + look) / median(bash),
                     "<= bash (+1 look)",
                     "a look at the prompt's row takes %.2f ms (KOVA's pane) and %.2f ms "
                     "(bash's), at the whole pane %.2f and %.2f ms; KOVA's keys: %.2f to %.2f "
                     "ms, bash's: %.2f to %.2f ms"
                     % (kova_row * 1000, bash_row * 1000, kova_whole * 1000, bash_whole * 1000,
                        min(kova) * 1000, max(kova) * 1000, min(bash) * 1000,
                        max(bash) * 1000))
        for cores, suffix in ((None, ""), (TWO_CORES, " (2 cores)")):
            wrapper = ("taskset", "-c", ",".join(map(str, sorted(cores)))) if cores else ()
            with self.on_cores(cores):
                kova, bash = [], []
                for i in range(max(1, self.runs // 2)):
                    kova += pty_echo_times([*wrapper, self.kova], self.drive, self.env)
                    bash += pty_echo_times([*wrapper, self.bash, "--norc", "--noprofile"],
                                           self.drive, self.env)
            kova_us = [t * 1e6 for t in kova]
            bash_us = [t * 1e6 for t in bash]
            self.add("key echo, a pty of the benchmark's own (median of %d keys)%s"
                     % (len(kova), suffix), median(kova_us), median(bash_us), " us", 1.0,
                     "<= bash", "KOVA's keys: %.0f to %.0f us, bash's: %.0f to %.0f us"
                     % (min(kova_us), max(kova_us), min(bash_us), max(bash_us)))

    # ---- the desktop window -----------------------------------------------------------

    def bench_window(self):
        xvfb, xdotool = shutil.which("Xvfb"), shutil.which("xdotool")
        if not xvfb or not xdotool:
            self.notes.append("desktop window skipped: Xvfb or xdotool is not installed")
            return
        window = Window(xvfb, xdotool, self.kova, self.drive, self.work)
        try:
            typed = []

            def window_run():
                window.start()
                try:
                    seconds, frames = window.timed_line("TYPE BIG.TXT", "File(s) typed",
                                                        self.args.timeout)
                    typed.append(frames / seconds)
                    return seconds
                finally:
                    window.stop()

            def terminal_run():
                pane, _ = self.start_kova()
                try:
                    return self.timed_line(pane, "TYPE BIG.TXT", kova_done("File(s) typed"),
                                           self.args.timeout, 0.005)
                finally:
                    self.tmux.kill(pane)

            # Both front ends run the same shell for nearly all of the time, so the two
            # figures are close and the machine's own noise is the larger part: more runs.
            self.side_by_side("TYPE 50 MB, desktop window (Xvfb) vs terminal (tmux)", window_run,
                              terminal_run, "s", 1.0, "<= 1.0x the terminal",
                              "%d runs each" % max(self.runs, 11), runs=11)
            self.add("paints a second, desktop window during TYPE", median(typed), None, "/s",
                     70, "about 60", "frames drawn while TYPE ran", absolute=True)
            window.start()
            try:
                echoes = window.echo_times("abcdefghijklmnopqrst")
            finally:
                window.stop()
            self.add("key echo, desktop window (median of %d keys)" % len(echoes),
                     median(echoes), None, "s", 2 * FRAME_S, "<= 2 frames (33 ms)",
                     "a key pressed (XTEST) to the frame that shows it, on the display; %.1f "
                     "to %.1f ms" % (min(echoes) * 1000, max(echoes) * 1000),
                     absolute=True)
        finally:
            window.close()

    # ---- running and the table --------------------------------------------------------

    def bench_programs(self):
        """Programs started from KOVA run on a pty of its own, their output passed through
        to the terminal while libvterm reads it on the side."""
        for cores, suffix in ((None, ""), (TWO_CORES, " (2 cores)")):
            with self.on_cores(cores):
                self.tmux_output("cat 50 MB started from KOVA vs from bash, tmux" + suffix,
                                 "cat big.txt", self.big_last, "cat big.txt", self.big_last,
                                 self.args.timeout, "<= 1.1x", 1.1)
        # 100 MB through the headless shell: it keeps no more than its screen of it.
        shell = Headless(self.headless_binary, self.kova, self.drive)
        try:
            before = shell.peak_kb()
            took = shell.command("cat big.txt big.txt", self.args.timeout)
            grown = shell.peak_kb() - before
            self.add("kova-headless: peak growth over cat of 100 MB", grown, None, "kB",
                     16 * 1024, "<= 16 MB", "took %.1f s" % took, absolute=True)
        finally:
            shell.close()

    def start_row(self, label, kova_line, kova_marker, bash_line, bash_last, limit, target,
                  where="", wrapper=(), again=False, no_index=False):
        """A program started from a fresh pane of each shell (standing in where, a directory
        of drive C:), from Enter to its outcome and the next prompt; again times a second
        start in the same shell after an untimed first; no_index removes KOVA's program
        index before each of its runs, as on a machine where no KOVA ran before."""
        def kova_run():
            if no_index and os.path.exists(self.program_index):
                os.unlink(self.program_index)
            pane, _ = self.tmux.spawn([*wrapper, self.kova, "--"], self.drive)
            try:
                self.tmux.wait(pane, kova_at_prompt, 10, 0.001)
                if where:
                    self.tmux.send_text(pane, "CD " + where.upper())
                    self.tmux.send_key(pane, "Enter")
                    self.tmux.wait(pane, lambda rows: any(
                        r == "C:\\%s>" % where.upper() for r in kova_rows(rows)), 60, 0.001)
                done = kova_done(kova_marker)
                if again:
                    self.timed_line(pane, kova_line, done, 60, START_LOOK_S)
                    self.tmux.send_text(pane, "CLS")
                    self.tmux.send_key(pane, "Enter")
                    self.tmux.wait(pane, lambda rows: not done(rows), 10, 0.001)
                return self.timed_line(pane, kova_line, done, 60, START_LOOK_S)
            finally:
                self.tmux.kill(pane)

        def bash_run():
            cwd = os.path.join(self.drive, where) if where else self.drive
            pane, _ = self.tmux.spawn([*wrapper, self.bash, "--norc", "--noprofile"], cwd)
            try:
                self.tmux.wait(pane, bash_at_prompt, 10, 0.001)
                # true is a bash builtin: without it bash searches PATH and starts the
                # program, as KOVA does.
                self.tmux.send_text(pane, "enable -n true; " + BASH_CLEAR)
                self.tmux.send_key(pane, "Enter")
                self.tmux.wait(pane, lambda rows: [r.rstrip() for r in rows if r.strip()] ==
                               [BASH_PROMPT], 10, 0.001)
                done = bash_done(bash_last)
                if again:
                    self.timed_line(pane, bash_line, done, 60, START_LOOK_S)
                    self.tmux.send_text(pane, BASH_CLEAR)
                    self.tmux.send_key(pane, "Enter")
                    self.tmux.wait(pane, lambda rows: not done(rows), 10, 0.001)
                return self.timed_line(pane, bash_line, done, 60, START_LOOK_S)
            finally:
                self.tmux.kill(pane)

        kova_run(), bash_run()  # warm the page cache (and the directory) first
        self.side_by_side(label, kova_run, bash_run, "s", limit, target)

    def bench_starts(self):
        """Starting a program: a fresh shell's first start, the same from a current
        directory of 100,000 names (first and second start), and a program that is on none
        of 4,500 PATH entries; each on every core and on two."""
        # A directory changed within the last two seconds is read again on every search
        # (its stamps might not show a second change): the data just made settle first.
        time.sleep(2.5)
        for cores, suffix in ((None, ""), (TWO_CORES, " (2 cores)")):
            with self.on_cores(cores):
                self.start_row("start of true from KOVA vs from bash, tmux" + suffix, "true",
                               "WinExec successful", "true", "true", 1.5, "<= 1.5x")
                self.start_row("start of true, current directory of 100,000 names" + suffix,
                               "true", "WinExec successful", "true", "true", 1.3, "<= 1.3x",
                               where="many")
                self.start_row("second start of true in that shell, 100,000 names" + suffix,
                               "true", "WinExec successful", "true", "true", 1.3, "<= 1.3x",
                               where="many", again=True)
                self.start_row("a program on none of 4,500 PATH entries" + suffix,
                               "nosuchprogram", "Bad command or file name", "nosuchprogram",
                               "command not found", 1.3, "<= 1.3x",
                               wrapper=(self.with_long_path,))
                self.start_row("the same again in that shell, 4,500 PATH entries" + suffix,
                               "nosuchprogram", "Bad command or file name", "nosuchprogram",
                               "command not found", 1.3, "<= 1.3x",
                               wrapper=(self.with_long_path,), again=True)
                # The very first shell on a machine has no program index yet.
                self.start_row("start of true, no program index yet" + suffix, "true",
                               "WinExec successful", "true", "true", None, "-", no_index=True)
                self.start_row("100,000 names, no program index yet" + suffix, "true",
                               "WinExec successful", "true", "true", None, "-", where="many",
                               no_index=True)
                self.start_row("4,500 PATH entries, no program index yet" + suffix,
                               "nosuchprogram", "Bad command or file name", "nosuchprogram",
                               "command not found", None, "-",
                               wrapper=(self.with_long_path,), no_index=True)
    def bench_extensions(self):
        """The extension language: a pipe from a built-in into a program, and what the
        parser costs a plain line."""
        lines = BIG_BYTES // (BIG_LINE + 1)
        count = str(lines)

        def kova_once():
            start = time.monotonic()
            out = subprocess.run([self.kova, "--extensions", "/C", "TYPE BIG.TXT | wc -l"],
                                 cwd=self.drive, stdout=subprocess.PIPE, check=True).stdout
            took = time.monotonic() - start
            if out.strip() != count.encode():
                raise BenchError("kova /C gave %r" % out[:80])
            return took

        def bash_once():
            start = time.monotonic()
            out = subprocess.run([self.bash, "--norc", "--noprofile", "-c", "cat big.txt | wc -l"],
                                 cwd=self.drive, stdout=subprocess.PIPE, check=True).stdout
            took = time.monotonic() - start
            if out.strip() != count.encode():
                raise BenchError("bash gave %r" % out[:80])
            return took

        self.side_by_side("TYPE 50 MB | wc -l, kova /C vs bash -c", kova_once, bash_once, "s",
                          1.2, "<= 1.2x", "start to exit of each process; TYPE hands the "
                          "file to the pipe with sendfile, cat copies it")

        def kova_programs():
            start = time.monotonic()
            out = subprocess.run([self.kova, "--extensions", "/C", "cat big.txt | wc -l"],
                                 cwd=self.drive, stdout=subprocess.PIPE, check=True).stdout
            took = time.monotonic() - start
            if out.strip() != count.encode():
                raise BenchError("kova /C gave %r" % out[:80])
            return took

        self.side_by_side("cat 50 MB | wc -l, kova /C vs bash -c", kova_programs, bash_once,
                          "s", 1.2, "<= 1.2x", "two programs on one pipe, started by each")

        def kova_pane():
            pane, _ = self.tmux.spawn([self.kova, "--extensions"], self.drive)
            try:
                self.tmux.wait(pane, kova_at_prompt, 10, 0.001)
                return self.timed_line(pane, "TYPE BIG.TXT | wc -l", kova_done(count),
                                       self.args.timeout, 0.002)
            finally:
                self.tmux.kill(pane)

        def bash_pane():
            pane, _ = self.start_bash()
            try:
                return self.timed_line(pane, "cat big.txt | wc -l", bash_done(count),
                                       self.args.timeout, 0.002)
            finally:
                self.tmux.kill(pane)

        self.side_by_side("TYPE 50 MB | wc -l typed in tmux, KOVA vs bash", kova_pane, bash_pane,
                          "s", 1.2, "<= 1.2x", "Enter until the count and the next prompt show")

        # A plain line (no operator, no variable) with the parser and the executor in
        # front of the dispatcher, and without them: 200 lines a run on one headless shell.
        per_run = 200
        on = Headless(self.headless_binary, self.kova, self.drive, extra=("--extensions",))
        off = Headless(self.headless_binary, self.kova, self.drive)
        try:
            def batch(shell):
                def run():
                    start = time.monotonic()
                    for _ in range(per_run):
                        shell.command("CD", 10)
                    return (time.monotonic() - start) / per_run
                return run

            self.side_by_side("a plain line (CD), Extensions on vs off, kova-headless",
                              batch(on), batch(off), "s", 1.05, "no measurable difference",
                              "the median per line over %d lines a run, 11 runs each" % per_run,
                              runs=11)
        finally:
            on.close()
            off.close()

    def run_all(self):
        self.make_data()
        self.tmux = Tmux(self.drive, self.env)
        steps = {
            "startup": [("start-up to the first prompt, tmux", self.bench_startup)],
            "type": [("TYPE 50 MB", self.bench_type)],
            "foundation": [("200,000 lines of 80", self.bench_foundation)],
            "dir": [("DIR of 10,000 files", self.bench_dir)],
            "firstdir": [("first DIR of 10,000 files", self.bench_firstdir)],
            "firstcold": [("first DIR of 10,000 files, cold", self.bench_firstcold)],
            "dirmem": [("DIR of 100,000 names, memory", self.bench_dirmem)],
            "dirs": [("DIR /S of a tree of 100,000 files", self.bench_dir_tree)],
            "copy": [("COPY", self.bench_copy)],
            "copycalls": [("system calls of one small COPY", self.bench_copy_calls)],
            "ren": [("REN of 10,000 alias names", self.bench_ren)],
            "del": [("DEL of 10,000 alias names", self.bench_del)],
            "path": [("PATH over 100 parents", self.bench_path)],
            "changed": [("a command after another program's change", self.bench_changed)],
            "memory": [("peak resident size", self.bench_memory)],
            "echo": [("key echo", self.bench_echo)],
            "window": [("desktop window", self.bench_window)],
            "programs": [("started programs", self.bench_programs)],
            "starts": [("starting a program", self.bench_starts)],
            "extensions": [("the extension language", self.bench_extensions)],
        }
        for section in SECTIONS:
            if section not in self.args.sections:
                continue
            for label, step in steps[section]:
                say("running: " + label)
                t = time.monotonic()
                try:
                    step()
                except (BenchError, OSError, subprocess.CalledProcessError) as e:
                    self.add_failure(label, "n/a: %s" % e)
                say("  done in %.1f s" % (time.monotonic() - t))

    def table(self):
        def show(value, unit):
            if value is None:
                return "-"
            if unit == "s":
                return ("%.2f ms" if value < 0.01 else "%.1f ms") % (value * 1000) if value < 1 else "%.2f s" % value
            if unit == "kB":
                return "%d kB" % value
            return "%.1f%s" % (value, unit)

        head = ("measure", "KOVA", "peer", "ratio", "target", "")
        lines = []
        for label, kova, peer, unit, limit, target, note, absolute in self.rows:
            ratio = kova / peer if kova is not None and peer else None
            judged = kova if absolute else ratio
            verdict = ""
            if judged is not None and limit is not None:
                verdict = "ok" if judged <= limit else "MISSES"
            lines.append((label, show(kova, unit), show(peer, unit),
                          "%.2f" % ratio if ratio is not None else "-", target, verdict, note))
        widths = [max(len(x[i]) for x in lines + [head + ("",)]) for i in range(6)]
        out = []
        fmt = lambda cells: "  ".join(c.ljust(w) for c, w in zip(cells, widths)).rstrip()
        out.append(fmt(head))
        out.append(fmt(["-" * w for w in widths]))
        for line in lines:
            out.append(fmt(line[:6]))
            if line[6]:
                out.append("    " + line[6])
        out.append("")
        out.append("ratio = KOVA's median / the peer's median, %d runs each, taken in turn"
                   % self.runs)
        out.extend(self.notes)
        return "\n".join(out)

    def cleanup(self):
        if self.tmux:
            self.tmux.close()
        if self.args.keep:
            say("kept " + self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)
            shutil.rmtree(self.short, ignore_errors=True)


def spread_text(kova, peer, unit):
    """The lowest and highest run of each side."""
    def span(values):
        if unit == "s":
            return "%.2f-%.2f ms" % (min(values) * 1000, max(values) * 1000)
        return "%g-%g %s" % (min(values), max(values), unit)
    return "spread: KOVA %s, peer %s" % (span(kova), span(peer))


def shlex_quote(s):
    import shlex
    return shlex.quote(s)


def say(text):
    print(text, file=sys.stderr, flush=True)


def main():
    p = argparse.ArgumentParser(description="KOVA beside the host's own tools")
    p.add_argument("--build", required=True, help="the build directory with kova and kova-headless")
    p.add_argument("--runs", type=int, default=5, help="runs of each side (at least 5)")
    p.add_argument("--only", default=",".join(SECTIONS),
                   help="comma-separated sections: " + ",".join(SECTIONS))
    p.add_argument("--timeout", type=float, default=300, help="seconds one run may take")
    p.add_argument("--keep", action="store_true", help="keep the temporary directory")
    args = p.parse_args()
    args.build = os.path.abspath(args.build)
    args.sections = [s.strip() for s in args.only.split(",") if s.strip()]
    unknown = [s for s in args.sections if s not in SECTIONS]
    if unknown:
        p.error("unknown section(s): " + ", ".join(unknown))
    if args.runs < 5:
        say("note: fewer than five runs each; the medians are rough")
    for tool in ("tmux", "bash", "cat", "ls", "cp", "perl", "find"):
        if not shutil.which(tool):
            p.error("%s is needed" % tool)
    for binary in ("kova", "kova-headless"):
        if not os.access(os.path.join(args.build, binary), os.X_OK):
            p.error("no %s in %s: build it first (bench/run does)" % (binary, args.build))
    bench = Bench(args)
    # A stop from outside still removes the tmux server and the temporary files.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))
    try:
        bench.run_all()
    except KeyboardInterrupt:
        say("interrupted")
    finally:
        bench.cleanup()
    print(bench.table())


if __name__ == "__main__":
    main()
