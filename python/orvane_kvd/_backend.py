"""The xarray backend of Kvd result files: xr.open_dataset("run.Kvd", engine="kvd") opens a result lazily.

The dataset's dimensions, coordinates, variables and attributes are the library's (contents/DatasetLayout),
the same kvd export writes into a netCDF file, and they are decoded as xarray decodes a netCDF store, so both
read back alike. Opening reads the catalogue and the index alone; a variable's values are read when they are
asked for, and then only the bodies and the run of simulations the selection holds (from those bodies' own
bytes of each step), on the library's workers.
"""

import os
import threading

import numpy
import xarray
from xarray.backends import BackendArray, BackendEntrypoint
from xarray.core import indexing

from . import _core

def _timelike(unit):
    """Whether xarray's CF decoding reads values with this unit as times or durations, which lengths and the
    file's times are not."""
    from xarray.coding import times

    known = getattr(times, "TIME_UNITS", {"days", "hours", "minutes", "seconds", "milliseconds", "microseconds",
                                          "nanoseconds"})
    return unit in known or " since " in unit


def _unit(name, unit):
    if unit is None:
        return ""
    if not isinstance(unit, str) or not unit:
        raise TypeError(f"{name} is a non-empty str, not {unit!r}")
    if _timelike(unit):
        raise ValueError(f"{name}={unit!r} would make xarray read the values as datetimes or durations; give the "
                         "unit's symbol (such as 's' or 'ms')")
    return unit


class _Reads:
    """The reads of one result's variables, by the library's reads that fill them (contents/DatasetReads): asking
    for one reads its siblings (the variables of the same read and the same kind of window) over the same window,
    which are kept until they are asked for (one window a variable). Reads on the file run one at a time (its
    lock); each is parallel within. Pickles as the result does, by path."""

    def __init__(self, result, siblings, absolute, forces):
        self.result = result
        self.siblings = dict(siblings)  # data variable -> the data variables read with it, itself first
        self.absolute = absolute
        self.forces = forces
        self._lock = threading.Lock()
        self._spare = {}  # variable -> (window, values) read with a sibling and not yet asked for

    def __reduce__(self):
        return (_Reads, (self.result, self.siblings, self.absolute, self.forces))

    def take(self, name, window):
        with self._lock:
            kept = self._spare.get(name)
            if kept is not None and kept[0] == window:
                del self._spare[name]
                return kept[1]
        first, count, bodies = window
        names = self.siblings[name]
        read = self.result._file().dataset_window(list(names), bodies, first, count, self.absolute, self.forces)
        with self._lock:
            for other in names[1:]:
                self._spare[other] = (window, read[other])
        return read[name]


def _window(key, size):
    """(first, count, key within the window) of an outer key of one dimension of size."""
    if isinstance(key, slice):
        start, stop, step = key.indices(size)
        taken = range(start, stop, step)
        if not taken:
            return 0, 0, slice(0, 0)
        if step < 0:
            return taken[-1], taken[0] - taken[-1] + 1, slice(taken[0] - taken[-1], None, step)
        return start, taken[-1] - start + 1, slice(0, None, step)
    if isinstance(key, (int, numpy.integer)):
        key = int(key) % size
        return key, 1, 0
    key = numpy.asarray(key, dtype=numpy.int64) % size
    if key.size == 0:
        return 0, 0, key
    first = int(key.min())
    return first, int(key.max()) - first + 1, key - first


def _bodies(key, size):
    """(bodies to read or None for all, key within them) of an outer key of the body dimension."""
    if isinstance(key, slice):
        chosen = range(*key.indices(size))
        if len(chosen) == size and chosen.step == 1:
            return None, slice(None)
        return tuple(chosen), slice(None)
    if isinstance(key, (int, numpy.integer)):
        return (int(key) % size,), 0
    key = numpy.asarray(key, dtype=numpy.int64) % size
    unique = numpy.unique(key)
    return tuple(unique.tolist()), numpy.searchsorted(unique, key)


def _outer(values, key):
    """values indexed by an outer key: each dimension by its int, slice or array of ints alone."""
    for axis in reversed(range(len(key))):
        k = key[axis]
        if isinstance(k, slice):
            if k.indices(values.shape[axis]) != (0, values.shape[axis], 1):
                values = values[(slice(None),) * axis + (k,)]
        else:
            values = numpy.take(values, k, axis=axis)
    return values


class _KvdArray(BackendArray):
    """A data variable of a result, read when indexed: the simulations of the key (a window from the first to
    the last asked for) and, for a variable over bodies, only the bodies it asks for."""

    __slots__ = ("reads", "name", "shape", "dtype", "by_body")

    def __init__(self, reads, name, shape, by_body):
        self.reads = reads
        self.name = name
        self.shape = shape
        self.dtype = numpy.dtype(numpy.float32)
        self.by_body = by_body

    def __getitem__(self, key):
        # The whole array is the read's own, handed on without a view of it.
        if all(isinstance(k, slice) and k == slice(None) for k in key.tuple):
            return self._raw(key.tuple)
        return indexing.explicit_indexing_adapter(key, self.shape, indexing.IndexingSupport.OUTER, self._raw)

    def _raw(self, key):
        first, count, simulations = _window(key[0], self.shape[0])
        if self.by_body:
            bodies, within = _bodies(key[1], self.shape[1])
            values = self.reads.take(self.name, (first, count, bodies))
            return _outer(values, (simulations, within) + tuple(key[2:]))
        return _outer(self.reads.take(self.name, (first, count, None)), (simulations,) + tuple(key[1:]))


