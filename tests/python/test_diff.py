"""orvane_kvd.diff against kvd diff: the same options from one table, the same report and verdict, over every
quantity a result holds and every part of its catalogue."""

import math
import re
import shutil
import warnings

import numpy
import pytest

import orvane_kvd
from kvdfiles import DECODED, FLEXIBLE, MARKER, POSE, RIGID, _value, block, kvd, kvd_json, modal, writer

# The sample mechanism's catalogue: rigid parts, a block the reader passes over, the marker forces, a
# flexible body and a decoded block of no body. Each block keeps its place in the value function, so a
# file without one of them has the others' values still.
BLOCKS = [
    (0, RIGID, "Rigid Parts", [("Ground", 1), ("Crank", 2), ("Slider", 4)], POSE),
    (1, 1, "Slider Kinematics", [("Slider", 4)], ["position", "speed"]),
    (2, 4, "Marker Force", [("Crank Pivot", 101), ("Crank Pin", 102), ("Wrist Pin", 103), ("Slider Guide", 104)],
     MARKER),
    (3, FLEXIBLE, "Connecting Rod", [("Rod", 12)], modal(1, 2, 3)),
    (4, DECODED, "Joint Markers", [("Crank Pin", 201), ("Wrist Pin", 202)], ["x", "y", "z"]),
]


def build(path, endian="little", blocks=BLOCKS, change=None, steps=13):
    records = []
    for s in range(steps):
        values = []
        for place, _, name, members, components in blocks:
            for m, (_, member_id) in enumerate(members):
                for c in components:
                    v = _value(c, place, m, s)
                    values.append(change(name, member_id, c, v) if change else v)
        records.append(writer.Step(0.025 * s, values))
    content = writer.File(writer.Endian.Big if endian == "big" else writer.Endian.Little,
                          [block(code, name.encode(), members, components) for _, code, name, members, components in blocks],
                          records)
    content.write(str(path))
    return path


def changed(block_name, member_id, component, how):
    return lambda name, m, c, v: how(v) if (name, m, c) == (block_name, member_id, component) else v


def without_block(name):
    return [b for b in BLOCKS if b[2] != name]


def without_member(name, member_id):
    return [(p, code, n, [m for m in members if n != name or m[1] != member_id], components)
            for p, code, n, members, components in BLOCKS]


def renamed(name, old, new):
    return [(p, code, n, members, [new if n == name and c == old else c for c in components])
            for p, code, n, members, components in BLOCKS]


# what, the description of B (blocks, change), what differs (block, member, component) and the keywords
# under which a changed value passes; none for a structural difference.
CASES = [
    ("doubled force", BLOCKS, changed("Marker Force", 101, "fx", lambda v: 2 * v),
     ("Marker Force", 101, "fx"), {"force_tolerance": 1e3}),
    ("changed moment", BLOCKS, changed("Marker Force", 101, "tz", lambda v: 1.5 * v),
     ("Marker Force", 101, "tz"), {"moment_tolerance": 1e3}),
    ("changed passed-over component", BLOCKS, changed("Slider Kinematics", 4, "speed", lambda v: 1.5 * v),
     ("Slider Kinematics", 4, "speed"), {"value_tolerance": 1e3}),
    ("changed modal coordinate", BLOCKS, changed("Connecting Rod", 12, "q/2", lambda v: 1.5 * v),
     ("Connecting Rod", 12, "q/2"), {"modal_tolerance": 1.0}),
    ("moved marker of no body", BLOCKS, changed("Joint Markers", 201, "x", lambda v: v + 1e-3),
     ("Joint Markers", 201, None), {"tolerance": 1e-2}),
    ("block missing", without_block("Slider Kinematics"), None, ("Slider Kinematics", None, None), None),
    ("member missing", without_member("Marker Force", 104), None, ("Marker Force", 104, None), None),
    ("component renamed", renamed("Marker Force", "ty", "my"), None, ("Marker Force", None, "ty"), None),
]


def normal(value):
    """A report with every number as float32 and non-finite ones by name, so kvd's JSON text and the
    module's exact floats compare."""
    if isinstance(value, dict):
        return {key: normal(item) for key, item in value.items()}
    if isinstance(value, list):
        return [normal(item) for item in value]
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, (int, float)):
        if math.isnan(value):
            return "nan"
        if math.isinf(value):
            return "inf" if value > 0 else "-inf"
        return float(numpy.float32(value))
    return value


def options(keywords):
    """kvd diff's options of diff() keywords: the keyword's long option, a flag's without a value."""
    args = []
    for keyword, value in keywords.items():
        option = "--" + keyword.replace("_", "-")
        args += [option] if value is True else [] if value is False else [option, value]
    return args


