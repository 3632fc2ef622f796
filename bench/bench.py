#!/usr/bin/env python3
"""Times whole periodpatch runs against floors, the least work that a tool
of its design must do, and against cp of the same file; takes the tool's
peak resident memory. On generated targets of the real size, of 1 MiB and
of 256 MiB.

    bench/bench.py [TOOL]

Without TOOL it benchmarks the tool of the default build, installed by
`cmake --install build/default` under a scratch prefix: linked statically,
as the release's is, but not stripped.

The floors (bench/floor.cpp, built by the default build, which builds
the tool too when no TOOL is given):
- the write-back floor opens HOCKEY.EXE, takes its length, reads it whole
  into a new heap array, looks at one byte of each page, then writes the
  image back over the file in place, flushes and closes it: the least that
  any tool that stores the whole image must do. The verdict is the ratio
  to it;
- the load floor does the same but for the writing: the least of any tool
  that loads the whole file. Printed as information, as is cp, which never
  touches its data from user space.
How long these take depends on the machine, above all on what the first
touch of fresh memory costs there; a ratio to a floor that pays the same
costs holds from one machine to another.

Figures it checks: at the real size and at 256 MiB, a run takes at most 1.3
times the write-back floor; the peak memory is at most the target's size
plus 8 MiB. Also printed, to show where the tool's time goes: the tool with
a rejected answer, which loads and asks but writes nothing.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build/default")
FIELD = 0x112E9E
MIB = 1024 * 1024
MAX_RATIO = 1.3
# Each size with its number of interleaved rounds (small runs vary more
# from one run to the next, and cost little) and whether its ratio to the
# write-back floor is checked. A 1 MiB file ends before the period field,
# so the tool refuses it without loading it: nothing to compare with the
# floor.
SIZES = [("real size, 1.2 MB", 1_200_000, 41, True),
         ("1 MiB, refused", 1024 * 1024, 41, False),
         ("256 MiB", 256 * MIB, 21, True)]


def run(argv, cwd, stdin_bytes=b""):
    """Runs argv under GNU time, returns (seconds, peak resident bytes, exit
    status). GNU time forks the command from its own small process: a child
    of this Python process would inherit Python's peak."""
    report = os.path.join(cwd, "time.report")
    # What the run before wrote goes to the disk first, so that no run pays
    # for another's writing.
    os.sync()
    start = time.perf_counter()
    child = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + argv,
                           cwd=cwd, input=stdin_bytes,
                           stdout=subprocess.DEVNULL, check=False)
    seconds = time.perf_counter() - start
    with open(report, encoding="ascii") as lines:
        peak_kib = int(lines.read().split()[-1])
    return seconds, peak_kib * 1024, child.returncode


def make_target(path, size):
    with open(path, "wb") as target:
        left = size
        while left > 0:
            chunk = min(left, 8 * MIB)
            target.write(os.urandom(chunk))
            left -= chunk
    if size >= FIELD + 2:
        with open(path, "r+b") as target:
            target.seek(FIELD)
            target.write(bytes([0x2C, 0x01]))


def bench(programs, label, size, rounds, checked):
    folder = tempfile.mkdtemp(prefix="periodpatch-bench-")
    try:
        target = os.path.join(folder, "HOCKEY.EXE")
        make_target(target, size)
        times = {name: [] for name, _, _ in programs}
        peaks = []
        for _ in range(rounds):  # interleaved, so all see the same machine
            for name, argv, answer in programs:
                seconds, peak, status = run(argv, folder, answer)
                if status != 0:
                    sys.exit(f"{name} ended with status {status}")
                times[name].append(seconds)
                if name == "periodpatch":
                    peaks.append(peak)
        median = {name: statistics.median(times[name]) * 1000 for name in times}
        to_floor = median["periodpatch"] / median["write-back floor"]
        to_load = median["periodpatch"] / median["load floor"]
        peak = max(peaks)
        limit = size + 8 * MIB
        memory_ok = peak <= limit
        figures = ", ".join(f"{name} {median[name]:.2f} ms" for name in median)
        print(f"{label}, {rounds} rounds: {figures}; "
              f"periodpatch/write-back floor {to_floor:.2f}, "
              f"periodpatch/load floor {to_load:.2f}; "
              f"peak memory {peak / MIB:.1f} MiB for a {size / MIB:.1f} MiB "
              f"target (limit {limit / MIB:.1f} MiB: "
              f"{'ok' if memory_ok else 'OVER'})")
        return label, to_floor if checked else None, memory_ok
    finally:
        shutil.rmtree(folder)


def built(target):
    """Builds `target` in the default build, the tool's own settings."""
    if not os.path.isfile(os.path.join(BUILD, "cmake_install.cmake")):
        sys.exit(f"nothing built in {BUILD}: build it first (scripts/demo.sh)")
    subprocess.run(["cmake", "--build", BUILD, "--target", target],
                   stdout=subprocess.DEVNULL, check=True)
    return os.path.join(BUILD, target)


def installed_tool(prefix):
    """Installs the default build under `prefix` with `cmake --install`."""
    built("periodpatch")
    subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix],
                   stdout=subprocess.DEVNULL, check=True)
    return os.path.join(prefix, "bin", "periodpatch")


def main():
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("GNU time is needed: apt-get install time")
    prefix = tempfile.mkdtemp(prefix="periodpatch-install-")
    try:
        if len(sys.argv) > 1:
            tool = os.path.abspath(sys.argv[1])
        else:
            tool = installed_tool(prefix)
        if not os.access(tool, os.X_OK):
            sys.exit(f"no tool at {tool}")
        floor = built("periodpatch_floor")
        programs = [("periodpatch", [tool], b"7\n\n"),
                    ("rejected", [tool], b"0\n\n"),
                    ("write-back floor", [floor, "--write-back"], b""),
                    ("load floor", [floor], b""),
                    ("cp", ["cp", "HOCKEY.EXE", "HOCKEY.EXE.copy"], b"")]
        print(f"{tool}: medians of interleaved runs; periodpatch is given 7, "
              "rejected is periodpatch given 0")
        results = [bench(programs, *size) for size in SIZES]
    finally:
        shutil.rmtree(prefix)
    passed = True
    for label, to_floor, memory_ok in results:
        passed = passed and memory_ok
        if to_floor is not None:
            time_ok = to_floor <= MAX_RATIO
            passed = passed and time_ok
            print(f"{label}: periodpatch within {MAX_RATIO} times the "
                  "write-back floor: "
                  f"{'ok' if time_ok else 'NO'}")
    print(f"peak memory within the target's size plus 8 MiB: "
          f"{'ok' if all(ok for _, _, ok in results) else 'NO'}")
    if not passed:
        sys.exit(1)


if __name__ == "__main__":
    main()
