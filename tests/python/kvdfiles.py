"""Kvd files for the module's tests, written by the project's writer library (kvd_testwriter), and the
kvd tool's answers to compare with."""

import csv
import io
import json
import math
import os
import pathlib
import subprocess
import sys

import numpy

BUILD = pathlib.Path(os.environ.get("KVD_BUILD_DIR", pathlib.Path(__file__).resolve().parents[2] / "build" / "gcc"))
KVD = BUILD / "bin" / "kvd"
sys.path.insert(0, str(BUILD / "tests" / "python"))

import kvd_testwriter as writer  # noqa: E402

RIGID = -10000
FLEXIBLE = -9000
DECODED = -20000
POSE = ["x", "y", "z", "e0", "e1", "e2", "e3"]
MARKER = ["fx", "fy", "fz", "tx", "ty", "tz"]


def _value(component, block, member, step):
    """A value that differs per block, member and step; e0..e3 make a unit rotation."""
    angle = 0.05 * step * (member + 1) + 0.3 * block
    half = 0.5 * angle
    axis = [math.sin(member + 1.0), math.cos(block + 2.0), 0.5]
    norm = math.sqrt(sum(a * a for a in axis))
    pose = {
        "x": 0.1 * member + 0.01 * step,
        "y": math.sin(0.1 * step + block),
        "z": -0.002 * step * block,
        "e0": math.cos(half),
        "e1": math.sin(half) * axis[0] / norm,
        "e2": math.sin(half) * axis[1] / norm,
        "e3": math.sin(half) * axis[2] / norm,
    }
    if component in pose:
        return pose[component]
    if component.startswith("q/"):
        return 1e-3 * math.sin(step * 0.3 + int(component[2:])) * (block + 1)
    return 10.0 * (MARKER.index(component) + 1 if component in MARKER else 7) + step + member


def block(type_code, name, members, components=POSE):
    return writer.Block(type_code, name, list(components),
                        [writer.Member(n if isinstance(n, bytes) else n.encode(), i) for n, i in members])


def model(blocks, steps=12, endian="little", times=None):
    """A file of these blocks over steps records (the reference step included)."""
    records = []
    for s in range(steps):
        values = []
        for b, content in enumerate(blocks):
            for m in range(len(content.members_list)):
                values += [_value(c, b, m, s) for c in content.components_list]
        time = times[s] if times is not None else 0.025 * s
        records.append(writer.Step(time, values))
    return writer.File(writer.Endian.Big if endian == "big" else writer.Endian.Little,
                       [c.block for c in blocks], records)


class BlockDesc:
    """A block with the lists the value function needs."""

    def __init__(self, type_code, name, members, components=POSE):
        self.components_list = list(components)
        self.members_list = list(members)
        self.block = block(type_code, name.encode() if isinstance(name, str) else name, members, components)


def modal(*numbers):
    return POSE + [f"q/{n}" for n in numbers]


def kvd(*args, check=True):
    done = subprocess.run([str(KVD), *map(str, args)], capture_output=True, check=False)
    if check and done.returncode != 0:
        raise AssertionError(f"kvd {' '.join(map(str, args))}: {done.returncode} {done.stderr.decode()}")
    return done


def modal_keys(numbers):
    """The export's column of each mode number in a body's list: q<N>, and q<N>_2 for N's second value."""
    seen = {}
    keys = []
    for number in numbers:
        seen[number] = seen.get(number, 0) + 1
        keys.append(f"q{number}" if seen[number] == 1 else f"q{number}_{seen[number]}")
    return keys


def export_rows(path, body=None):
    """kvd export's CSV rows of poses, the floats as float32; "modal" holds a flexible body's non-empty modal cells
    by column, from the modal table (kvd export --modes), whose rows are those of the flexible bodies in order."""
    chosen = ["--body", body] if body is not None else []
    text = kvd("export", path, *chosen).stdout.decode()
    modal = kvd("export", path, "--modes", *chosen, check=False)
    modal_rows = iter(csv.DictReader(io.StringIO(modal.stdout.decode())) if modal.returncode == 0 else [])
    rows = []
    for row in csv.DictReader(io.StringIO(text)):
        cells = {}
        if row["kind"] == "flexible":
            modes = next(modal_rows)
            assert (modes["simulation"], modes["id"]) == (row["simulation"], row["id"]), (modes, row)
            cells = {key: numpy.float32(numpy.float64(cell)) for key, cell in modes.items() if key.startswith("q") and cell != ""}
        rows.append({
            "simulation": int(row["simulation"]),
            "step": int(row["step"]),
            "time": numpy.float32(row["time"]),
            "kind": row["kind"],
            "id": int(row["id"]),
            "translation": numpy.array([row["rel_tx"], row["rel_ty"], row["rel_tz"]], dtype=numpy.float64).astype(numpy.float32),
            "rotation": numpy.array([row["rz1_rad"], row["rx_rad"], row["rz2_rad"]], dtype=numpy.float64).astype(numpy.float32),
            "modal": cells,
        })
    assert next(modal_rows, None) is None
    return rows


def kvd_json(*args):
    return json.loads(kvd(*args, check=False).stdout)


def same_bits(a, b):
    """Equal bit for bit, any NaN equal to any NaN (kvd's text keeps no NaN payload)."""
    a = numpy.asarray(a, dtype=numpy.float32)
    b = numpy.asarray(b, dtype=numpy.float32)
    if a.shape != b.shape:
        return False
    both_nan = numpy.isnan(a) & numpy.isnan(b)
    return bool(numpy.all((a.view(numpy.uint32) == b.view(numpy.uint32)) | both_nan))
