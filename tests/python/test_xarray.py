"""The xarray backend: a lazy dataset in the library's layout, read a window at a time, equal to to_xarray, to
a netCDF file of it and, over many runs, to the serial concatenation."""

import math
import os
import tracemalloc

import numpy
import pytest
import xarray

import orvane_kvd
from conftest import FILES
from kvdfiles import FLEXIBLE, RIGID, BlockDesc, kvd, modal, model, same_bits
from orvane_kvd._backend import KvdBackendEntrypoint

NAMES = [name for name in FILES if name != "truncated"]
VARIABLES = ["translation", "rotation", "position", "orientation", "euler_parameters", "force", "moment"]


def wide(steps=12, rigid=200, endian="little", times=None):
    """Many rigid parts, so a step's bytes are far wider than the reads that join ranges (4 KiB), and two
    flexible bodies of one id, the second answered with the modes of the first."""
    return model([
        BlockDesc(RIGID, "Rigid Parts", [(f"Part {k}", k + 1) for k in range(rigid)]),
        BlockDesc(FLEXIBLE, "Beam", [("Beam", 7)], modal(1, 2, 3)),
        BlockDesc(FLEXIBLE, "Beam again", [("Beam again", 7)], modal(4)),
        BlockDesc(FLEXIBLE, "Plate", [("Plate", 8)], modal(2, 5)),
    ], steps=steps, endian=endian, times=times)


@pytest.fixture(scope="module")
def wide_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("wide") / "wide.Kvd"
    wide().write(str(path))
    return path


def opened(path, **options):
    return xarray.open_dataset(path, engine="kvd", **options)


def every(path):
    return dict(absolute=True, forces=True)


def counted(result, work):
    """(read calls, bytes) the file's stream spent on work."""
    core = result._file()
    calls, bytes_read = core.read_calls, core.bytes_read
    work()
    return core.read_calls - calls, core.bytes_read - bytes_read


def test_the_dataset_is_read_only_when_asked_and_then_only_the_bodies_and_simulations_asked_for(wide_file):
    result = orvane_kvd.open(wide_file)
    ds = None

    def lazily():
        nonlocal ds
        ds = xarray.open_dataset(result, engine=KvdBackendEntrypoint, absolute=True, forces=True)
        ds.translation.sel(body="rigid 5").isel(simulation=slice(2, 4))  # selections read nothing either

    assert counted(result, lazily) == (0, 0)
    entries = len(result.times) + 1  # the simulations' steps and the reference step
    member = 7 * 4  # a rigid part's bytes of a step: x, y, z, e0..e3
    frame = (200 * 7 + 7 + 3 + 7 + 1 + 7 + 2) * 4
    # One body: its bytes of each step and of the reference step; the change check adds a few words.
    calls, read = counted(result, lambda: ds.translation.sel(body="rigid 5").load())
    assert entries * member <= read <= entries * member + 64 and entries <= calls <= entries + 8
    # A run of simulations of one body: those steps' bytes and the reference step's.
    calls, read = counted(result, lambda: ds.rotation.isel(simulation=slice(3, 6), body=4).load())
    assert 4 * member <= read <= 4 * member + 64 and calls <= 4 + 8
    # The file's own poses need no reference step.
    calls, read = counted(result, lambda: ds.euler_parameters.isel(simulation=[1, 2], body=[9]).load())
    assert 2 * member <= read <= 2 * member + 64
    # Every body: whole steps, a call for many of them.
    calls, read = counted(result, lambda: ds.translation.load())
    assert read >= entries * 200 * member and calls <= 3 * entries
    assert read <= 2 * entries * frame
    expected = result.motion(result.body(5))
    assert same_bits(ds.translation.sel(body="rigid 5").values, expected.translation)
    assert same_bits(ds.rotation.sel(body="rigid 5").values, expected.rotation)


def test_to_xarray_is_open_dataset_loaded_bit_for_bit(kvd_files, wide_file):
    for path in [*(kvd_files[name] for name in NAMES), wide_file]:
        for options in ({}, every(path), {"length_unit": "mm", "time_unit": "ms"}):
            with orvane_kvd.open(path) as result:
                eager = result.to_xarray(**options)
                lazy = opened(path, **options).load()
                xarray.testing.assert_identical(eager, lazy)
                for name, variable in eager.variables.items():
                    assert variable.dtype == lazy[name].dtype and variable.attrs.keys() == lazy[name].attrs.keys()
                    if variable.dtype == numpy.float32:
                        assert same_bits(variable.values, lazy[name].values), (path, name)
                for key, value in eager.attrs.items():
                    assert type(value) is type(lazy.attrs[key])


