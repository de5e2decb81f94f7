#!/usr/bin/env python3
"""Batch files beside bash: a FOR loop over 10,000 files (kova FILE.BAT against the same
loop in a bash script, target <= 1.0x) and `kova /C "DIR /B"` start to exit against `ls`
(target <= 2x), each on all cores and under `taskset -c 0,1`.

    bench/batch_bench.py [--runs N] [--build DIR]

Each figure is the median of N runs (default 15) of each side, taken in turn; output goes
into a pipe that is read to its end, as a script's output would be."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FILES = 10000
LOOP_BAT = "@ECHO OFF\r\nFOR %%F IN (*.DAT) DO ECHO %%F\r\n"
LOOP_SH = 'for f in *.dat; do echo "$f"; done\n'


def timed(argv, cwd, expect_lines):
    """Start to exit of one process, its output read whole and its lines counted."""
    start = time.monotonic()
    out = subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, check=False).stdout
    took = time.monotonic() - start
    lines = out.count(b"\n")
    if lines != expect_lines:
        raise SystemExit("%s gave %d lines, not %d" % (" ".join(argv), lines, expect_lines))
    return took


def side_by_side(label, kova, peer, cwd, lines, runs, target):
    k, p = [], []
    for i in range(runs):
        pair = [(kova, k), (peer, p)]
        if i % 2:
            pair.reverse()
        for argv, into in pair:
            into.append(timed(argv, cwd, lines))
    km, pm = statistics.median(k), statistics.median(p)
    print("| %s | %.1f ms | %.1f ms | %.2fx | %s |" % (label, km * 1e3, pm * 1e3, km / pm, target))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--build", default=os.environ.get("KOVA_BENCH_BUILD",
                                                      os.path.join(here, "..", "build")))
    args = ap.parse_args()
    kova_built = os.path.join(args.build, "kova")
    if not os.path.exists(kova_built):
        raise SystemExit("no kova in %s: build it first (Release)" % args.build)
    work = tempfile.mkdtemp(prefix="kova-batch-bench-")
    try:
        data = os.path.join(work, "data")
        os.mkdir(data)
        for i in range(FILES):
            open(os.path.join(data, "f%05d.dat" % i), "w").close()
        # kova beside a settings file of its own that maps drive C: to the data.
        kova = os.path.join(work, "kova")
        shutil.copy(kova_built, kova)
        with open(os.path.join(work, "kova.ini"), "w") as ini:
            ini.write("[KOVA]\nExtensions=TRUE\n[Drives]\nC=%s\n" % data)
        with open(os.path.join(data, "loop.bat"), "w", newline="") as f:
            f.write(LOOP_BAT)
        with open(os.path.join(work, "loop.sh"), "w") as f:
            f.write(LOOP_SH)
        bash = shutil.which("bash")
        ls = shutil.which("ls")
        taskset = shutil.which("taskset")
        print("| figure | KOVA | peer | ratio | target |")
        print("| --- | --- | --- | --- | --- |")
        for pinned in ([False, True] if taskset else [False]):
            pin = [taskset, "-c", "0,1"] if pinned else []
            where = ", taskset -c 0,1" if pinned else ", all cores"
            side_by_side("FOR over %d files: kova LOOP.BAT vs bash loop.sh%s" % (FILES, where),
                         pin + [kova, "loop.bat"],
                         pin + [bash, "--norc", "--noprofile", os.path.join(work, "loop.sh")],
                         data, FILES, args.runs, "<= 1.0x")
            # DIR /B lists the names alone; ls into a pipe lists one name a line too.
            try:
                side_by_side("kova /C \"DIR /B\" vs ls, %d files%s" % (FILES + 1, where),
                             pin + [kova, "/C", "DIR /B"], pin + [ls], data, FILES + 1,
                             args.runs, "<= 2x")
            except SystemExit as e:
                # A build whose DIR has no /B lists the directory its own way.
                print("| kova /C \"DIR /B\" vs ls%s | - | - | - | not measured: %s |" % (where, e))
        if not taskset:
            print("(taskset is not installed: the pinned rows are left out)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
