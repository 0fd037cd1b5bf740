#!/usr/bin/env python3
# Times whole kvd commands on the benchmarks' large model against what the same work costs at least.
"""Whole kvd commands on the large model, each against its yardstick, measured side by side.

Every run times each command as a whole process (start to exit) right after its yardstick, so the two
meet the same machine state; the ratio is formed within the run and the median over the runs is
reported with the median times. The exports write a file on disk beside the model, with --out as a
user would (synced before it is put in place), and the table gives its size; the other commands write
to /dev/null. The yardsticks:

  animate pass   the in-process host pass of kvd_bench (animate/large): what the reader costs
  kvd info       a whole process that opens the file and walks its index
  cat            a whole process that reads every byte of the file

    bench/tools.py [--kvd build/release/bin/kvd] [--bench build/release/bin/kvd_bench] [--runs 3]
                   [--data FOLDER] [--body 1001] [--only NAME ...] [--markdown] [--json out.json]

The model is large-little.Kvd in $KVD_BENCH_DATA, or in bench/data under the build folder of
kvd_bench; kvd_bench writes it when it is missing. `taskset -c 0,1 bench/tools.py` measures on two
cores: every command and yardstick inherits the affinity.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

TO_S = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def whole_process(argv, stdout=subprocess.DEVNULL, out=None):
    """Wall seconds of one whole process; its output is discarded, or it writes the file out, which is
    removed before the run so that every run makes it anew."""
    if out is not None and os.path.exists(out):
        os.unlink(out)
    start = time.monotonic()
    subprocess.run(argv, check=True, stdout=stdout, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    return time.monotonic() - start


def quick(argv, times=5):
    """Median of a few runs, for processes short enough that one run is mostly noise."""
    return statistics.median(whole_process(argv) for _ in range(times))


def animate_pass(bench, data):
    """The in-process host pass of kvd_bench over the large model, in seconds."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        env = dict(os.environ, KVD_BENCH_DATA=data)
        subprocess.run([bench, "--benchmark_filter=^animate/large$", "--benchmark_out=" + out.name,
                        "--benchmark_out_format=json"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=env)
        report = json.load(open(out.name))
    for figure in report["benchmarks"]:
        if figure["name"].startswith("animate/large") and figure.get("run_type") == "iteration":
            return figure["real_time"] * TO_S[figure["time_unit"]]
    raise SystemExit("kvd_bench reported no animate/large figure")


def commands(kvd, model, body, svg, threads, out, modes):
    """(name, argv, yardstick, goal, output file or None); goal None for figures reported without a target."""
    def export(name, *extra, goal=None):
        return (name, [kvd, "export", model, *extra, "--out", out], "animate pass", goal, out)

    rows = [export("export csv", "--format", "csv", goal=1.5)]
    if threads:
        rows.append(export("export csv --threads 1", "--format", "csv", "--threads", "1"))
    if modes:
        rows.append(export("export --modes csv", "--modes"))
    rows.append(export("export json", "--format", "json", goal=1.5))
    if threads:
        rows.append(export("export json --threads 1", "--format", "json", "--threads", "1"))
    rows += [
        ("animate", [kvd, "animate", model], "animate pass", 4.0, None),
        ("animate --json", [kvd, "animate", model, "--json"], "animate pass", 4.0, None),
        (f"plot --body {body}", [kvd, "plot", model, "--body", str(body), "--out", svg], "kvd info", 3.0, None),
        (f"export --body {body}", [kvd, "export", model, "--body", str(body)], "kvd info", 3.0, None),
        ("check", [kvd, "check", model], "cat", 4.0, None),
    ]
    return rows


def model_path(args):
    data = args.data or os.environ.get("KVD_BENCH_DATA") or os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(args.bench))), "bench", "data")
    model = os.path.join(data, "large-little.Kvd")
    if not os.path.exists(model):
        animate_pass(args.bench, data)  # writes the file on its first run
    return data, model


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kvd", default="build/release/bin/kvd")
    parser.add_argument("--bench", default="build/release/bin/kvd_bench")
    parser.add_argument("--data", help="folder of the benchmarks' files (default $KVD_BENCH_DATA or the build's)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--body", type=int, default=1001, help="the body of plot and export --body")
    parser.add_argument("--only", nargs="*", help="only the commands whose names start with one of these")
    parser.add_argument("--markdown", action="store_true", help="print the table as Markdown")
    parser.add_argument("--json", help="write every run's figures to this file")
    args = parser.parse_args()

    data, model = model_path(args)
    help_text = subprocess.run([args.kvd, "export", "--help"], capture_output=True, text=True).stdout
    sizes = {}
    with tempfile.TemporaryDirectory() as scratch, tempfile.TemporaryDirectory(dir=data) as beside:
        out = os.path.join(beside, "export.out")
        rows = commands(args.kvd, model, args.body, os.path.join(scratch, "plot.svg"), "--threads" in help_text,
                        out, "--modes" in help_text)
        if args.only:
            rows = [row for row in rows if any(row[0].startswith(prefix) for prefix in args.only)]
        runs = []
        for run in range(args.runs):
            figures = {}
            for name, argv, yardstick, _, written in rows:
                if yardstick == "animate pass":
                    figures[name + "#yard"] = animate_pass(args.bench, data)
                elif yardstick == "kvd info":
                    figures[name + "#yard"] = quick([args.kvd, "info", model])
                else:
                    figures[name + "#yard"] = quick(["cat", model])
                figures[name] = whole_process(argv, out=written)
                if written is not None:
                    sizes[name] = os.path.getsize(written)
                    os.unlink(written)
                print(f"run {run + 1}: {name}: {figures[name]:.3f} s against {yardstick} "
                      f"{figures[name + '#yard']:.3f} s", file=sys.stderr)
            runs.append(figures)

    if args.json:
        json.dump({"model": model, "runs": runs, "sizes": sizes}, open(args.json, "w"), indent=1)
    table = []
    for name, _, yardstick, goal, _ in rows:
        ratio = statistics.median(run[name] / run[name + "#yard"] for run in runs)
        table.append((name, statistics.median(run[name] for run in runs), yardstick,
                      statistics.median(run[name + "#yard"] for run in runs), ratio, goal))
    cores = len(os.sched_getaffinity(0))

    def size(name):
        return f"{sizes[name] / 1e9:.2f} GB" if name in sizes else ""

    if args.markdown:
        print(f"Medians of {args.runs} paired runs on {cores} cores, large model, warm cache:\n")
        print("| Command | Time | Yardstick | Its time | Ratio | Goal | File |")
        print("|---|---:|---|---:|---:|---:|---:|")
        for name, seconds, yardstick, yard, ratio, goal in table:
            target = f"≤ {goal:g}×" if goal else "—"
            print(f"| `kvd {name}` | {seconds:.2f} s | {yardstick} | {yard:.3f} s | {ratio:.2f}× | {target} | "
                  f"{size(name)} |")
    else:
        print(f"{'command':28} {'time':>9}  {'yardstick':13} {'its time':>9} {'ratio':>8} {'goal':>6} {'file':>9}"
              f"  ({cores} cores)")
        for name, seconds, yardstick, yard, ratio, goal in table:
            target = f"{goal:g}x" if goal else "-"
            print(f"{name:28} {seconds:8.3f}s  {yardstick:13} {yard:8.3f}s {ratio:7.2f}x {target:>6} {size(name):>9}")
    missed = [row for row in table if row[5] and row[4] > row[5]]
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