def test_the_layout_names_and_attributes(kvd_files):
    path = kvd_files["duplicates"]
    with orvane_kvd.open(path) as result:
        ds = result.to_xarray(absolute=True, forces=True, length_unit="m", time_unit="s")
        assert ds.translation.dims == ("simulation", "body", "axis")
        assert ds.rotation.dims == ("simulation", "body", "angle")
        assert ds.angle.values.tolist() == ["rz1", "rx", "rz2"] and ds.axis.values.tolist() == ["x", "y", "z"]
        assert ds.body.values.tolist() == ["rigid 1", "rigid 1 #2", "rigid 2", "flexible 1", "flexible 1 #2",
                                           "flexible 2"]
        assert ds.simulation.dtype == numpy.int64 and ds.simulation.values.tolist() == list(range(len(result.times)))
        assert same_bits(ds.time.values, result.times) and ds.time.dims == ("simulation",)
        assert ds.step.values.tolist() == result.steps.tolist()
        assert ds.id.dtype == numpy.int32 and ds.kind.values.tolist()[:3] == ["rigid"] * 3
        # One modal variable per flexible id, from the body the modal queries answer for it.
        assert sorted(v for v in ds.data_vars if v.startswith("modes_")) == ["modes_1", "modes_2"]
        assert ds.mode_1.values.tolist() == [1, 2] and ds.modes_1.dims == ("simulation", "mode_1")
        for name in [*ds.variables]:
            assert ds[name].attrs.get("long_name"), name
        assert ds.rotation.units == ds.orientation.units == "rad"
        assert ds.translation.units == ds.position.units == "m" and ds.time.units == "s"
        assert ds.attrs["Conventions"].startswith("CF-") and ds.attrs["kvd_file"] == result.path
        assert ds.attrs["byte_order"] == "little" and ds.attrs["kvd_version"] == orvane_kvd.__version__
        assert type(ds.attrs["reference_time"]) is numpy.float32
        # No unit is claimed unless it is given.
        plain = result.to_xarray()
        assert "units" not in plain.translation.attrs and "units" not in plain.time.attrs
        assert {"position", "force", "parameter", "marker"}.isdisjoint(plain.variables)
    for unit in ["seconds", "days", "s since 2000-01-01"]:
        with pytest.raises(ValueError, match="durations"):
            opened(path, time_unit=unit)
        with pytest.raises(ValueError, match="durations"):
            opened(path, length_unit=unit)


def test_dropped_variables_are_neither_in_the_dataset_nor_kept_from_a_siblings_read(wide_file):
    whole = opened(wide_file).load()
    ds = opened(wide_file, drop_variables=["rotation", "modes_8"])
    assert "rotation" not in ds and "modes_8" not in ds and "mode_8" in ds.coords
    # The backend array under xarray's lazy wrappers, and the reads it shares with its siblings.
    array = ds.translation.variable._data
    while not hasattr(array, "reads"):
        array = array.array
    xarray.testing.assert_identical(ds.load(), whole.drop_vars(["rotation", "modes_8"]))
    assert not array.reads._spare


# Keys as xarray hands them to a backend and as users write them, each compared with NumPy's indexing of the
# whole array.
SELECTIONS = [
    {"simulation": 3},
    {"simulation": -1, "body": 2},
    {"simulation": slice(2, 9, 3)},
    {"simulation": slice(None, None, -2)},
    {"simulation": slice(5, 5)},
    {"simulation": [7, 1, 1, 4], "body": [3, 0, 3]},
    {"body": slice(1, None, 2)},
    {"body": [-1]},
    {"simulation": numpy.array([], dtype=int)},
]


@pytest.mark.parametrize("selection", SELECTIONS, ids=repr)
def test_a_selection_reads_what_numpy_indexes(wide_file, selection):
    ds = opened(wide_file, absolute=True, forces=True)
    whole = {name: ds[name].values for name in [*VARIABLES, "modes_7", "modes_8"]}
    for name, values in whole.items():
        key = {d: k for d, k in selection.items() if d in ds[name].dims}
        picked = ds[name].isel(key).values
        expected = ds[name].copy(data=values).isel(key).values
        assert same_bits(picked, expected), (name, selection)


