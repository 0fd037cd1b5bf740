#!/usr/bin/env python3
# Times the Python module on the benchmarks' large model against its yardsticks, and its memory.
"""The Python module orvane_kvd on the large model, each figure against its yardstick, side by side.

Per run, each figure is timed right after its yardstick, and the median of the per-run ratios is
reported with the median times:

  open + motion(ID)   orvane_kvd.open of the model, motion of one body, close    vs the open and close alone
  open + to_xarray()  orvane_kvd.open, the whole model as an xarray.Dataset       vs the in-process host
                                                                                     pass (kvd_bench animate/large)

Against h5py reading the same arrays (translation and rotation, float32) from HDF5 files the benchmark
writes beside the model, once stored contiguously and once chunked by body, each the fastest of --h5-runs
(warm; the HDF5 file open, and the result's open, not counted):

  one rigid body      motion(ID) of an open result          vs h5py's [:, body, :] of both arrays, contiguous
  whole model         to_xarray()                            vs h5py's [...] of both arrays, contiguous
  lazy selection      open_dataset(engine="kvd")[...].sel(body=...).load()   vs motion(ID)
  every body          motion() of every body, one by one     vs to_xarray()

Beside them, for the same answers the tool gives: `kvd export --body ID` as a whole process, and
`kvd export` to a CSV file followed by pandas.read_csv of it. Memory: the peak resident set of a
process that opens the model and makes the Dataset, above what it held before the open, against the
arrays' own bytes plus the index (16 bytes a step) plus 64 MiB; and of processes that make the table of
poses (to_pandas()) and the modal table (to_pandas(modes=True)), above what they held after the open,
against 1.5 times the DataFrame's own bytes (memory_usage(deep=True)).

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python.py [--build build/release] [--runs 3]
                   [--data FOLDER] [--body 1001] [--h5-runs 5] [--markdown]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tools  # noqa: E402  (the yardsticks of bench/tools.py)

MIB = 1 << 20

# The peak is VmHWM, the high-water mark of this process's own memory (ru_maxrss would keep that of
# the parent it was forked from).
MEMORY = r"""
import sys
import numpy, xarray, orvane_kvd
def status(key):
    line = next(l for l in open("/proc/self/status") if l.startswith(key + ":"))
    return int(line.split()[1]) * 1024
before = status("VmRSS")
result = orvane_kvd.open(sys.argv[1])
dataset = result.to_xarray()
print(status("VmHWM") - before, dataset.nbytes, 16 * (len(result.times) + 1))
"""


# The high-water mark is reset after the open (clear_refs 5), so the peak is that of to_pandas alone.
TABLE_MEMORY = r"""
import sys
import numpy, pandas, orvane_kvd
def status(key):
    line = next(l for l in open("/proc/self/status") if l.startswith(key + ":"))
    return int(line.split()[1]) * 1024
result = orvane_kvd.open(sys.argv[1])
open("/proc/self/clear_refs", "w").write("5")
before = status("VmRSS")
table = result.to_pandas(modes=sys.argv[2] == "modes")
print(status("VmHWM") - before, table.memory_usage(deep=True).sum(), len(table))
"""


def seconds(work, times=1):
    best = []
    for _ in range(times):
        start = time.perf_counter()
        work()
        best.append(time.perf_counter() - start)
    return statistics.median(best)


def fastest(work, times):
    best = None
    for _ in range(times):
        start = time.perf_counter()
        work()
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best


def hdf5_files(data, model, orvane_kvd):
    """{layout: path} of HDF5 files of the model's translation and rotation, written once beside it."""
    import h5py

    paths = {"contiguous": os.path.join(data, "large-little-contiguous.h5"),
             "chunked by body": os.path.join(data, "large-little-by-body.h5")}
    arrays = None
    for layout, path in paths.items():
        if os.path.exists(path) and os.path.getmtime(path) >= os.path.getmtime(model):
            continue
        if arrays is None:
            with orvane_kvd.open(model) as result:
                dataset = result.to_xarray()
                arrays = {name: dataset[name].values for name in ("translation", "rotation")}
        with h5py.File(path + ".part", "w") as out:
            for name, values in arrays.items():
                chunks = None if layout == "contiguous" else (values.shape[0], 1, values.shape[2])
                out.create_dataset(name, data=values, chunks=chunks)
        os.replace(path + ".part", path)
    return paths