def kvd_report(a, b, keywords):
    return kvd_json("diff", a, b, "--json", *options(keywords))


def named(report, where):
    """Whether the report names the block, member or component that differs."""
    name, member_id, component = where
    for difference in report["layout"]:
        if difference["block"] == name and difference["member"] == member_id and difference["component"] == component:
            return True
    for compared in report["blocks"]:
        for member in compared["members"] if compared["name"] == name else []:
            for measure in member["measures"] if member["id"] == member_id else []:
                if measure["firstBeyond"] is not None and (component is None or measure["components"] == [component]):
                    return True
    return False


@pytest.mark.parametrize("what, blocks, change, where, wide", CASES, ids=[c[0] for c in CASES])
@pytest.mark.parametrize("endian", ["little", "big"])
def test_every_quantity_differs_and_is_named_as_kvd_diff_names_it(tmp_path, what, blocks, change, where, wide,
                                                                   endian):
    a = build(tmp_path / "a.Kvd", "big" if endian == "little" else "little")
    b = build(tmp_path / "b.Kvd", endian, blocks, change)
    report = orvane_kvd.diff(a, b)
    assert report["within"] is False
    assert named(report, where), report["layout"]
    assert normal(report) == normal(kvd_report(a, b, {}))
    assert kvd("diff", a, b, check=False).returncode == 1
    structural = wide is None
    for keywords in ([wide] if wide else []) + [{"relative": 0.6}, {"relative": 0.6, "verbose": True}]:
        loose = orvane_kvd.diff(a, b, **keywords)
        assert loose["within"] == (not structural), keywords
        assert normal(loose) == normal(kvd_report(a, b, keywords))
        assert kvd("diff", a, b, *options(keywords), check=False).returncode == (1 if structural else 0)


def test_diff_keywords_are_kvd_diffs_options():
    from orvane_kvd import _core

    keywords = {keyword for keyword, _, _ in _core.diff_options()}
    help_text = kvd("diff", "--help").stdout.decode()
    options = set(re.findall(r"--([a-z][a-z-]+)", help_text)) - {"json", "quiet", "help"}
    assert {k.replace("_", "-") for k in keywords} == options
    for keyword in ("relative", "time_tolerance", "common_times", "verbose", "force_tolerance"):
        assert keyword in keywords
    assert "verbose=False" in orvane_kvd.diff.__doc__


def test_diff_is_kvd_diff(kvd_files, tmp_path):
    shutil.copy(kvd_files["little"], tmp_path / "same.Kvd")
    cases = [
        ("little", "big", {}),
        ("little", "flexible", {}),
        ("little", "truncated", {"tolerance": 0.5, "angle_tolerance": float("inf")}),
        ("duplicates", "times", {"modal_tolerance": 0.0}),
        ("times", "times", {"time_tolerance": 0.05, "verbose": True}),
        ("little", "times", {"common_times": True, "time_tolerance": 1e-6}),
    ]
    for a, b, keywords in cases:
        expected = kvd_report(kvd_files[a], kvd_files[b], keywords)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", UserWarning)
            assert normal(orvane_kvd.diff(kvd_files[a], kvd_files[b], **keywords)) == normal(expected)
            result = orvane_kvd.open(kvd_files[a])
            assert orvane_kvd.diff(result, str(kvd_files[b]), **keywords)["within"] == expected["within"]
    assert orvane_kvd.diff(kvd_files["little"], tmp_path / "same.Kvd")["within"] is True
    with pytest.raises(TypeError, match="kvd diff does not have: bogus, other"):
        orvane_kvd.diff(kvd_files["little"], kvd_files["big"], other=1, bogus=2)
    for keyword, value in (("tolerance", float("nan")), ("relative", -1.0), ("time_tolerance", float("inf"))):
        with pytest.raises(ValueError, match=keyword):
            orvane_kvd.diff(kvd_files["little"], kvd_files["big"], **{keyword: value})
    with pytest.raises(FileNotFoundError):
        orvane_kvd.diff(kvd_files["little"], tmp_path / "missing.Kvd")


def test_common_times_compares_what_both_runs_have(tmp_path):
    short = build(tmp_path / "short.Kvd", steps=13)
    long = build(tmp_path / "long.Kvd", steps=25)
    assert orvane_kvd.diff(short, long)["within"] is False
    report = orvane_kvd.diff(short, long, common_times=True)
    assert report["within"] is True
    assert report["matched"]["leftOutB"] == 12 and report["matched"]["leftOutA"] == 0
    assert report["onlyInB"]["simulations"] == []
    assert normal(report) == normal(kvd_report(short, long, {"common_times": True}))
