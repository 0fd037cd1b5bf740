#!/usr/bin/env python3
# Runs kvd_bench several times and states each goal's ratio as the median over the paired runs.
"""Paired runs of kvd_bench and the ratios of its figures against their limits.

Each run measures every figure once, a plug-in figure right after or before its limit, so the two
of one run meet the same machine state. A ratio is formed within each run; the median over the runs
is reported, with the median times beside it.

    bench/ratios.py build/release/bin/kvd_bench --runs 5 [--json runs.json] [--markdown]
"""

import argparse
import json
import statistics
import subprocess
import sys
import tempfile

OPEN_SIZES = [28, 1024, 2748, 30280, 65536, 1048576]
MODELS = ["small", "large"]
ORDERS = ["native", "swapped"]
TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def run_once(program, extra):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([program, "--benchmark_out=" + out.name, "--benchmark_out_format=json"] + extra,
                       check=True, stdout=subprocess.DEVNULL)
        report = json.load(open(out.name))
    figures = {"context": report.get("context", {})}
    for bench in report["benchmarks"]:
        if bench.get("run_type") != "iteration" or bench.get("error_occurred"):
            continue
        name = bench["name"].split("/iterations:")[0]
        figures[name] = dict(bench, real_ns=bench["real_time"] * TO_NS[bench["time_unit"]])
    return figures


def per_body_step(figure):
    return figure["real_ns"] / figure["body_steps"]


def goals(figures):
    """(goal, ratio or value, limit, unit) for every goal whose figures this run holds."""
    rows = []

    def ns(name):
        return figures[name]["real_ns"]

    def have(*names):
        return all(name in figures for name in names)

    for size in OPEN_SIZES:
        if have(f"open/{size}", f"open_limit/{size}"):
            rows.append((f"open/{size} / open_limit/{size}", ns(f"open/{size}") / ns(f"open_limit/{size}"), 1.5, "x"))
    for model in MODELS:
        for order in ORDERS:
            # A swapped miss may cost 1.1 times a native one, which may cost 1.3 times the read.
            if have(f"frame_miss/{model}/{order}", f"frame_limit/{model}"):
                rows.append((f"frame_miss/{model}/{order} / frame_limit/{model}",
                             ns(f"frame_miss/{model}/{order}") / ns(f"frame_limit/{model}"),
                             1.3 if order == "native" else 1.43, "x"))
        if have(f"frame_miss/{model}/swapped", f"frame_miss/{model}/native"):
            rows.append((f"frame_miss/{model}/swapped / native",
                         ns(f"frame_miss/{model}/swapped") / ns(f"frame_miss/{model}/native"), 1.1, "x"))
    for reader in ["member_range", "read_frames"]:
        for model in MODELS:
            if have(f"{reader}/{model}/swapped", f"{reader}/{model}/native"):
                rows.append((f"{reader}/{model}/swapped / native",
                             ns(f"{reader}/{model}/swapped") / ns(f"{reader}/{model}/native"), 1.1, "x"))
    for model in MODELS:
        if have(f"frame_hit/{model}"):
            rows.append((f"frame_hit/{model}", ns(f"frame_hit/{model}"), 100.0, "ns"))
    for model in MODELS:
        animate = f"animate/{model}"
        if have(animate, f"frame_miss/{model}/native", "relative_displacement"):
            bodies = figures[animate]["body_steps"] / figures[animate]["steps"]
            unavoidable = ns(f"frame_miss/{model}/native") / bodies + ns("relative_displacement")
            rows.append((f"animate/{model} per body and step / unavoidable", per_body_step(figures[animate]) / unavoidable,
                         1.3, "x"))
    # Files not in the page cache: against one sequential read of the whole file, cold as well.
    if have("open_cold/large/manual_time", "read_cold/large/manual_time"):
        rows.append(("open_cold/large / read_cold/large",
                     ns("open_cold/large/manual_time") / ns("read_cold/large/manual_time"), 0.5, "x"))
    for model in MODELS:
        cold = f"animate_cold/{model}/manual_time"
        if have(cold, f"animate/{model}", f"read_cold/{model}/manual_time"):
            bound = max(ns(f"animate/{model}"), ns(f"read_cold/{model}/manual_time"))
            rows.append((f"animate_cold/{model} / max(animate/{model}, read_cold/{model})", ns(cold) / bound, 1.2, "x"))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program", help="the kvd_bench program")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--filter", default="", help="passed on as --benchmark_filter")
    parser.add_argument("--json", help="also write every run's figures to this file")
    parser.add_argument("--markdown", action="store_true", help="print the tables as Markdown")
    args = parser.parse_args()

    extra = ["--benchmark_filter=" + args.filter] if args.filter else []
    runs = []
    for index in range(args.runs):
        print(f"run {index + 1} of {args.runs}", file=sys.stderr)
        runs.append(run_once(args.program, extra))
    if args.json:
        json.dump(runs, open(args.json, "w"), indent=1)

    context = runs[0].pop("context")
    for run in runs[1:]:
        run.pop("context")
    print(f"CPU: {context.get('cpu_model', 'unknown')}; words in the other byte order: "
          f"{context.get('swapped_decode', 'unknown')}")
    print()
    names = [name for name in runs[0] if all(name in run for run in runs)]
    times = {name: statistics.median(run[name]["real_ns"] for run in runs) for name in names}
    rows = {}
    for run in runs:
        for goal, value, limit, unit in goals(run):
            rows.setdefault(goal, (limit, unit, []))[2].append(value)

    bar = "|" if args.markdown else " "
    print(f"{bar} figure {bar} median real time (ns) {bar}")
    if args.markdown:
        print("|---|---:|")
    for name in names:
        extra_figure = f" ({times[name] / runs[0][name]['body_steps']:.1f} ns per body and step)" \
            if "body_steps" in runs[0][name] else ""
        print(f"{bar} {name} {bar} {times[name]:.1f}{extra_figure} {bar}")
    print()
    print(f"{bar} goal {bar} median over {len(runs)} runs {bar} limit {bar} met {bar}")
    if args.markdown:
        print("|---|---:|---:|---|")
    failed = False
    for goal, (limit, unit, values) in rows.items():
        value = statistics.median(values)
        met = value <= limit
        failed = failed or not met
        shown = f"{value:.2f}{unit}" if unit == "x" else f"{value:.1f} {unit}"
        print(f"{bar} {goal} {bar} {shown} {bar} {limit:g}{unit if unit == 'x' else ' ' + unit} {bar} "
              f"{'yes' if met else 'NO'} {bar}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
