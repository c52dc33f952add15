#!/usr/bin/env python3
"""The smoke run of the benchmark programs, for CI: every bench_* program of
the folder given (found there, not listed here) runs each of its benchmark
families once, at its first (smallest) registered size, on the programs'
smallest fixtures (TARN_BENCH_SMOKE), and the table script reads what they
wrote. No target is checked: the run shows that the gate and every
benchmark still work, so that `make bench` does not fail on a broken
program weeks later.

    bench-smoke.py BENCH_DIR [TABLE_SCRIPT]

Fails (exit 1) when a program exits non-zero, reports an error (other than
a tool it needs not being installed), or the table script cannot read the
results; prints each program's time and the total.
"""

import glob
import json
import os
import re
import subprocess
import sys
import tempfile
import time

# Errors that mean a tool is missing on this machine, not a broken benchmark.
UNAVAILABLE = re.compile(r"^nginx:|install-deps")


def smallest_of_each_family(program, env):
    listed = subprocess.run([program, "--benchmark_list_tests"], capture_output=True, text=True, env=env, timeout=60)
    if listed.returncode != 0:
        raise RuntimeError("cannot list its benchmarks: " + listed.stderr.strip())
    first = {}
    for name in listed.stdout.split():
        first.setdefault(name.split("/")[0], name)
    return list(first.values())


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = sys.argv[1]
    table = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                "bench-table.py")
    programs = sorted(p for p in glob.glob(os.path.join(folder, "bench_*"))
                      if os.path.isfile(p) and os.access(p, os.X_OK))
    if not programs:
        print("bench-smoke: no bench_* program in %s" % folder, file=sys.stderr)
        return 1
    env = dict(os.environ, TARN_BENCH_SMOKE="1")
    failed, results, start = [], [], time.monotonic()
    with tempfile.TemporaryDirectory(prefix="tarn-bench-smoke-") as out:
        for program in programs:
            name = os.path.basename(program)
            began = time.monotonic()
            try:
                names = smallest_of_each_family(program, env)
                result = os.path.join(out, name + ".json")
                run = subprocess.run(
                    [program, "--benchmark_filter=^(%s)$" % "|".join(re.escape(n) for n in names),
                     "--benchmark_min_time=0.000001", "--benchmark_repetitions=1",
                     "--benchmark_out=" + result, "--benchmark_out_format=json"],
                    capture_output=True, text=True, env=env, timeout=120)
                problems = []
                if run.returncode != 0:
                    problems.append("exit code %d: %s" % (run.returncode, (run.stderr or run.stdout).strip()[-2000:]))
                else:
                    with open(result) as f:
                        text = f.read()
                    ran = json.loads(text).get("benchmarks", []) if text.strip() else []
                    if not ran:
                        problems.append("ran no benchmark")
                    for b in ran:
                        message = b.get("error_message", "")
                        if b.get("error_occurred") and UNAVAILABLE.search(message):
                            print("bench-smoke: %s %s skipped: %s" % (name, b["name"], message))
                        elif b.get("error_occurred"):
                            problems.append("%s: %s" % (b["name"], message))
                    results.append(result)
            except (OSError, ValueError, RuntimeError, subprocess.TimeoutExpired) as e:
                problems = [str(e)]
            print("bench-smoke: %-28s %5.1f s  %s" % (name, time.monotonic() - began,
                                                       "ok" if not problems else "FAILED"), flush=True)
            for p in problems:
                print("  " + p, file=sys.stderr)
            if problems:
                failed.append(name)
        if results:
            read = subprocess.run([sys.executable, table, "--no-targets"] + results, capture_output=True, text=True)
            if read.returncode != 0:
                print("bench-smoke: the table script failed: " + read.stderr.strip(), file=sys.stderr)
                failed.append(os.path.basename(table))
    print("bench-smoke: %d programs in %.1f s, %d failed" % (len(programs), time.monotonic() - start, len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
