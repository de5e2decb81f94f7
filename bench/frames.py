#!/usr/bin/env python3
# Records what a tmux pane receives from its program (fed by tmux's pipe-pane): the time
# and size of every chunk, so the benchmark can count how often the program painted.
# Usage: frames.py OUTFILE   (reads standard input to its end, then writes OUTFILE).
import json
import os
import sys
import time


def main():
    out_path = sys.argv[1]
    chunks = []  # [seconds, bytes, cursor-hide count, cursor-show count]
    tail = b""
    while True:
        data = os.read(0, 1 << 20)
        if not data:
            break
        now = time.monotonic()
        # A sequence split across two reads is still counted once: look at the seam too.
        joined = tail + data
        hides = joined.count(b"\x1b[?25l") - tail.count(b"\x1b[?25l")
        shows = joined.count(b"\x1b[?25h") - tail.count(b"\x1b[?25h")
        tail = data[-5:]
        chunks.append([now, len(data), hides, shows])
    tmp = out_path + ".part"
    with open(tmp, "w") as f:
        json.dump(chunks, f)
    os.replace(tmp, out_path)


if __name__ == "__main__":
    main()