def test_chunks_are_dask_arrays_read_a_window_at_a_time(wide_file):
    import dask

    with orvane_kvd.open(wide_file) as result:
        eager = result.to_xarray(absolute=True)
        # Dask's windows of fewer simulations than the layout's chunks hold are read alike; xarray says so.
        with pytest.warns(UserWarning, match="separate the stored chunks"):
            chunked = result.to_xarray(chunks={"body": 50, "simulation": 4}, absolute=True)
    assert isinstance(chunked.translation.data, dask.array.Array)
    assert chunked.translation.data.chunks[:2] == ((4, 4, 3), (50, 50, 50, 50, 3))
    xarray.testing.assert_identical(chunked.compute(), eager)
    # chunks={} takes the layout's chunks: one body of every simulation here.
    whole = opened(wide_file, chunks={})
    assert whole.rotation.data.chunks == ((whole.sizes["simulation"],), (1,) * whole.sizes["body"], (3,))
    xarray.testing.assert_identical(whole.compute(), opened(wide_file).load())


def test_the_layouts_chunks_are_the_encoding_the_dask_chunks_and_what_to_netcdf_writes(long_modes, tmp_path):
    import h5py

    layout = orvane_kvd.open(long_modes)._file().layout(b"", None, True, True, "", "")
    chunks = {v["name"]: v["chunks"] for v in layout["variables"] if not v["coordinate"]}
    assert chunks["modes_7"] == (500, 300) and chunks["translation"] == (500, 1, 3) and chunks["force"] == ()
    ds = opened(long_modes, absolute=True, forces=True)
    for name, shape in chunks.items():
        assert ds[name].encoding.get("chunksizes") == (shape or None), name
        assert ds[name].encoding.get("preferred_chunks") == (dict(zip(ds[name].dims, shape)) if shape else None)
    # Each Dask chunk is one body's read of the layout's simulations.
    lazy = opened(long_modes, chunks={}, absolute=True, forces=True)
    assert lazy.translation.data.chunks == ((500, 499), (1, 1, 1), (3,))
    assert lazy.euler_parameters.data.chunks == ((500, 499), (1, 1, 1), (4,))
    assert lazy.modes_7.data.chunks == ((500, 499), (300,))
    xarray.testing.assert_identical(lazy.compute(), ds.load())
    for engine in ["h5netcdf", "netcdf4"]:
        pytest.importorskip(engine if engine != "netcdf4" else "netCDF4")
        out = tmp_path / f"{engine}.nc"
        ds.to_netcdf(out, engine=engine)
        with h5py.File(out, "r") as written:
            for name, shape in chunks.items():
                if shape:
                    assert written[name].chunks == shape, (engine, name)
        # A selection of another shape is written in chunks of the writer's own choice, not the layout's.
        part = tmp_path / f"{engine}-part.nc"
        ds.isel(simulation=slice(0, 10)).to_netcdf(part, engine=engine)
        xarray.testing.assert_identical(xarray.open_dataset(part, engine=engine).load(),
                                        ds.isel(simulation=slice(0, 10)).load())


@pytest.mark.parametrize("engine", ["h5netcdf", "netcdf4"])
def test_a_netcdf_file_of_the_dataset_reads_back_equal(kvd_files, tmp_path, engine):
    pytest.importorskip(engine if engine != "netcdf4" else "netCDF4")
    for name in ["duplicates", "times", "names", "big"]:
        ds = opened(kvd_files[name], absolute=True, forces=True, length_unit="m", time_unit="s")
        out = tmp_path / f"{name}.nc"
        ds.to_netcdf(out, engine=engine)
        back = xarray.open_dataset(out, engine=engine)
        xarray.testing.assert_identical(back.load(), ds.load())
        assert back.time.dtype == numpy.float32 and back.time.units == "s"
        for key, value in ds.attrs.items():
            assert type(back.attrs[key]) is type(value) and back.attrs[key] == value
        for variable in ds.variables:
            assert back[variable].attrs == ds[variable].attrs


