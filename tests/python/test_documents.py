"""info() and check() against kvd info --json and kvd check --json: the same document from the same calls."""

import warnings

import numpy
import pytest

import orvane_kvd
from conftest import FILES
from kvdfiles import kvd_json


def _same(mine, expected, where="document"):
    """mine (the module's) equals expected (kvd's JSON parsed): a float of mine as its float32 bits against
    kvd's shortest text of it, NaN and the infinities as kvd writes them, -0 as 0 (kvd writes no sign)."""
    if isinstance(mine, dict):
        assert isinstance(expected, dict) and mine.keys() == expected.keys(), (where, mine, expected)
        for key in mine:
            _same(mine[key], expected[key], f"{where}.{key}")
    elif isinstance(mine, list):
        assert isinstance(expected, list) and len(mine) == len(expected), (where, mine, expected)
        for k, (a, b) in enumerate(zip(mine, expected)):
            _same(a, b, f"{where}[{k}]")
    elif isinstance(mine, float):
        a, b = numpy.float32(mine + 0.0), numpy.float32(float(expected) + 0.0)
        assert (numpy.isnan(a) and numpy.isnan(b)) or a.view(numpy.uint32) == b.view(numpy.uint32), (where, a, b)
    else:
        assert type(mine) is type(expected) and mine == expected, (where, mine, expected)


@pytest.mark.parametrize("name", sorted(FILES))
def test_info_is_kvd_info(kvd_files, name):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        result = orvane_kvd.open(kvd_files[name])
    mine = result.info()
    assert mine["file"] == result.path
    expected = kvd_json("info", "--json", kvd_files[name])
    expected["file"] = mine["file"]
    _same(mine, expected)


@pytest.mark.parametrize("name", sorted(FILES))
def test_check_is_kvd_check(kvd_files, name):
    path = str(kvd_files[name])
    for options, words in (({}, []), ({"max_per_code": 1, "unit_tolerance": 0.5, "threads": 2},
                                      ["--max-per-code", "1", "--unit-tolerance", "0.5", "--threads", "2"])):
        _same(orvane_kvd.check(path, **options), kvd_json("check", "--json", *words, path))


def test_check_of_what_is_no_result_says_why(kvd_files, tmp_path):
    not_kvd = tmp_path / "not.Kvd"
    not_kvd.write_bytes(b"no Kvd file at all")
    for path in (tmp_path / "missing.Kvd", tmp_path, not_kvd):
        mine = orvane_kvd.check(path)
        assert mine["readable"] is False and mine["exitStatus"] == 3
        _same(mine, kvd_json("check", "--json", path))


@pytest.mark.parametrize("options", [{"max_per_code": -1}, {"unit_tolerance": 0}, {"unit_tolerance": float("nan")},
                                     {"threads": 0}, {"threads": 1025}])
def test_check_refuses_what_kvd_check_refuses(kvd_files, options):
    with pytest.raises(ValueError):
        orvane_kvd.check(kvd_files["little"], **options)
