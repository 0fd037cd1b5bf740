"""The module's arrays against kvd export's values, bit for bit, over the table of fixture files."""

import io
import json
import threading
import warnings

import numpy
import pytest

import orvane_kvd
from conftest import FILES
from kvdfiles import export_rows, kvd, kvd_json, modal_keys, same_bits

NAMES = sorted(FILES)


def opened(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        return orvane_kvd.open(path)


@pytest.mark.parametrize("name", NAMES)
def test_motion_is_the_export_of_the_body(kvd_files, name):
    result = opened(kvd_files[name])
    n = len(result.times)
    first = {}
    for body in result.bodies:
        first.setdefault((body.kind, body.id), body)
    for body in first.values():
        motion = result.motion(body.id, body.kind)
        rows = {}
        for row in export_rows(kvd_files[name], body.id):
            if row["kind"] == body.kind:
                rows.setdefault(row["simulation"], row)  # the first row of the kind is the body the host receives
        expected_t = numpy.full((n, 3), numpy.nan, numpy.float32)
        expected_r = numpy.full((n, 3), numpy.nan, numpy.float32)
        expected_m = numpy.full((n, len(body.modes or [])), numpy.nan, numpy.float32)
        for i, row in rows.items():
            assert same_bits(row["time"], result.times[i])
            expected_t[i], expected_r[i] = row["translation"], row["rotation"]
            if body.kind == "flexible":
                expected_m[i] = [row["modal"][key] for key in modal_keys(body.modes)]
        assert motion.translation.dtype == numpy.float32 and motion.translation.shape == (n, 3)
        assert same_bits(motion.translation, expected_t), (body, motion.translation, expected_t)
        assert same_bits(motion.rotation, expected_r)
        if body.kind == "flexible":
            assert same_bits(motion.modes, expected_m)
            assert motion.mode_numbers == body.modes
        else:
            assert motion.modes is None


@pytest.mark.parametrize("name", NAMES)
def test_whole_model_is_the_export(kvd_files, name):
    result = opened(kvd_files[name])
    dataset = result.to_xarray()
    frame = result.to_pandas()
    modal = result.to_pandas(modes=True)
    bodies = result.bodies
    flexible = [k for k, b in enumerate(bodies) if b.kind == "flexible"]
    assert not any(column.startswith("q") for column in frame.columns)
    rows = export_rows(kvd_files[name])
    seen = {}
    for row in rows:
        k = seen.get(row["simulation"], 0)
        seen[row["simulation"]] = k + 1
        body = bodies[k]
        assert (body.kind, body.id) == (row["kind"], row["id"])
        assert same_bits(dataset.translation.values[row["simulation"], k], row["translation"])
        assert same_bits(dataset.rotation.values[row["simulation"], k], row["rotation"])
        line = frame.iloc[row["simulation"] * len(bodies) + k]
        assert (line["kind"], line["id"]) == (row["kind"], row["id"])
        assert same_bits(line[["rel_tx", "rel_ty", "rel_tz"]].to_numpy(numpy.float32), row["translation"])
        if body.kind == "flexible":
            # The modal queries answer an id with the modes of its first body.
            numbers = [int(m) for m in dataset[f"mode_{body.id}"].values]
            keys = modal_keys(numbers)
            assert sorted(row["modal"]) == sorted(keys)
            assert same_bits(dataset[f"modes_{body.id}"].values[row["simulation"]], [row["modal"][key] for key in keys])
            # The modal table has a column per mode number and occurrence, NaN where the body has none.
            modes = modal.iloc[row["simulation"] * len(flexible) + flexible.index(k)]
            assert (modes["kind"], modes["id"]) == ("flexible", body.id)
            assert same_bits(modes[keys].to_numpy(numpy.float32), [row["modal"][key] for key in keys])
            others = [c for c in modal.columns[5:] if c not in keys]
            assert numpy.isnan(modes[others].to_numpy(numpy.float32)).all()
    # Simulations the export has no rows for are NaN.
    for i in set(range(len(result.times))) - set(seen):
        assert numpy.isnan(dataset.translation.values[i]).all()
    assert dataset.attrs["byte_order"] == result.byte_order and dataset.attrs["kvd_file"] == result.path


@pytest.mark.parametrize("modes", [False, True], ids=["poses", "modes"])
@pytest.mark.parametrize("name", NAMES)
def test_table_is_what_pandas_reads_of_the_export(kvd_files, name, modes):
    import pandas

    table = opened(kvd_files[name]).to_pandas(modes=modes)
    text = kvd("export", kvd_files[name], *(["--modes"] if modes else [])).stdout.decode()
    export = pandas.read_csv(io.StringIO(text), float_precision="round_trip")
    if not modes:
        # Where every body is flexible the export's table of poses has their mode columns too; the modal table
        # has them wherever.
        export = export[[c for c in export.columns if not c.startswith("q")]]
    assert list(table.columns) == list(export.columns)
    # The export writes no rows for a simulation the host receives nothing for; the table's are NaN.
    shown = table[table.simulation.isin(set(export.simulation))].reset_index(drop=True)
    assert len(shown) == len(export)
    for column in export.columns:
        if column == "kind":
            assert list(shown[column].astype(str)) == list(export[column]), column
        else:
            # pandas reads a column of whole numbers as integers, so -0 loses its sign there.
            mine, read = shown[column].to_numpy(numpy.float32), export[column].to_numpy(numpy.float32)
            assert numpy.array_equal(mine, read, equal_nan=True), column


@pytest.mark.parametrize("name", NAMES)
def test_catalogue_as_kvd_info_shows_it(kvd_files, name):
    result = opened(kvd_files[name])
    info = kvd_json("info", "--json", kvd_files[name])
    assert result.byte_order == info["byteOrder"]
    times = numpy.array([float(s["time"]) for s in info["steps"]], dtype=numpy.float32)
    assert numpy.array_equal(result.times, times[1:], equal_nan=True) and result.reference_time == times[0]
    assert list(result.steps) == list(range(1, len(info["steps"])))
    for body in result.bodies:
        block = info["blocks"][body.block]
        assert block["kind"] == body.kind
        assert body.name in [m["name"] for m in block["members"] if m["id"] == body.id]


def test_names_that_are_not_utf8_read_as_latin1(kvd_files):
    result = orvane_kvd.open(kvd_files["names"])
    assert [b.name for b in result.bodies] == ["Grüße", "Grüße", "\xff\xfe", "béam"]


def test_forces_and_moments_are_the_frames(kvd_files):
    for name in ("little", "times"):
        result = opened(kvd_files[name])
        forces, moments = result.forces(), result.moments()
        assert forces.shape == moments.shape == (len(result.times), 2, 3)
        for i, time in enumerate(result.times):
            if numpy.isnan(time):
                assert numpy.isnan(forces[i]).all()
                continue
            # The host shows the lowest step after the reference step with the simulation's time.
            step = 1 + next(j for j, t in enumerate(result.times) if t == time)
            frame = result.frame(step=step)
            assert same_bits(forces[i], [[f["x"], f["y"], f["z"]] for f in frame["forces"]])
            assert same_bits(moments[i], [[f["x"], f["y"], f["z"]] for f in frame["moments"]])
    assert opened(kvd_files["no markers"]).forces().shape == (2, 0, 3)


WHOLE = {"index", "typeCode", "id", "step", "stepNumber", "modalIndices"}


def _floats(value, key=None):
    """A kvd frame --json value with every float field as its float32 bits."""
    if isinstance(value, dict):
        return {k: _floats(v, k) for k, v in value.items()}
    if isinstance(value, (list, numpy.ndarray)):
        return [_floats(v, key) for v in value]
    if key in WHOLE or isinstance(value, str) and value not in ("nan", "inf", "-inf") or value is None:
        return value
    # + 0.0 makes -0 into 0: kvd frame --json writes -0 without its sign.
    value = numpy.float32(float(value) + 0.0)
    return "nan" if numpy.isnan(value) else int(value.view(numpy.uint32))


@pytest.mark.parametrize("name", ["little", "flexible", "names"])
def test_frame_is_kvd_frame(kvd_files, name):
    result = opened(kvd_files[name])
    for step in (0, 1, len(result.times)):
        expected = kvd_json("frame", "--json", "--step", step, kvd_files[name])
        mine = result.frame(step=step)
        expected["file"] = mine["file"]
        assert _floats(mine) == _floats(expected)
        runs = [m["modalValues"] for b in mine["blocks"] for m in b["members"]]
        runs += [m["values"] for b in mine["passedOver"] for m in b["members"]]
        assert all(isinstance(run, numpy.ndarray) and run.dtype == numpy.float32 for run in runs)
    with pytest.raises(IndexError):
        result.frame(step=len(result.times) + 1)


@pytest.mark.parametrize("name", ["little", "times"])
def test_frame_by_time_is_kvd_frame_by_time(kvd_files, name):
    result = opened(kvd_files[name])
    reference = kvd_json("frame", "--json", "--step", 0, kvd_files[name])["time"]
    asked = [reference, *result.times, 0.3, -1.0, 1234.5]
    for time in asked:
        if isinstance(time, (float, numpy.floating)) and numpy.isnan(time):
            continue
        for nearest in (False, True):
            options = ["--time", repr(float(time))] + (["--nearest"] if nearest else [])
            expected = kvd("frame", "--json", *options, kvd_files[name], check=False)
            if expected.returncode == 0:
                shown = result.frame(time=time, nearest=nearest)
                assert shown["step"] == json.loads(expected.stdout)["step"]
            else:
                with pytest.raises(KeyError, match="has no step at time .* the nearest below: "):
                    result.frame(time=time, nearest=nearest)


def test_arrays_are_numpys_own(kvd_files):
    result = orvane_kvd.open(kvd_files["little"])
    motion = result.motion(7)
    dataset = result.to_xarray()
    for array in (motion.translation, motion.rotation, motion.modes, result.forces(), dataset.translation.values):
        assert array.flags.owndata and array.base is None and array.flags.c_contiguous


def test_reads_from_threads_at_once_agree(kvd_files):
    result = orvane_kvd.open(kvd_files["flexible"])
    expected = result.to_xarray().translation.values
    answers = [None] * 4

    def read(k):
        answers[k] = result.to_xarray().translation.values

    threads = [threading.Thread(target=read, args=(k,)) for k in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(same_bits(a, expected) for a in answers)