def test_kvd_export_to_netcdf_is_the_dataset(kvd_files, tmp_path):
    if "netcdf" not in kvd("export", "--help").stdout.decode().lower():
        pytest.skip("this kvd writes no netCDF")
    for name in ["duplicates", "times", "big", "names"]:
        for flag, options in ((None, {}), ("--absolute", {"absolute": True}), ("--forces", {"forces": True})):
            out = tmp_path / f"{name}-{flag}.nc"
            kvd("export", kvd_files[name], *([flag] if flag else []), "-o", out)
            written = xarray.open_dataset(out).load()
            mine = opened(kvd_files[name], **options).load()
            xarray.testing.assert_identical(written, mine)
            for key, value in mine.attrs.items():
                assert type(written.attrs[key]) is type(value)


def run(tmp_path, name, steps, times=None, endian="little"):
    path = tmp_path / f"{name}.Kvd"
    wide(steps=steps, rigid=3, endian=endian, times=times).write(str(path))
    return path


def test_runs_of_any_length_and_time_line_up_by_simulation(tmp_path):
    paths = [
        run(tmp_path, "short", 5),
        run(tmp_path, "repeated", 8, times=[0.0, 0.1, 0.2, 0.1, math.nan, 0.5, -0.0, 0.7], endian="big"),
        run(tmp_path, "fine", 12, times=[0.01 * k for k in range(12)]),
    ]
    # open_mfdataset's own compat: a coordinate the runs agree on where they have values (step) stays one.
    serial = xarray.concat([opened(p) for p in paths], dim="run", compat="no_conflicts")
    combined = xarray.open_mfdataset(paths, engine="kvd", combine="nested", concat_dim="run")
    xarray.testing.assert_identical(combined.load(), serial.load())
    assert serial.sizes["simulation"] == 11 and serial.sizes["run"] == 3
    for k, path in enumerate(paths):
        with orvane_kvd.open(path) as result:
            n = len(result.times)
            assert same_bits(serial.time.values[k, :n], result.times)
            assert numpy.isnan(serial.time.values[k, n:]).all()
            assert numpy.isnan(serial.translation.values[k, n:]).all()
            assert same_bits(serial.translation.values[k, :n], result.to_xarray().translation.values)


# Debian's tornado warns of a call distributed makes.
@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_a_study_opens_on_a_local_cluster_as_in_one_process(tmp_path):
    from dask.distributed import Client, LocalCluster

    paths = []
    for k in range(8):
        path = tmp_path / f"run-{k}.Kvd"
        kvd("sample", path, "--steps", 10 + 5 * k, *(["--big-endian"] if k % 2 else []))
        paths.append(path)
    serial = xarray.concat([opened(p, forces=True) for p in paths], dim="run", compat="no_conflicts").load()
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        study = xarray.open_mfdataset(paths, engine="kvd", combine="nested", concat_dim="run", parallel=True,
                                      forces=True, chunks={"simulation": 16})
        assert study.translation.chunks is not None
        on_cluster = study.compute()
    xarray.testing.assert_identical(on_cluster, serial)


def test_the_backend_knows_kvd_files_by_name_or_header(kvd_files, tmp_path):
    entry = KvdBackendEntrypoint()
    renamed = tmp_path / "result.bin"
    renamed.write_bytes(kvd_files["big"].read_bytes())
    text = tmp_path / "notes.txt"
    text.write_text("not a result\n" * 4)
    assert entry.guess_can_open(str(kvd_files["little"])) and entry.guess_can_open(tmp_path / "missing.kvd")
    assert entry.guess_can_open(renamed) and not entry.guess_can_open(text)
    assert not entry.guess_can_open(tmp_path) and not entry.guess_can_open(object())
    # Without an engine, xarray asks the backends that are installed.
    xarray.testing.assert_identical(xarray.open_dataset(renamed).load(), opened(kvd_files["big"]).load()
                                    .assign_attrs(kvd_file=os.fspath(renamed)))


def test_the_tables_hold_little_more_than_themselves(tmp_path):
    """Many rigid parts and few flexible bodies: the table of poses has no mode columns, and the modal table
    only the flexible bodies' rows. The modal table is small here, so pandas' own few KiB are allowed beside."""
    path = tmp_path / "many-rigid.Kvd"
    wide(steps=60, rigid=400).write(str(path))
    with orvane_kvd.open(path) as result:
        for modes, allowed in ((False, 0), (True, 64 << 10)):
            tracemalloc.start()
            table = result.to_pandas(modes=modes)
            _, peak = tracemalloc.get_traced_memory()
            tracemalloc.stop()
            assert peak <= 1.5 * table.memory_usage(deep=True).sum() + allowed, (modes, peak)
            assert len(table) == 59 * (3 if modes else 403)
            del table
