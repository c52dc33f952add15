#!/usr/bin/env python3
"""The table of `make bench`: every pair the benchmark programs declare
(bench/BenchPairs.h), its median ratio and whether it meets its target,
and every counter held to an allowance, as its share of the allowance.

Reads the JSON output of Google Benchmark programs run with repetitions,
prints the table, writes it as Markdown and as an SVG bar chart, and exits
with 1 when a target is missed (or a pair names a benchmark that did not
run), else 0.

    bench-table.py --markdown OUT.md --svg OUT.svg RESULT.json...
    bench-table.py --no-targets RESULT.json...   (the smoke run: exit 0 unless unreadable)
"""

import argparse
import html
import json
import math
import os
import sys

PAIR_KEY = "tarn.pair "
LIMIT_KEY = "tarn.limit "
UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def medians(benchmarks):
    """Real time per iteration in ns by run name: the median aggregate, or
    the plain run when the program ran without repetitions."""
    plain, median = {}, {}
    for b in benchmarks:
        if b.get("error_occurred"):
            continue
        t = b["real_time"] * UNITS[b.get("time_unit", "ns")]
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                median[name] = t
        else:
            plain.setdefault(name, []).append(t)
    for name, times in plain.items():
        if name not in median:
            times.sort()
            median[name] = times[len(times) // 2]
    return median


def counter_medians(benchmarks):
    """Counters by run name and counter: the median aggregate's, or the
    median of the plain runs'."""
    plain, median = {}, {}
    for b in benchmarks:
        if b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                median[name] = b
        else:
            plain.setdefault(name, []).append(b)
    out = {}
    for name, runs in plain.items():
        keys = set().union(*(r.keys() for r in runs))
        for key in keys:
            values = sorted(r[key] for r in runs if isinstance(r.get(key), (int, float)))
            if values:
                out[(name, key)] = values[len(values) // 2]
    for name, b in median.items():
        for key, value in b.items():
            if isinstance(value, (int, float)):
                out[(name, key)] = value
    return out


def limit_rows(program, result):
    """A counter held to an allowance (TARN_BENCH_WITHIN): its ratio is the
    median counter over the allowance, which must be at most 1."""
    counters = counter_medians(result.get("benchmarks", []))
    rows = []
    for key, value in sorted(result["context"].items()):
        if not key.startswith(LIMIT_KEY):
            continue
        measured, counter = key[len(LIMIT_KEY):].split(" | ")
        allowance = float(value)
        row = {"program": program, "path": "%s %s" % (measured, counter),
               "baseline": "allowance %g" % allowance, "op": "<=", "target": 1.0,
               "ratio": None, "holds": False}
        got = counters.get((measured, counter))
        if got is not None and allowance > 0:
            row["ratio"] = got / allowance
            row["holds"] = row["ratio"] <= 1.0
        rows.append(row)
    return rows


def rows_of(path):
    with open(path) as f:
        result = json.load(f)
    program = os.path.basename(result["context"].get("executable", path))
    times = medians(result.get("benchmarks", []))
    rows = []
    for key, value in sorted(result["context"].items()):
        if not key.startswith(PAIR_KEY):
            continue
        measured, baseline = key[len(PAIR_KEY):].split(" | ")
        op, _, target = value.partition(" ")
        row = {"program": program, "path": measured, "baseline": baseline,
               "op": op, "target": float(target) if op else None,
               "ratio": None, "holds": None}
        m, b = times.get(measured), times.get(baseline)
        if m and b:
            # At least: how much of the baseline's work it does in the same
            # time; at most, or no target: how much of its time it takes.
            row["ratio"] = b / m if op == ">=" else m / b
            if op == "<=":
                row["holds"] = row["ratio"] <= row["target"]
            elif op == ">=":
                row["holds"] = row["ratio"] >= row["target"]
        else:
            row["holds"] = False  # a pair whose benchmarks did not run
        rows.append(row)
    return rows + limit_rows(program, result)


def cells(row):
    ratio = "missing" if row["ratio"] is None else "%.2f" % row["ratio"]
    target = "-" if row["op"] == "" else "%s %.2f" % (row["op"], row["target"])
    holds = "-" if row["holds"] is None else ("yes" if row["holds"] else "NO")
    return [row["program"], row["path"], row["baseline"], ratio, target, holds]


HEADER = ["program", "path", "baseline", "median ratio", "target", "holds"]


def text_table(rows):
    table = [HEADER] + [cells(r) for r in rows]
    widths = [max(len(line[i]) for line in table) for i in range(len(HEADER))]
    lines = ["  ".join(c.ljust(w) for c, w in zip(line, widths)).rstrip() for line in table]
    lines.insert(1, "  ".join("-" * w for w in widths))
    return "\n".join(lines)


def markdown(rows):
    out = ["| " + " | ".join(HEADER) + " |", "|" + "---|" * len(HEADER)]
    for r in rows:
        c = cells(r)
        c[1], c[2] = "`%s`" % c[1], "`%s`" % c[2]
        out.append("| " + " | ".join(c) + " |")
    return "\n".join(out) + "\n"


def svg(rows):
    """One horizontal bar per pair from 1.0 to its ratio, on a logarithmic
    scale (ratios run from a tenth to tens), a tick at the target; green
    where it holds, red where it does not, grey without a target."""
    bar_h, gap, label_w, chart_w = 18, 6, 560, 420
    drawn = [r for r in rows if r["ratio"] is not None and r["ratio"] > 0]  # a log scale has no place for 0
    values = [r["ratio"] for r in drawn] + [r["target"] for r in drawn if r["target"]] + [1.0]
    lo, hi = math.log(min(values) / 1.3), math.log(max(values) * 1.3)

    def x(v):
        return label_w + (math.log(v) - lo) / (hi - lo) * chart_w

    height = 30 + len(drawn) * (bar_h + gap) + 20
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" font-size="11">'
             % (label_w + chart_w + 60, height),
             '<rect width="100%" height="100%" fill="white"/>',
             '<text x="%d" y="16" font-size="12">median ratio to the baseline, log scale (tick: target)</text>'
             % label_w,
             '<line x1="%.1f" y1="22" x2="%.1f" y2="%d" stroke="#bbb" stroke-dasharray="3,3"/>'
             % (x(1), x(1), height - 16),
             '<text x="%.1f" y="%d" text-anchor="middle" fill="#888">1.0</text>' % (x(1), height - 4)]
    for i, r in enumerate(drawn):
        y = 28 + i * (bar_h + gap)
        colour = "#999" if r["holds"] is None else ("#3a3" if r["holds"] else "#d33")
        label = html.escape("%s  %s" % (r["program"].replace("bench_", ""), r["path"]))
        left, right = sorted((x(1), x(r["ratio"])))
        parts.append('<text x="%d" y="%d" text-anchor="end">%s</text>' % (label_w - 8, y + bar_h - 5, label))
        parts.append('<rect x="%.1f" y="%d" width="%.1f" height="%d" fill="%s"/>'
                     % (left, y, max(right - left, 1), bar_h, colour))
        parts.append('<text x="%.1f" y="%d">%.2f</text>' % (max(right, x(1)) + 4, y + bar_h - 5, r["ratio"]))
        if r["target"]:
            parts.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="black" stroke-width="2"/>'
                         % (x(r["target"]), y - 2, x(r["target"]), y + bar_h + 2))
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results", nargs="+")
    parser.add_argument("--markdown")
    parser.add_argument("--svg")
    parser.add_argument("--no-targets", action="store_true",
                        help="report only: exit 0 whatever the ratios (the smoke run's figures mean nothing)")
    args = parser.parse_args()
    rows = []
    for path in args.results:
        try:
            rows += rows_of(path)
        except (OSError, ValueError, KeyError) as e:
            print("bench-table: cannot read %s: %s" % (path, e), file=sys.stderr)
            return 1
    print(text_table(rows))
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(markdown(rows))
    if args.svg:
        with open(args.svg, "w") as f:
            f.write(svg(rows))
    missed = [r for r in rows if r["holds"] is False]
    if missed and not args.no_targets:
        print("bench-table: %d of %d targets missed" % (len(missed), sum(r["op"] != "" for r in rows)), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
