"""A file that changes between the open and a read: the read raises KvdError with code CHANGED_WHILE_READ,
or gives the complete answer of the file as it was opened; never values made of the zeros the reader
gives bytes past a shrunken end."""

import errno
import json
import os
import subprocess
import sys

import numpy
import pytest

import orvane_kvd
from kvdfiles import BUILD, FLEXIBLE, MARKER, RIGID, BlockDesc, _value, modal, writer

SEAM = BUILD / "bin" / "libkvd_change_seam_preload.so"
LONG_AGO = 1_000_000_000  # seconds: the files were written long before they are read


def _blocks():
    return [
        BlockDesc(RIGID, "Rigid Parts", [("Ground", 1), ("Arm", 2), ("Slider", 3)]),
        BlockDesc(4, "Marker Force", [("Joint A", 100), ("Joint B", 101)], MARKER),
        BlockDesc(FLEXIBLE, "Beam", [("Beam", 7)], modal(1, 2, 3)),
    ]


def _content(times_shift=0.0, values_shift=0, steps=60):
    """The blocks over steps records, at times shifted by times_shift, with the values of values_shift
    steps later."""
    blocks = _blocks()
    records = []
    for s in range(steps):
        values = []
        for b, content in enumerate(blocks):
            for m in range(len(content.members_list)):
                values += [_value(c, b, m, s + values_shift) for c in content.components_list]
        records.append(writer.Step(0.025 * s + times_shift, values))
    return writer.File(writer.Endian.Little, [c.block for c in blocks], records)


READS = {
    "motion of a rigid part": lambda r: [r.motion(3).translation, r.motion(3).rotation],
    "motion of a flexible body": lambda r: [r.motion(7).translation, r.motion(7).modes],
    "absolute motion": lambda r: [r.motion(3, absolute=True).translation, r.motion(7, absolute=True).modes],
    "block": lambda r: [r.block("Beam").values, r.block("Marker Force").values],
    "to_xarray": lambda r: [r.to_xarray().translation.values, r.to_xarray().modes_7.values],
    "frame by step": lambda r: [numpy.array([m["x"] for b in r.frame(step=40)["blocks"] for m in b["members"]])],
    "frame by time": lambda r: [numpy.array([f["x"] for f in r.frame(time=1.0)["forces"]])],
    "forces": lambda r: [r.forces()],
    "moments": lambda r: [r.moments()],
}


def _write(path, content):
    content.write(str(path))
    os.utime(path, (LONG_AGO, LONG_AGO))


def _truncate(path, other):
    os.truncate(path, os.path.getsize(path) // 2)


def _rewrite(path, other):
    with open(path, "r+b") as file:
        file.truncate(0)
        file.write(other.build())


def _rewrite_keeping_time(path, other):
    before = os.stat(path)
    _rewrite(path, other)
    os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))


def _replace(path, other):
    beside = str(path) + ".new"
    other.write(beside)
    os.replace(beside, path)


CHANGES = {
    # name: (change, the file it writes, whether a read after it stops)
    "truncated": (_truncate, None, True),
    "rewritten in place": (_rewrite, _content(values_shift=3), True),
    "rewritten in place, its modification time given back": (_rewrite_keeping_time, _content(0.5, 3), True),
    "replaced": (_replace, _content(values_shift=3), False),
}


@pytest.mark.parametrize("change", sorted(CHANGES))
@pytest.mark.parametrize("read", sorted(READS))
def test_a_change_between_open_and_read(tmp_path, read, change):
    path = tmp_path / "changed.Kvd"
    _write(path, _content())
    with orvane_kvd.open(path) as result:
        before = READS[read](result)
    make, other, stops = CHANGES[change]
    with orvane_kvd.open(path) as result:
        make(path, other)
        if stops:
            with pytest.raises(orvane_kvd.KvdError) as raised:
                READS[read](result)
            assert raised.value.code == "CHANGED_WHILE_READ"
            assert raised.value.reason == "changed while it was read"
            assert str(raised.value).startswith(f"{path}: changed while it was read (at offset ")
        else:
            after = READS[read](result)
            assert len(after) == len(before)
            for got, expected in zip(after, before):
                numpy.testing.assert_array_equal(got, expected)


# A change at a chosen read, made by the change seam preloaded into a Python of its own: halfway through the
# reads of motion(), which reads the file in pieces of 1024 simulations and checks each; a read that fails
# is an OSError.
CHOSEN = """
import json, sys, orvane_kvd
with orvane_kvd.open(sys.argv[1]) as result:
    try:
        result.motion(3)
        print(json.dumps({"raised": None}))
    except (orvane_kvd.KvdError, OSError) as error:
        print(json.dumps({"raised": type(error).__name__, "code": getattr(error, "code", None),
                          "errno": error.errno if isinstance(error, OSError) else None, "text": str(error)}))
"""


@pytest.mark.skipif(not SEAM.exists(), reason="the change seam is built with the tests")
@pytest.mark.parametrize("change", ["truncate", "rewrite-keeping-time", "fail-read"])
def test_a_change_at_a_chosen_read_of_motion(tmp_path, change):
    path = tmp_path / "long.Kvd"
    other = tmp_path / "other.Kvd"
    log = tmp_path / "reads.log"
    _write(path, _content(steps=2100))
    _content(0.5, 3, steps=2100).write(str(other))

    def run(at, what, logged=None):
        env = dict(os.environ, LD_PRELOAD=str(SEAM), KVD_SEAM_FILE=str(path), KVD_SEAM_AT=str(at),
                   KVD_SEAM_CHANGE=what, KVD_SEAM_SIZE=str(os.path.getsize(path) // 2), KVD_SEAM_SOURCE=str(other),
                   KVD_SEAM_LOG=str(logged or ""))
        done = subprocess.run([sys.executable, "-c", CHOSEN, str(path)], env=env, capture_output=True, check=True)
        return json.loads(done.stdout)

    assert run(0, "truncate", log) == {"raised": None}
    reads = [int(line.split()[0]) for line in log.read_text().splitlines()]
    assert reads[0] == 0 and len(reads) > 4
    outcome = run(len(reads) // 2, change)
    if change == "fail-read":
        assert (outcome["raised"], outcome["errno"]) == ("OSError", errno.EIO)
        assert os.strerror(errno.EIO) in outcome["text"]
    else:
        assert (outcome["raised"], outcome["code"]) == ("KvdError", "CHANGED_WHILE_READ")