def _data(values):
    if isinstance(values, list):
        return numpy.array(values, dtype=object)
    return values


def dataset(result, *, drop_variables=None, absolute=False, forces=False, length_unit=None, time_unit=None,
            mask_and_scale=True, decode_times=True, concat_characters=True, decode_coords=True, use_cftime=None,
            decode_timedelta=None):
    """The lazy Dataset of an open Result, decoded as xarray decodes a netCDF store of the same variables."""
    from xarray import conventions

    length_unit = _unit("length_unit", length_unit)
    time_unit = _unit("time_unit", time_unit)
    core = result._file()
    layout = core.layout(result._path, None, bool(absolute), bool(forces), length_unit, time_unit)
    sizes = dict(layout["dimensions"])
    drop = {drop_variables} if isinstance(drop_variables, str) else set(drop_variables or ())
    described = [v for v in layout["variables"] if v["name"] not in drop]
    data = [v for v in described if not v["coordinate"]]

    def read_of(v):
        return v["read"], v["by_body"], v["subject"] if v["read"] == "block" else None

    siblings = {v["name"]: [v["name"]] + [w["name"] for w in data if w is not v and read_of(w) == read_of(v)]
                for v in data}
    reads = _Reads(result, siblings, bool(absolute), bool(forces))
    variables = {}
    coordinates = set()
    for v in described:
        name, dims, attrs = v["name"], v["dimensions"], dict(v["attributes"])
        if v["coordinate"]:
            variables[name] = xarray.Variable(dims, _data(v["data"]), attrs)
            coordinates.add(name)
        else:
            shape = tuple(sizes[d] for d in dims)
            array = _KvdArray(reads, name, shape, v["by_body"])
            # The layout's chunks, as a netCDF store states its own: Dask's chunks of chunks={}, and those
            # to_netcdf writes (dropped by xarray where a selection changed the shape).
            encoding = {"original_shape": shape}
            if v["chunks"]:
                encoding["preferred_chunks"] = dict(zip(dims, v["chunks"]))
                encoding["chunksizes"] = tuple(v["chunks"])
            variables[name] = xarray.Variable(dims, indexing.LazilyIndexedArray(array), attrs, encoding)
    variables, attributes, _ = conventions.decode_cf_variables(
        variables, dict(layout["attributes"]), concat_characters=concat_characters, mask_and_scale=mask_and_scale,
        decode_times=decode_times, decode_coords=decode_coords, use_cftime=use_cftime,
        decode_timedelta=decode_timedelta)
    out = xarray.Dataset(variables, attrs=attributes)
    return out.set_coords([name for name in coordinates if name in out.variables])


class KvdBackendEntrypoint(BackendEntrypoint):
    """Kvd result files for xarray: xr.open_dataset(path, engine="kvd") with absolute=True for the file's own
    poses, forces=True for the marker forces and moments, and length_unit= and time_unit= for the units the
    file does not name."""

    description = "Kvd result files, read lazily by the reader's own code (orvane_kvd)"
    open_dataset_parameters = ("filename_or_obj", "drop_variables", "absolute", "forces", "length_unit",
                               "time_unit", "mask_and_scale", "decode_times", "concat_characters", "decode_coords",
                               "use_cftime", "decode_timedelta")

    def open_dataset(self, filename_or_obj, *, drop_variables=None, absolute=False, forces=False, length_unit=None,
                     time_unit=None, mask_and_scale=True, decode_times=True, concat_characters=True,
                     decode_coords=True, use_cftime=None, decode_timedelta=None):
        from . import Result, open

        owned = not isinstance(filename_or_obj, Result)
        result = open(filename_or_obj) if owned else filename_or_obj
        try:
            ds = dataset(result, drop_variables=drop_variables, absolute=absolute, forces=forces,
                         length_unit=length_unit, time_unit=time_unit, mask_and_scale=mask_and_scale,
                         decode_times=decode_times, concat_characters=concat_characters,
                         decode_coords=decode_coords, use_cftime=use_cftime, decode_timedelta=decode_timedelta)
        except BaseException:
            if owned:
                result.close()
            raise
        if owned:
            ds.set_close(result.close)
        return ds

    def guess_can_open(self, filename_or_obj):
        from . import Result

        if isinstance(filename_or_obj, Result):
            return True
        try:
            path = os.fspath(filename_or_obj)
        except TypeError:
            return False
        path = os.fsencode(path)
        if os.path.splitext(path)[1].lower() == b".kvd":
            return True
        return os.path.isfile(path) and _core.probe(path)