def against_hdf5(args, data, model, orvane_kvd):
    """[(figure, seconds, yardstick, its seconds, goal)] of the module against h5py and against itself."""
    import h5py

    paths = hdf5_files(data, model, orvane_kvd)
    times = {}
    with orvane_kvd.open(model) as result:
        body = result.body(args.body)
        index = body.index
        for layout, path in paths.items():
            with h5py.File(path, "r") as h5:
                t, r = h5["translation"], h5["rotation"]
                times[f"h5py {layout}: one body"] = fastest(lambda: (t[:, index, :], r[:, index, :]), args.h5_runs)
                times[f"h5py {layout}: whole"] = fastest(lambda: (t[...], r[...]), args.h5_runs)
        times["motion"] = fastest(lambda: result.motion(body), args.h5_runs)
        times["to_xarray"] = fastest(result.to_xarray, args.h5_runs)
        times["every motion"] = fastest(lambda: [result.motion(b) for b in result.bodies], max(1, args.h5_runs // 2))
        try:
            import xarray

            lazy = xarray.open_dataset(model, engine="kvd")
            label = lazy.body.values[index]
            times["sel"] = fastest(lambda: lazy[["translation", "rotation"]].sel(body=label).load(), args.h5_runs)
        except ValueError:  # a module without the backend
            times["sel"] = None
    kind = body.kind
    return [
        (f"one {kind} body: motion({args.body})", times["motion"], "h5py contiguous",
         times["h5py contiguous: one body"], 1.0),
        (f"one {kind} body: motion({args.body})", times["motion"], "h5py chunked by body",
         times["h5py chunked by body: one body"], None),
        ("whole model: to_xarray()", times["to_xarray"], "h5py contiguous", times["h5py contiguous: whole"], 2.0),
        ("whole model: to_xarray()", times["to_xarray"], "h5py chunked by body", times["h5py chunked by body: whole"],
         None),
        (f"lazy sel(body={args.body}).load()", times["sel"], f"motion({args.body})", times["motion"], 2.0),
        ("every body's motion(), one by one", times["every motion"], "to_xarray()", times["to_xarray"], 2.0),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--data", help="folder of the benchmarks' files (default $KVD_BENCH_DATA or the build's)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--body", type=int, default=1001)
    parser.add_argument("--h5-runs", type=int, default=5, help="runs of the h5py comparison; the fastest counts")
    parser.add_argument("--markdown", action="store_true")
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import orvane_kvd
    import pandas

    kvd = os.path.join(args.build, "bin", "kvd")
    bench = os.path.join(args.build, "bin", "kvd_bench")
    data, model = tools.model_path(argparse.Namespace(data=args.data, bench=bench))

    def open_close():
        orvane_kvd.open(model).close()

    def open_motion():
        with orvane_kvd.open(model) as result:
            result.motion(args.body)

    def open_xarray():
        with orvane_kvd.open(model) as result:
            result.to_xarray()

    memory = subprocess.run([sys.executable, "-c", MEMORY, model], capture_output=True, text=True, check=True,
                            env=dict(os.environ, PYTHONPATH=os.path.join(args.build, "python"))).stdout.split()
    used, arrays, index = map(int, memory)
    tables = {}
    for which in ("poses", "modes"):
        figures = subprocess.run([sys.executable, "-c", TABLE_MEMORY, model, which], capture_output=True, text=True,
                                 check=True, env=dict(os.environ, PYTHONPATH=os.path.join(args.build, "python")))
        tables[which] = tuple(map(int, figures.stdout.split()))
    hdf5 = against_hdf5(args, data, model, orvane_kvd)
    runs = []
    with tempfile.TemporaryDirectory() as scratch:
        csv = os.path.join(scratch, "export.csv")

        def export_and_parse():
            tools.whole_process([kvd, "export", model, "--out", csv])
            pandas.read_csv(csv)

        for run in range(args.runs):
            figures = {
                "open": seconds(open_close, 5),
                "open + motion": seconds(open_motion, 5),
                "animate pass": tools.animate_pass(bench, data),
                "open + to_xarray": seconds(open_xarray),
                "kvd export --body": tools.whole_process([kvd, "export", model, "--body", str(args.body)]),
                "kvd export + pandas.read_csv": seconds(export_and_parse),
            }
            print(f"run {run + 1}: " + ", ".join(f"{k} {v:.3f} s" for k, v in figures.items()), file=sys.stderr)
            runs.append(figures)

    def median(name):
        return statistics.median(run[name] for run in runs)

    def ratio(name, yardstick):
        return statistics.median(run[name] / run[yardstick] for run in runs)

    rows = [
        (f"open + motion({args.body})", median("open + motion"), "open", median("open"),
         ratio("open + motion", "open"), 3.0),
        ("open + to_xarray()", median("open + to_xarray"), "animate pass", median("animate pass"),
         ratio("open + to_xarray", "animate pass"), 1.5),
        (f"kvd export --body {args.body}", median("kvd export --body"), "open + motion", median("open + motion"),
         ratio("kvd export --body", "open + motion"), None),
        ("kvd export + pandas.read_csv", median("kvd export + pandas.read_csv"), "open + to_xarray",
         median("open + to_xarray"), ratio("kvd export + pandas.read_csv", "open + to_xarray"), None),
    ]
    limit = arrays + index + 64 * MIB
    cores = len(os.sched_getaffinity(0))
    if args.markdown:
        print(f"Medians of {args.runs} paired runs on {cores} cores, large model, warm cache:\n")
        print("| Figure | Time | Yardstick | Its time | Ratio | Goal |")
        print("|---|---:|---|---:|---:|---:|")
        for name, t, yard, yt, r, goal in rows:
            print(f"| {name} | {t:.3f} s | {yard} | {yt:.3f} s | {r:.2f}× | {f'≤ {goal:g}×' if goal else '—'} |")
        print(f"\nMemory of open + to_xarray(): {used / MIB:.1f} MiB above the process before the open; "
              f"arrays {arrays / MIB:.1f} MiB + index {index / MIB:.2f} MiB + 64 MiB = {limit / MIB:.1f} MiB allowed.")
        for which, (peak, frame, count) in tables.items():
            call = "to_pandas(modes=True)" if which == "modes" else "to_pandas()"
            print(f"Memory of {call}: {peak / MIB:.1f} MiB above the open for a DataFrame of {frame / MIB:.1f} MiB "
                  f"({count} rows), {peak / frame:.2f}× (goal ≤ 1.5×).")
    else:
        for name, t, yard, yt, r, goal in rows:
            print(f"{name:32} {t:8.3f}s  {yard:16} {yt:8.3f}s {r:7.2f}x {f'{goal:g}x' if goal else '-':>6}")
        print(f"memory: {used / MIB:.1f} MiB used, {limit / MIB:.1f} MiB allowed "
              f"(arrays {arrays / MIB:.1f} + index {index / MIB:.2f} + 64)")
        for which, (peak, frame, count) in tables.items():
            print(f"to_pandas {which}: {peak / MIB:.1f} MiB for a DataFrame of {frame / MIB:.1f} MiB ({count} rows), "
                  f"{peak / frame:.2f}x, 1.5x allowed")
    if args.markdown:
        print(f"\nAgainst h5py, fastest of {args.h5_runs} on {cores} cores:\n")
        print("| Figure | Time | Yardstick | Its time | Ratio | Goal |")
        print("|---|---:|---|---:|---:|---:|")
    for name, t, yard, yt, goal in hdf5:
        shown = "n/a" if t is None else f"{t * 1000:.2f} ms"
        ratio = "n/a" if t is None else f"{t / yt:.2f}"
        if args.markdown:
            print(f"| {name} | {shown} | {yard} | {yt * 1000:.2f} ms | {ratio}× | {f'≤ {goal:g}×' if goal else '—'} |")
        else:
            print(f"{name:36} {shown:>10}  {yard:22} {yt * 1000:8.2f} ms {ratio:>6}x {f'{goal:g}x' if goal else '-':>6}")
    missed = ([row for row in rows if row[5] and row[4] > row[5]] or used > limit or
              any(goal and (t is None or t > goal * yt) for _, t, _, yt, goal in hdf5) or
              any(peak > 1.5 * frame for peak, frame, _ in tables.values()))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
