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
  h5py by body   h5py reading one body from an HDF5 file of the netCDF export's arrays that h5py wrote,
                 chunked by body (one chunk per body and variable), fresh file handle each time
  h5py whole     h5py reading every array from such a file stored contiguously

Where kvd writes netCDF, the netCDF export is timed like the other exports, and h5py's reads of its file
(one body, the whole model) against the HDF5 files above; the file's size is held against the arrays'
own bytes (goal 1.1x) below the table.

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


def median_seconds(read, times):
    """Median wall seconds of a few calls of read."""
    figures = []
    for _ in range(times):
        start = time.perf_counter()
        read()
        figures.append(time.perf_counter() - start)
    return statistics.median(figures)


class NetcdfReads:
    """h5py's reads of the netCDF export of the model, and of the same arrays in HDF5 files h5py writes itself:
    chunked by body, and contiguous."""

    def __init__(self, kvd, model, folder, body):
        import h5py
        import numpy

        self.h5py = h5py
        self.netcdf = os.path.join(folder, "model.nc")
        self.by_body = os.path.join(folder, "by-body.h5")
        self.contiguous = os.path.join(folder, "contiguous.h5")
        subprocess.run([kvd, "export", model, "-o", self.netcdf], check=True, stdout=subprocess.DEVNULL)
        self.size = os.path.getsize(self.netcdf)
        self.array_bytes = 0
        with h5py.File(self.netcdf, "r") as nc, h5py.File(self.by_body, "w") as chunked, \
                h5py.File(self.contiguous, "w") as whole:
            ids = nc["id"][()]
            kinds = [k.decode() if isinstance(k, bytes) else k for k in nc["kind"][()]]
            self.place = int(numpy.flatnonzero(ids == body)[0])
            # The data variables are those over simulation and more; the coordinates have one dimension.
            self.data = [name for name, item in nc.items() if isinstance(item, h5py.Dataset) and item.ndim > 1]
            for name, item in nc.items():
                if isinstance(item, h5py.Dataset):
                    self.array_bytes += item.size * item.dtype.itemsize
            for name in self.data:
                values = nc[name][()]
                shape = values.shape
                chunk = (shape[0], 1) + shape[2:] if len(shape) > 2 else shape
                chunked.create_dataset(name, data=values, chunks=chunk)
                whole.create_dataset(name, data=values)
            # One body's values: its translation and rotation and, for a flexible body, its modes.
            self.modes = f"modes_{body}" if kinds[self.place] == "flexible" and f"modes_{body}" in self.data else None

    def one_body(self, path):
        with self.h5py.File(path, "r") as f:
            f["translation"][:, self.place, :]
            f["rotation"][:, self.place, :]
            if self.modes:
                f[self.modes][()]

    def whole(self, path):
        with self.h5py.File(path, "r") as f:
            for name in self.data:
                f[name][()]

    def measures(self):
        """name -> seconds, for the rows and their yardsticks."""
        return {
            "h5py one body": lambda: median_seconds(lambda: self.one_body(self.netcdf), 50),
            "h5py by body": lambda: median_seconds(lambda: self.one_body(self.by_body), 50),
            "h5py whole model": lambda: median_seconds(lambda: self.whole(self.netcdf), 3),
            "h5py whole": lambda: median_seconds(lambda: self.whole(self.contiguous), 3),
            "h5py whole by body": lambda: median_seconds(lambda: self.whole(self.by_body), 3),
        }


def commands(kvd, model, body, svg, threads, out, modes, netcdf):
    """(name, argv, yardstick, goal, output file or None); goal None for figures reported without a target."""
    def export(name, *extra, goal=None):
        return (name, [kvd, "export", model, *extra, "--out", out], "animate pass", goal, out)

    rows = [export("export csv", "--format", "csv", goal=1.5)]
    if threads:
        rows.append(export("export csv --threads 1", "--format", "csv", "--threads", "1"))
    if modes:
        rows.append(export("export --modes csv", "--modes", "--format", "csv"))
    rows.append(export("export json", "--format", "json", goal=1.5))
    if threads:
        rows.append(export("export json --threads 1", "--format", "json", "--threads", "1"))
    if netcdf:
        rows.append(export("export netcdf", "--format", "netcdf", goal=1.5))
        if threads:
            rows.append(export("export netcdf --threads 1", "--format", "netcdf", "--threads", "1"))
        rows.append(export("export netcdf --deflate 1", "--format", "netcdf", "--deflate", "1"))
        rows += [
            (f"h5py: one body ({body}) of the .nc", "h5py one body", "h5py by body", 2.0, None),
            ("h5py: the whole .nc", "h5py whole model", "h5py whole", 1.5, None),
            # What chunks of one body cost a whole read wherever they are: h5py's own file chunked by body.
            ("h5py: the whole by-body .h5", "h5py whole by body", "h5py whole", None, None),
        ]
    rows += [
        ("animate", [kvd, "animate", model], "animate pass", 4.0, None),
        ("animate --json", [kvd, "animate", model, "--json"], "animate pass", 4.0, None),
        (f"plot --body {body}", [kvd, "plot", model, "--body", str(body), "--out", svg], "kvd info", 3.0, None),
        (f"export --body {body}", [kvd, "export", model, "--body", str(body)], "kvd info", 3.0, None),
        ("check", [kvd, "check", model], "cat", 4.0, None),
    ]
    return rows


