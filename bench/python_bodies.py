#!/usr/bin/env python3
"""motion() of every body of a many-body model, one call each, against to_xarray() of the same file.

The model is written with the project's writer (the tests' kvd_testwriter binding): BODIES rigid parts
over STEPS records, unit rotations that differ per body and step. Each figure is the median of RUNS.

    PYTHONPATH=build/release/python KVD_BUILD_DIR=build/release /usr/bin/python3 bench/python_bodies.py \\
        [--bodies 80000] [--steps 51] [--runs 3] [--file PATH]
"""

import argparse
import math
import os
import statistics
import sys
import tempfile
import time


def write_model(path, bodies, steps, writer):
    members = [writer.Member(f"part {k}".encode(), k + 1) for k in range(bodies)]
    block = writer.Block(-10000, b"Rigid Parts", ["x", "y", "z", "e0", "e1", "e2", "e3"], members)
    import numpy

    k = numpy.arange(bodies, dtype=numpy.float64)
    records = []
    for s in range(steps):
        half = 0.5 * (0.01 * s * (1 + k % 7) + 0.001 * k)
        values = numpy.stack([0.1 * k + 0.01 * s, numpy.sin(0.1 * s + k), -0.002 * s * k % 3,
                              numpy.cos(half), 0.6 * numpy.sin(half), 0.0 * half, 0.8 * numpy.sin(half)], axis=1)
        records.append(writer.Step(0.01 * s, values.astype(numpy.float32).reshape(-1).tolist()))
    writer.File(writer.Endian.Little, [block], records).write(path)


def median_seconds(work, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bodies", type=int, default=80000)
    parser.add_argument("--steps", type=int, default=51)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--file", help="the model's path; written when missing (default: a temporary file)")
    args = parser.parse_args()
    build = os.environ.get("KVD_BUILD_DIR", "build/release")
    sys.path.insert(0, os.path.join(build, "tests", "python"))
    import kvd_testwriter
    import orvane_kvd

    with tempfile.TemporaryDirectory() as scratch:
        path = args.file or os.path.join(scratch, "bodies.Kvd")
        if not os.path.exists(path):
            write_model(path, args.bodies, args.steps, kvd_testwriter)
        with orvane_kvd.open(path) as result:
            ids = [body.id for body in result.bodies]

            def every_motion():
                for id in ids:
                    result.motion(id)

            xarray = median_seconds(result.to_xarray, args.runs)
            motions = median_seconds(every_motion, args.runs)
        print(f"{len(ids)} bodies, {args.steps} records: to_xarray() {xarray:.3f} s, motion() of every body "
              f"{motions:.3f} s ({motions / xarray:.1f}x), {1e6 * motions / len(ids):.1f} us a call")


if __name__ == "__main__":
    main()
