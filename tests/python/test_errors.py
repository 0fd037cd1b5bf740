"""What the module raises for paths and files it cannot read, the warning of an index that ended early,
results that travel by pickle, and the arguments Python itself would refuse."""

import math
import os
import pickle
import socket
import subprocess
import sys
import warnings

import numpy
import pytest

import orvane_kvd
from kvdfiles import RIGID, BlockDesc, kvd, kvd_json, model


def test_paths_that_are_no_file(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    sock = socket.socket(socket.AF_UNIX)
    sock.bind(str(tmp_path / "socket"))
    cases = [
        (tmp_path / "missing.Kvd", FileNotFoundError, None),
        (tmp_path, IsADirectoryError, None),
        (fifo, OSError, "is a FIFO"),
        (tmp_path / "socket", OSError, "is a socket"),
        ("/dev/null", OSError, "is a character device"),
    ]
    try:
        for path, error, text in cases:
            with pytest.raises(error) as raised:
                orvane_kvd.open(path)
            assert not isinstance(raised.value, orvane_kvd.KvdError)
            assert raised.value.filename == str(path)
            if text:
                assert text in str(raised.value)
    finally:
        sock.close()


def _one_block(**knobs):
    block = BlockDesc(RIGID, "Rigid Parts", [("A", 1)])
    for knob, value in knobs.items():
        setattr(block.block, knob, value)
    return model([block], steps=2)


def _refused():
    big_count = _one_block(member_count=1 << 30)
    negative = _one_block(name_length=-3)
    steps = model([BlockDesc(RIGID, "Rigid Parts", [("A", 1)])], steps=2)
    steps.step_count = -1
    short = model([BlockDesc(RIGID, "Rigid Parts", [("A", 1)])], steps=2)
    short.truncate_at = 10
    return {
        "two bytes": b"xx",
        "not a version word": b"\x07\x00\x00\x00" + bytes(40),
        "header cut": short.build(),
        "member count overruns": big_count.build(),
        "negative name length": negative.build(),
        "negative step count": steps.build(),
    }


@pytest.mark.parametrize("name", sorted(_refused()))
def test_files_the_reader_refuses_say_why_as_kvd_check(tmp_path, name):
    path = tmp_path / "refused.Kvd"
    path.write_bytes(_refused()[name])
    with pytest.raises(orvane_kvd.KvdError) as raised:
        orvane_kvd.open(path)
    error = raised.value
    finding = next(f for f in kvd_json("check", "--json", path)["findings"] if f["code"] == error.code)
    assert isinstance(error, ValueError)
    assert (error.code, error.offset, error.expected, error.found) == (
        finding["code"], finding["offset"], finding["expected"], finding["found"])
    assert finding["message"] in str(error)


def test_an_index_that_ended_early_warns_where(kvd_files):
    finding = next(f for f in kvd_json("check", "--json", kvd_files["truncated"])["findings"]
                   if f["code"] == "RECORD_TRUNCATED")
    with pytest.warns(UserWarning, match=fr"RECORD_TRUNCATED at 0x[0-9a-f]+ \({finding['offset']}\)\); see kvd check"):
        result = orvane_kvd.open(kvd_files["truncated"])
    assert len(result.times) == len(kvd_json("info", "--json", kvd_files["truncated"])["steps"]) - 1 > 0
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        orvane_kvd.open(kvd_files["little"])


def test_bodies_by_id_and_kind(kvd_files):
    result = orvane_kvd.open(kvd_files["duplicates"])
    assert result.motion(1, "flexible").body.name == "Flex one"
    assert result.motion(1, kind="rigid").body.name == "First one"
    cases = [((1,), ValueError), ((2,), ValueError), ((9,), KeyError), ((1, "flexi"), ValueError), ((77, "rigid"), KeyError)]
    for args, error in cases:
        with pytest.raises(error):
            result.motion(*args)
    assert orvane_kvd.open(kvd_files["little"]).motion(7).body.kind == "flexible"


def test_a_closed_result(kvd_files):
    with orvane_kvd.open(kvd_files["little"]) as result:
        times = result.times
    assert result.closed and len(times) == 11
    with pytest.raises(ValueError):
        result.motion(1)


def test_a_result_pickles_as_its_absolute_path(kvd_files, tmp_path, monkeypatch):
    monkeypatch.chdir(kvd_files["big"].parent)
    result = orvane_kvd.open(kvd_files["big"].name)
    data = pickle.dumps(result)
    monkeypatch.chdir(tmp_path)
    again = pickle.loads(data)
    assert again.path == str(kvd_files["big"]) and (again.times == result.times).all()
    # In another interpreter started elsewhere, as a worker process would.
    code = "import pickle, sys; r = pickle.load(sys.stdin.buffer); print(r.motion(2).translation[-1].tolist())"
    done = subprocess.run([sys.executable, "-c", code], input=data, capture_output=True, cwd="/", check=True)
    assert done.stdout.decode().strip() == str(result.motion(2).translation[-1].tolist())


def test_a_path_with_a_nul_is_refused_as_pythons_open_refuses_it(kvd_files):
    # The system's calls would end the path at the NUL and open the file before it.
    path = kvd_files["little"]
    for bad in (str(path) + "\0x", bytes(path) + b"\0", path.parent / (path.name + "\0.Kvd")):
        with pytest.raises(ValueError, match="embedded null byte"):
            open(bad)
        with pytest.raises(ValueError, match="embedded null byte"):
            orvane_kvd.open(bad)
        with pytest.raises(ValueError, match="embedded null byte"):
            orvane_kvd.diff(bad, path)


def test_a_nan_time_is_no_time_to_ask_for(kvd_files):
    # NaN equals no time and is nearer to none: kvd frame --time refuses it, and so does frame(time=).
    assert kvd("frame", "--time", "nan", kvd_files["little"], check=False).returncode == 2
    result = orvane_kvd.open(kvd_files["times"])  # a file that holds a NaN time
    for time in (math.nan, -math.nan, numpy.float32("nan"), numpy.float64("nan"), "nan"):
        for nearest in (False, True):
            with pytest.raises(ValueError, match="time is a number, not "):
                result.frame(time=time, nearest=nearest)
