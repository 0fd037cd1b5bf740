#!/usr/bin/env python3
"""Draws the trajectory of one body in two or more runs into a PNG, without a display.

    PYTHONPATH=build/gcc/python /usr/bin/python3 examples/trajectories.py run1.Kvd run2.Kvd --body 4 --out slider.png
"""

import argparse
import os

import matplotlib

matplotlib.use("Agg")  # draws into files, with or without a display

import matplotlib.pyplot as plt  # noqa: E402

import orvane_kvd  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("runs", nargs="+", help="Kvd result files")
    parser.add_argument("--body", type=int, required=True, help="id of the rigid part or flexible body")
    parser.add_argument("--kind", choices=["rigid", "flexible"], help="where a rigid part and a flexible body share the id")
    parser.add_argument("--out", default="trajectories.png", help="the PNG to write")
    args = parser.parse_args()

    figure, (plane, height) = plt.subplots(1, 2, figsize=(10, 4.5))
    for path in args.runs:
        with orvane_kvd.open(path) as result:
            motion = result.motion(args.body, args.kind)
        label = os.path.basename(path)
        plane.plot(motion.translation[:, 0], motion.translation[:, 1], label=label)
        height.plot(motion.time, motion.translation[:, 2], label=label)
    plane.set(xlabel="x", ylabel="y", title=f"body {args.body}: path in the x-y plane")
    plane.axis("equal")
    height.set(xlabel="time", ylabel="z", title=f"body {args.body}: z over time")
    for axes in (plane, height):
        axes.grid(True, alpha=0.3)
        axes.legend()
    figure.tight_layout()
    figure.savefig(args.out, dpi=100)
    print(f"wrote {args.out}")


if __name__ == "__main__":
    main()
