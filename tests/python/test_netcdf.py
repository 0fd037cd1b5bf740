"""kvd export to netCDF-4, read back with h5py and xarray, against the module's arrays and kvd export --json, bit
for bit, over the table of fixture files (both byte orders, flexible bodies, repeated ids, NaN and -0 times, a cut
file, names that are not UTF-8)."""

import json
import os
import warnings

import h5py
import numpy
import pytest
import xarray

import orvane_kvd
from conftest import FILES
from kvdfiles import kvd, modal_keys, same_bits

NAMES = sorted(FILES)


def opened(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        return orvane_kvd.open(path)


def export_netcdf(folder, path, *extra, name="run.nc"):
    """kvd export PATH -o FOLDER/NAME with the options; the test is skipped where kvd has no netCDF."""
    out = folder / name
    done = kvd("export", path, "-o", out, *extra, check=False)
    if b"built without libnetcdf" in done.stderr:
        pytest.skip("this kvd writes no netCDF")
    assert done.returncode == 0, done.stderr.decode()
    return out


def export_json(path, *extra):
    """kvd export --json, its floats as float32 (and -0 kept: an integer's text is read as a float)."""
    text = kvd("export", path, "--json", *extra).stdout
    return json.loads(text, parse_float=numpy.float64, parse_int=float)


def json_float(value):
    return numpy.float32(float(value) if isinstance(value, str) else value)


def text(value):
    return value.decode() if isinstance(value, bytes) else str(value)


def texts(dataset):
    return [text(v) for v in dataset[()]]


def attribute(holder, name):
    value = holder.attrs[name]
    if isinstance(value, (bytes, numpy.bytes_)):
        return value.decode()
    # A number is an array of one value.
    return value.reshape(-1)[0] if numpy.ndim(value) == 1 and len(value) == 1 else value


@pytest.mark.parametrize("name", NAMES)
def test_values_are_the_modules_arrays_and_the_json_export(tmp_path, kvd_files, name):
    path = kvd_files[name]
    out = export_netcdf(tmp_path, path)
    result = opened(path)
    core = result._file()
    translation, rotation, modes = core.read_all()
    bodies = result.bodies
    n = len(result.times)
    with h5py.File(out, "r") as nc:
        assert nc["simulation"][()].tolist() == list(range(n))
        assert nc["step"][()].tolist() == list(range(1, n + 1))
        assert same_bits(nc["time"][()], result.times) and nc["time"].dtype == numpy.float32
        assert texts(nc["kind"]) == [b.kind for b in bodies]
        assert nc["id"][()].tolist() == [b.id for b in bodies] and nc["id"].dtype == numpy.int32
        assert texts(nc["name"]) == [b.name for b in bodies]
        assert texts(nc["axis"]) == ["x", "y", "z"]
        assert texts(nc["angle"]) == ["rz1", "rx", "rz2"]
        assert nc["translation"].shape == (n, len(bodies), 3)
        assert same_bits(nc["translation"][()], translation)
        assert same_bits(nc["rotation"][()], rotation)
        assert sorted(k for k in nc if k.startswith("modes_")) == sorted(f"modes_{bodies[s].id}" for s, _ in modes)
        for source, values in modes:
            body = bodies[source]
            assert nc[f"mode_{body.id}"][()].tolist() == list(body.modes)
            assert same_bits(nc[f"modes_{body.id}"][()], values)
        # The global attributes: the Kvd file's absolute path, its byte order, the reference time, kvd's version.
        assert attribute(nc, "Conventions") == "CF-1.8"
        assert attribute(nc, "kvd_file") == os.path.abspath(path)
        assert attribute(nc, "byte_order") == result.byte_order
        if result.reference_time is not None:
            assert same_bits(attribute(nc, "reference_time"), result.reference_time)
        assert attribute(nc, "kvd_version") == kvd("--version").stdout.decode().split()[-1]
        assert attribute(nc["rotation"], "units") == "rad"
        assert attribute(nc["translation"], "long_name")
        expected = export_json(path)
        for i, simulation in enumerate(expected["simulations"]):
            k = int(simulation["index"])
            assert same_bits(nc["time"][k], json_float(simulation["time"]))
            if not simulation["bodies"]:
                # No step has the time: the host receives nothing, and every value is NaN.
                assert numpy.isnan(nc["translation"][k]).all()
                continue
            for b, body in enumerate(simulation["bodies"]):
                assert (text(nc["kind"][b]), int(nc["id"][b])) == (body["kind"], int(body["id"]))
                assert same_bits(nc["translation"][k, b], [json_float(v) for v in body["translation"]])
                assert same_bits(nc["rotation"][k, b], [json_float(v) for v in body["angles"]])
                if body["kind"] == "flexible":
                    numbers = nc[f"mode_{int(body['id'])}"][()].tolist()
                    row = nc[f"modes_{int(body['id'])}"][k]
                    if body["modal"] is None:
                        assert numpy.isnan(row).all()
                    else:
                        keys = modal_keys(numbers)
                        assert same_bits(row, [json_float(body["modal"][key]) for key in keys])


@pytest.mark.parametrize("name", ["little", "big", "flexible", "duplicates", "times", "names", "no markers"])
def test_absolute_forces_and_blocks_are_the_modules(tmp_path, kvd_files, name):
    path = kvd_files[name]
    result = opened(path)
    core = result._file()
    n = len(result.times)
    position, orientation, parameters = core.absolute_window(None, 0, n)
    forces, moments = core.marker_window(0, n)
    with h5py.File(export_netcdf(tmp_path, path, "--absolute", name="absolute.nc"), "r") as nc:
        assert same_bits(nc["position"][()], position)
        assert same_bits(nc["orientation"][()], orientation)
        assert same_bits(nc["euler_parameters"][()], parameters)
        assert texts(nc["parameter"]) == ["e0", "e1", "e2", "e3"]
        assert same_bits(nc["translation"][()], core.read_all()[0])
    with h5py.File(export_netcdf(tmp_path, path, "--forces", name="forces.nc"), "r") as nc:
        assert nc["force"].shape == (n, len(core.markers()), 3)
        assert same_bits(nc["force"][()], forces)
        assert same_bits(nc["moment"][()], moments)
        assert nc["marker"][()].tolist() == [m[0] for m in core.markers()] if core.markers() else True
    for index, block in enumerate(core.blocks()):
        with h5py.File(export_netcdf(tmp_path, path, "--block", str(index), name=f"block{index}.nc"), "r") as nc:
            values = core.block_values(index)
            assert same_bits(nc[f"block_{index}"][()], values.reshape(nc[f"block_{index}"].shape))
            assert texts(nc[f"block_{index}_component"]) == list(block[3])
            assert nc[f"block_{index}_member"][()].tolist() == [member[0] for member in block[4]]


@pytest.mark.parametrize("name,window", [
    ("times", ["--to", "0.1"]),                   # simulations 0, 2 and 5 (-0): not consecutive
    ("times", ["--from", "0.1", "--to", "0.2"]),  # 0, 1, 2
    ("little", ["--from", "0.05", "--to", "0.2"]),
    ("big", ["--from", "0.2"]),
])
def test_a_window_holds_the_simulations_within_it(tmp_path, kvd_files, name, window):
    path = kvd_files[name]
    result = opened(path)
    translation, rotation, modes = result._file().read_all()
    chosen = [int(s["index"]) for s in export_json(path, *window)["simulations"]]
    with h5py.File(export_netcdf(tmp_path, path, *window), "r") as nc:
        assert nc["simulation"][()].tolist() == chosen
        assert nc["step"][()].tolist() == [c + 1 for c in chosen]
        assert same_bits(nc["time"][()], result.times[chosen])
        assert same_bits(nc["translation"][()], translation[chosen])
        assert same_bits(nc["rotation"][()], rotation[chosen])
        for source, values in modes:
            assert same_bits(nc[f"modes_{result.bodies[source].id}"][()], values[chosen])


@pytest.mark.parametrize("name,selection", [
    ("duplicates", ["--body", "1"]),
    ("duplicates", ["--body", "2", "--kind", "flexible"]),
    ("flexible", ["--kind", "flexible"]),
    ("little", ["--kind", "rigid"]),
])
def test_bodies_are_chosen_as_for_csv(tmp_path, kvd_files, name, selection):
    path = kvd_files[name]
    result = opened(path)
    translation, _, modes = result._file().read_all()
    expected = export_json(path, *selection)["simulations"][0]["bodies"]
    with h5py.File(export_netcdf(tmp_path, path, *selection), "r") as nc:
        assert [(text(k), int(i)) for k, i in zip(nc["kind"][()], nc["id"][()])] == [
            (b["kind"], int(b["id"])) for b in expected]
        places = [k for k, b in enumerate(result.bodies)
                  if (b.kind, b.id) in {(e["kind"], int(e["id"])) for e in expected}]
        assert same_bits(nc["translation"][()], translation[:, places])
        flexible = {result.bodies[k].id for k in places if result.bodies[k].kind == "flexible"}
        assert sorted(k for k in nc if k.startswith("modes_")) == sorted(f"modes_{i}" for i in flexible)


def test_chunks_hold_one_body_and_deflate_is_asked_for(tmp_path, sample):
    plain = export_netcdf(tmp_path, sample, name="plain.nc")
    packed = export_netcdf(tmp_path, sample, "--deflate", "5", name="packed.nc")
    with h5py.File(plain, "r") as a, h5py.File(packed, "r") as b:
        n = a["simulation"].shape[0]
        for name in ("translation", "rotation"):
            assert a[name].chunks == (n, 1, 3)
            assert a[name].compression is None and not a[name].shuffle
            assert b[name].compression == "gzip" and b[name].compression_opts == 5 and b[name].shuffle
            assert same_bits(a[name][()], b[name][()])
        modal = [k for k in a if k.startswith("modes_")]
        assert modal and all(a[k].chunks == (n, a[k].shape[1]) for k in modal)
    assert os.path.getsize(packed) < os.path.getsize(plain)


def test_each_variable_is_chunked_as_the_layout_says(tmp_path, long_modes):
    out = export_netcdf(tmp_path, long_modes, "--absolute")
    layout = opened(long_modes)._file().layout(b"", None, True, False, "", "")
    chunks = {v["name"]: v["chunks"] for v in layout["variables"]}
    # One body (all its modes) a chunk, of as many simulations as the widest chunk (the modes' 1,200-byte rows)
    # allows within 1 MiB, evened into two chunks of 500 for every variable.
    assert chunks["translation"] == (500, 1, 3) and chunks["euler_parameters"] == (500, 1, 4)
    assert chunks["modes_7"] == (500, 300)
    with h5py.File(out, "r") as nc:
        for name, item in nc.items():
            if name in chunks and chunks[name]:
                assert item.chunks == chunks[name], name
            elif isinstance(item, h5py.Dataset) and item.ndim == 1:
                assert item.chunks is None or item.size == 0, name
        result = opened(long_modes)
        assert same_bits(nc["modes_7"][()], result.motion(7, "flexible").modes)
        for k, (kind, id) in enumerate(zip(texts(nc["kind"]), nc["id"][()])):
            motion = result.motion(int(id), kind)
            assert same_bits(nc["translation"][:, k], motion.translation)
            assert same_bits(nc["rotation"][:, k], motion.rotation)


def identical_bits(a, b):
    """Two xarray Datasets identical, their floats bit for bit."""
    xarray.testing.assert_identical(a, b)
    for name, variable in a.variables.items():
        if variable.dtype.kind == "f":
            assert same_bits(variable.values, b[name].values), name


def module_dataset(path, absolute=False, forces=False):
    """The dataset the library's layout describes, filled from the module's reads: what the xarray backend gives."""
    core = opened(path)._file()
    layout = core.layout(os.path.abspath(path).encode(), None, absolute, forces, "", "")
    n = dict(layout["dimensions"])["simulation"]
    translation, rotation, modes = core.read_all()
    reads = {"translation": translation, "rotation": rotation}
    if absolute:
        reads["position"], reads["orientation"], reads["parameters"] = core.absolute_window(None, 0, n)
    if forces:
        reads["force"], reads["moment"] = core.marker_window(0, n)
    by_source = dict(modes)
    coords, variables = {}, {}
    for variable in layout["variables"]:
        attrs = dict(variable["attributes"])
        if variable["coordinate"]:
            coords[variable["name"]] = (variable["dimensions"], numpy.asarray(variable["data"], dtype=object)
                                        if isinstance(variable["data"], list) else variable["data"], attrs)
        else:
            values = by_source[variable["subject"]] if variable["values"] == "modes" else reads[variable["values"]]
            variables[variable["name"]] = (variable["dimensions"], values, attrs)
    return xarray.Dataset(variables, coords=coords, attrs=dict(layout["attributes"]))


def kvd_engine():
    return "kvd" in xarray.backends.list_engines()


@pytest.mark.parametrize("name", NAMES)
def test_xarray_reads_the_file_as_the_kvd_file(tmp_path, kvd_files, name):
    path = kvd_files[name]
    options = {"forces": True} if name != "no markers" else {}
    out = export_netcdf(tmp_path, path, *(["--forces"] if options else []))
    with xarray.open_dataset(out) as written:
        written.load()
        modal = {k for k in written.data_vars if k.startswith("modes_")}
        forces = {"force", "moment"} if options else set()
        assert set(written.data_vars) == {"translation", "rotation"} | modal | forces
        assert {"time", "step", "kind", "id", "name"} <= set(written.coords)
        if kvd_engine():
            # The cut file's index ends early, which opening it says.
            with pytest.warns(UserWarning) if name == "truncated" else warnings.catch_warnings():
                direct = xarray.open_dataset(os.path.abspath(path), engine="kvd", **options)
            with direct:
                identical_bits(written, direct.load())
        else:
            identical_bits(written, module_dataset(path, forces=bool(options)))


def test_the_readmes_h5py_lines_read_one_body(tmp_path, sample, monkeypatch):
    import pathlib
    import re

    readme = (pathlib.Path(__file__).resolve().parents[2] / "README.md").read_text()
    block = next(b for b in re.findall(r"```python\n(.*?)```", readme, re.S) if 'h5py.File("run.nc"' in b)
    export_netcdf(tmp_path, sample, name="run.nc")
    monkeypatch.chdir(tmp_path)
    names = {}
    exec(compile(block, "README.md", "exec"), names)
    assert same_bits(names["translation"], opened(sample).motion(12, "flexible").translation)
