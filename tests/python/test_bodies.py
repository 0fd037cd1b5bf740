"""Bodies found by kind, id and occurrence or as Body objects, and the file's own poses against kvd frame."""

import warnings

import numpy
import pytest

import orvane_kvd
from conftest import FILES
from kvdfiles import export_rows, kvd_json, modal_keys, same_bits

NAMES = sorted(FILES)


def opened(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        return orvane_kvd.open(path)


def shown_step(times, i):
    """The index entry simulation i shows: the lowest after the reference step with its time, or None."""
    if numpy.isnan(times[i]):
        return None
    return 1 + next(j for j, t in enumerate(times) if t == times[i])


def signless(values):
    """float32 values with -0 made 0: kvd frame --json writes -0 without its sign."""
    return numpy.asarray(values, dtype=numpy.float32) + numpy.float32(0.0)


def rotation_of_parameters(e):
    e0, e1, e2, e3 = (float(v) for v in e)
    return numpy.array([
        [e0 * e0 + e1 * e1 - e2 * e2 - e3 * e3, 2 * (e1 * e2 - e0 * e3), 2 * (e1 * e3 + e0 * e2)],
        [2 * (e1 * e2 + e0 * e3), e0 * e0 - e1 * e1 + e2 * e2 - e3 * e3, 2 * (e2 * e3 - e0 * e1)],
        [2 * (e1 * e3 - e0 * e2), 2 * (e2 * e3 + e0 * e1), e0 * e0 - e1 * e1 - e2 * e2 + e3 * e3]])


def rotation_of_angles(a):
    def rz(t):
        return numpy.array([[numpy.cos(t), -numpy.sin(t), 0], [numpy.sin(t), numpy.cos(t), 0], [0, 0, 1]])

    def rx(t):
        return numpy.array([[1, 0, 0], [0, numpy.cos(t), -numpy.sin(t)], [0, numpy.sin(t), numpy.cos(t)]])

    a1, a2, a3 = (float(v) for v in a)
    return rz(a1) @ rx(a2) @ rz(a3)


@pytest.mark.parametrize("name", NAMES)
def test_absolute_poses_are_kvd_frame_at_the_step_each_simulation_shows(kvd_files, name):
    result = opened(kvd_files[name])
    frames = {}
    for body in result.bodies:
        poses = result.motion(body, absolute=True)
        n = len(result.times)
        assert poses.absolute and poses.position is poses.translation
        assert poses.translation.shape == poses.rotation.shape == (n, 3) and poses.parameters.shape == (n, 4)
        assert poses.translation.dtype == poses.parameters.dtype == numpy.float32
        for i in range(n):
            step = shown_step(result.times, i)
            if step is None:
                for array in (poses.translation, poses.rotation, poses.parameters):
                    assert numpy.isnan(array[i]).all()
                continue
            if step not in frames:
                frames[step] = kvd_json("frame", "--json", "--step", step, kvd_files[name])
            block = next(b for b in frames[step]["blocks"] if b["entity"]["index"] == body.block)
            # A rigid part is the member at its place among the rigid parts; a flexible body its block's first.
            member = block["members"][body.index if body.kind == "rigid" else 0]
            assert (member["id"], member["name"]) == (body.id, body.name)
            expected = [float(member[k]) for k in ("x", "y", "z")]
            assert same_bits(signless(poses.translation[i]), signless(expected)), (body, i)
            expected = [float(member[k]) for k in ("e0", "e1", "e2", "e3")]
            assert same_bits(signless(poses.parameters[i]), signless(expected)), (body, i)
            if body.kind == "flexible":
                assert poses.mode_numbers == member["modalIndices"] == body.modes
                assert same_bits(signless(poses.modes[i]), signless([float(v) for v in member["modalValues"]]))
            # The fixtures' orientations are unit rotations: the angles rebuild them.
            assert numpy.allclose(rotation_of_angles(poses.rotation[i]), rotation_of_parameters(poses.parameters[i]),
                                  atol=2e-6), (body, i)
        if body.kind == "rigid":
            assert poses.modes is None and poses.mode_numbers is None


def test_a_body_whose_kind_and_id_an_earlier_one_has_is_asked_for_by_body(kvd_files):
    path = kvd_files["duplicates"]
    result = opened(path)
    rows = export_rows(path, 1)
    for kind in ("rigid", "flexible"):
        bodies = [b for b in result.bodies if (b.kind, b.id) == (kind, 1)]
        assert [b.occurrence for b in bodies] == [0, 1]
        for body in bodies:
            assert result.bodies[body.index] is body
            assert result.body(1, kind, body.occurrence) is body
            by_body, by_id = result.motion(body), result.motion(1, kind, body.occurrence)
            assert by_body.body is body and same_bits(by_body.translation, by_id.translation)
            mine = [r for r in rows if r["kind"] == kind][body.occurrence::2]
            assert len(mine) == len(result.times)
            for row in mine:
                assert same_bits(by_body.translation[row["simulation"]], row["translation"])
                assert same_bits(by_body.rotation[row["simulation"]], row["rotation"])
                if kind == "flexible":
                    # The modal queries answer id 1 with the first body's modes, for the second body too.
                    assert by_body.mode_numbers == bodies[0].modes
                    keys = modal_keys(bodies[0].modes)
                    assert same_bits(by_body.modes[row["simulation"]], [row["modal"][k] for k in keys])
        second, first = result.motion(bodies[1]), result.motion(bodies[0])
        assert not same_bits(second.translation, first.translation)
    # The second flexible body's own modes are its block's: the file's values show them.
    flex = result.body(1, "flexible", 1)
    assert flex.modes == [3] and result.motion(flex, absolute=True).mode_numbers == [3]


def test_bodies_are_found_and_refused_as_the_file_holds_them(kvd_files, tmp_path):
    result = opened(kvd_files["duplicates"])
    assert result.bodies is result.bodies and isinstance(result.bodies, tuple)
    assert [b.index for b in result.bodies] == list(range(len(result.bodies)))
    assert result.body(2, "flexible").kind == "flexible" and result.body(9 - 7, "rigid").kind == "rigid"
    assert result.body(numpy.int64(1), "rigid", 1) is result.bodies[1]
    with pytest.raises(ValueError, match="say kind="):
        result.motion(1)
    for asked in [(1, "rigid", 2), (9, None, 0), (9, "rigid", 0), (2**40, None, 0), (-(2**31) - 1, "flexible", 0)]:
        with pytest.raises(KeyError):
            result.motion(*asked)
    with pytest.raises(TypeError):
        result.motion(1.5)
    with pytest.raises(TypeError):
        result.motion(result.bodies[0], "rigid")
    other = opened(kvd_files["little"])
    with pytest.raises(KeyError):
        result.motion(other.bodies[-1])
    assert other.motion(7).body is other.body(7) is other.bodies[-1]


def _frame_values(frame, index, components):
    """Block index's values at a kvd frame --json document, per member and component; None where the frame
    shows no value for a component (one the reader has no field for, of a block it decodes)."""
    decoded = next((b for b in frame["blocks"] if b["entity"]["index"] == index), None)
    passed = next((b for b in frame["passedOver"] if b["index"] == index), None)
    rows = []
    if passed is not None:
        return [[float(v) for v in m["values"]] for m in passed["members"]]
    if decoded is not None:
        for member in decoded["members"]:
            modal = iter(member["modalValues"])
            row = []
            for k, name in enumerate(components):
                if name.startswith("q/") and len(name) > 2:
                    row.append(float(next(modal)))
                elif name in ("x", "y", "z", "e0", "e1", "e2", "e3") and name not in components[k + 1:]:
                    row.append(float(member[name]))  # of a repeated name the last component fills the field
                else:
                    row.append(None)
            rows.append(row)
        return rows
    assert frame["markerForceBlock"]["index"] == index
    fields = {"fx": ("forces", "x"), "fy": ("forces", "y"), "fz": ("forces", "z"),
              "tx": ("moments", "x"), "ty": ("moments", "y"), "tz": ("moments", "z")}
    for m in range(len(frame["forces"])):
        rows.append([float(frame[fields[n][0]][m][fields[n][1]]) if n in fields else None for n in components])
    return rows


@pytest.mark.parametrize("name", NAMES)
def test_block_values_are_kvd_frame_at_the_step_each_simulation_shows(kvd_files, name):
    result = opened(kvd_files[name])
    info = kvd_json("info", "--json", kvd_files[name])
    frames = {}
    for index, listed in enumerate(info["blocks"]):
        by_index = result.block(index)
        assert by_index.name == listed["name"] and by_index.kind == listed["kind"]
        assert [m[0] for m in by_index.members] == [m["id"] for m in listed["members"]]
        if [b["name"] for b in info["blocks"]].count(listed["name"]) == 1:
            assert same_bits(result.block(listed["name"]).values, by_index.values)
        values = by_index.values
        assert values.dtype == numpy.float32
        assert values.shape == (len(result.times), len(by_index.members), len(by_index.components))
        for i in range(len(result.times)):
            step = shown_step(result.times, i)
            if step is None:
                assert numpy.isnan(values[i]).all()
                continue
            if step not in frames:
                frames[step] = kvd_json("frame", "--json", "--step", step, kvd_files[name])
            expected = _frame_values(frames[step], index, by_index.components)
            for j, row in enumerate(expected):
                shown = [k for k, v in enumerate(row) if v is not None]
                assert same_bits(signless(values[i, j, shown]), signless([row[k] for k in shown])), (index, i, j)
        if by_index.components:
            first = by_index.components[0]
            assert same_bits(by_index[first], values[:, :, 0])
    with pytest.raises(IndexError):
        result.block(len(info["blocks"]))
    with pytest.raises(KeyError):
        result.block("no such block")


def test_a_block_name_two_blocks_share_is_asked_for_by_index(tmp_path):
    from kvdfiles import FLEXIBLE, RIGID, BlockDesc, modal, model

    path = tmp_path / "twins.Kvd"
    model([BlockDesc(RIGID, "Twin", [("A", 1)]), BlockDesc(FLEXIBLE, "Twin", [("B", 2)], modal(1)),
           BlockDesc(5, "Other", [("C", 3)], ["speed"])], steps=3).write(str(path))
    result = opened(path)
    with pytest.raises(KeyError, match=r"blocks \[0, 1\] are named 'Twin'; ask for a block by its index"):
        result.block("Twin")
    assert result.block(1).members == [(2, "B")] and result.block(1).kind == "flexible"
    assert result.block("Other").components == ["speed"] and result.block("Other")["speed"].shape == (2, 1)
