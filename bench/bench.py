#!/usr/bin/env python3
"""Times a whole periodpatch run against cp of the same file, and takes the
tool's peak resident memory, on generated targets of the real size, of
1 MiB and of 256 MiB.

    bench/bench.py [TOOL]

Without TOOL it benchmarks the Linux tool as players get it: installed by
`cmake --install build/default` under a scratch prefix.

Figures it checks: a real-size run takes at most 1.3 times the time of cp,
and the peak memory is at most the target's size plus 8 MiB.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIELD = 0x112E9E
# The real size first: its ratio to cp is the figure checked. A 1 MiB file
# ends before the period field, so the tool refuses it without loading it.
# Each with its number of interleaved rounds: small runs vary more from one
# run to the next, and cost little.
SIZES = [("real size, 1.2 MB", 1_200_000, 41),
         ("1 MiB, refused", 1024 * 1024, 41),
         ("256 MiB", 256 * 1024 * 1024, 11)]
MIB = 1024 * 1024
MAX_RATIO = 1.3


def run(argv, cwd, stdin_bytes=b""):
    """Runs argv under GNU time, returns (seconds, peak resident bytes, exit
    status). GNU time forks the command from its own small process: a child
    of this Python process would inherit Python's peak."""
    report = os.path.join(cwd, "time.report")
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


def bench(tool, label, size, rounds):
    folder = tempfile.mkdtemp(prefix="periodpatch-bench-")
    try:
        target = os.path.join(folder, "HOCKEY.EXE")
        make_target(target, size)
        tool_times, cp_times, peaks = [], [], []
        for _ in range(rounds):  # interleaved, so both see the same machine
            seconds, peak, status = run([tool], folder, b"7\n\n")
            if status != 0:
                sys.exit(f"periodpatch ended with status {status}")
            tool_times.append(seconds)
            peaks.append(peak)
            seconds, _, _ = run(["cp", target, target + ".copy"], folder)
            cp_times.append(seconds)
        tool_median = statistics.median(tool_times)
        cp_median = statistics.median(cp_times)
        peak = max(peaks)
        ratio = tool_median / cp_median
        memory_ok = peak <= size + 8 * MIB
        print(f"{label}, {rounds} rounds: periodpatch {tool_median * 1000:.2f} ms, "
              f"cp {cp_median * 1000:.2f} ms, ratio {ratio:.2f}; "
              f"peak memory {peak / MIB:.1f} MiB for a {size / MIB:.1f} MiB "
              f"target (limit {(size + 8 * MIB) / MIB:.1f} MiB: "
              f"{'ok' if memory_ok else 'OVER'})")
        return ratio, memory_ok
    finally:
        shutil.rmtree(folder)


def installed_tool(prefix):
    """Installs the default build under `prefix`, as a player would."""
    build = os.path.join(ROOT, "build/default")
    if not os.path.isfile(os.path.join(build, "cmake_install.cmake")):
        sys.exit(f"nothing built in {build}: build it first (scripts/test.sh)")
    subprocess.run(["cmake", "--install", build, "--prefix", prefix],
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
        print(f"{tool}: medians of interleaved runs, answer 7 piped in")
        results = [bench(tool, *size) for size in SIZES]
    finally:
        shutil.rmtree(prefix)
    real_ratio = results[0][0]
    time_ok = real_ratio <= MAX_RATIO
    print(f"real-size run within {MAX_RATIO} times cp: "
          f"{'ok' if time_ok else 'NO'}")
    if not time_ok or not all(memory_ok for _, memory_ok in results):
        sys.exit(1)


if __name__ == "__main__":
    main()