def netcdf_written(kvd, model, scratch):
    """Whether this kvd writes netCDF (a build without libnetcdf refuses it) and h5py is there to read it."""
    try:
        import h5py  # noqa: F401
    except ImportError:
        return False
    probe = os.path.join(scratch, "probe.nc")
    done = subprocess.run([kvd, "export", model, "-o", probe, "--to", "0"], capture_output=True, text=True)
    return "without libnetcdf" not in done.stderr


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
        netcdf = "netcdf" in help_text and netcdf_written(args.kvd, model, scratch)
        rows = commands(args.kvd, model, args.body, os.path.join(scratch, "plot.svg"), "--threads" in help_text,
                        out, "--modes" in help_text, netcdf)
        if args.only:
            rows = [row for row in rows if any(row[0].startswith(prefix) for prefix in args.only)]
        measures = {}
        reads = None
        if any(isinstance(row[1], str) for row in rows):
            reads = NetcdfReads(args.kvd, model, beside, args.body)
            measures = reads.measures()
        runs = []
        for run in range(args.runs):
            figures = {}
            for name, argv, yardstick, _, written in rows:
                if yardstick in measures:
                    figures[name + "#yard"] = measures[yardstick]()
                elif yardstick == "animate pass":
                    figures[name + "#yard"] = animate_pass(args.bench, data)
                elif yardstick == "kvd info":
                    figures[name + "#yard"] = quick([args.kvd, "info", model])
                else:
                    figures[name + "#yard"] = quick(["cat", model])
                figures[name] = measures[argv]() if isinstance(argv, str) else whole_process(argv, out=written)
                if written is not None:
                    sizes[name] = os.path.getsize(written)
                    os.unlink(written)
                print(f"run {run + 1}: {name}: {figures[name]:.3f} s against {yardstick} "
                      f"{figures[name + '#yard']:.3f} s", file=sys.stderr)
            runs.append(figures)

    size_check = None
    if reads is not None:
        size_check = (reads.size, reads.array_bytes, reads.size / reads.array_bytes, 1.1)
    if args.json:
        json.dump({"model": model, "runs": runs, "sizes": sizes,
                   "netcdf_size": size_check and {"file": size_check[0], "arrays": size_check[1]}},
                  open(args.json, "w"), indent=1)
    table = []
    for name, _, yardstick, goal, _ in rows:
        ratio = statistics.median(run[name] / run[name + "#yard"] for run in runs)
        table.append((name, statistics.median(run[name] for run in runs), yardstick,
                      statistics.median(run[name + "#yard"] for run in runs), ratio, goal))
    cores = len(os.sched_getaffinity(0))

    def size(name):
        return f"{sizes[name] / 1e9:.2f} GB" if name in sizes else ""

    def shown(seconds):
        """Seconds, or milliseconds for the reads of a few."""
        return f"{seconds * 1e3:.2f} ms" if seconds < 0.1 else f"{seconds:.3f} s"

    def command(name):
        return name if name.startswith("h5py") else "kvd " + name

    if args.markdown:
        print(f"Medians of {args.runs} paired runs on {cores} cores, large model, warm cache:\n")
        print("| Command | Time | Yardstick | Its time | Ratio | Goal | File |")
        print("|---|---:|---|---:|---:|---:|---:|")
        for name, seconds, yardstick, yard, ratio, goal in table:
            target = f"≤ {goal:g}×" if goal else "—"
            print(f"| `{command(name)}` | {shown(seconds)} | {yardstick} | {shown(yard)} | {ratio:.2f}× | {target} | "
                  f"{size(name)} |")
    else:
        print(f"{'command':36} {'time':>10}  {'yardstick':13} {'its time':>10} {'ratio':>8} {'goal':>6} {'file':>9}"
              f"  ({cores} cores)")
        for name, seconds, yardstick, yard, ratio, goal in table:
            target = f"{goal:g}x" if goal else "-"
            print(f"{command(name):36} {shown(seconds):>10}  {yardstick:13} {shown(yard):>10} {ratio:7.2f}x {target:>6} "
                  f"{size(name):>9}")
    if size_check:
        print(f"\nnetCDF file {size_check[0] / 1e9:.3f} GB, the arrays' own bytes {size_check[1] / 1e9:.3f} GB: "
              f"{size_check[2]:.3f}x (goal {size_check[3]:g}x)")
    missed = [row for row in table if row[5] and row[4] > row[5]]
    if size_check and size_check[2] > size_check[3]:
        missed.append(size_check)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
