"""Kvd result files as NumPy arrays, read by the reader plug-in's own code.

    import orvane_kvd
    with orvane_kvd.open("sample.Kvd") as result:
        motion = result.motion(12)
        motion.time, motion.translation, motion.rotation, motion.modes
"""

import errno
import operator
import os
import warnings

from . import _core

__version__ = _core.__version__

__all__ = ["Block", "Body", "KvdError", "Motion", "Result", "check", "diff", "open"]


class KvdError(ValueError):
    """A file the reader does not accept: code, offset, expected and found say why, as kvd check does; or
    a file that changed while it was read (code CHANGED_WHILE_READ)."""

    def __init__(self, path, code, offset, expected, found, message):
        super().__init__(f"{os.fsdecode(path)}: {message} (at offset {offset}: expected {expected}, found {found})")
        self.path = path
        self.code = code
        self.offset = offset
        self.expected = expected
        self.found = found
        self.reason = message


class Body:
    """A rigid part or flexible body the host receives records for. index is its place in Result.bodies, and
    occurrence counts the bodies of its kind and id before it (0 for the first), so Result.motion(body) can
    ask for any of them."""

    __slots__ = ("kind", "id", "name", "block", "modes", "occurrence", "index")

    def __init__(self, kind, id, name, block, modes, occurrence=0, index=None):
        self.kind = kind
        self.id = id
        self.name = name
        self.block = block
        self.modes = list(modes) if kind == "flexible" else None
        self.occurrence = occurrence
        self.index = index

    def __repr__(self):
        more = f", occurrence={self.occurrence}" if self.occurrence else ""
        return f"Body(kind={self.kind!r}, id={self.id}, name={self.name!r}, block={self.block}{more})"

    def __eq__(self, other):
        return isinstance(other, Body) and all(getattr(self, k) == getattr(other, k) for k in self.__slots__)

    def __hash__(self):
        return hash((self.kind, self.id, self.block, self.name, self.occurrence))


class Motion:
    """One body's values at every simulation, all float32: time (n,), translation and rotation (n, 3), z-x-z
    angles in radians, and modes (n, m) for a flexible body (None for a rigid part), whose columns are the
    mode numbers mode_numbers.

    The host's motion (absolute False): the translation and rotation against the reference step, and the
    modal values the modal queries answer for the body's id. The file's own poses (absolute True): the
    position as translation, the z-x-z angles of the orientation from the world frame as rotation, the Euler
    parameters e0..e3 as decoded in parameters (n, 4), and the body's own modal values."""

    __slots__ = ("body", "time", "translation", "rotation", "modes", "mode_numbers", "parameters", "absolute")

    def __init__(self, body, time, translation, rotation, modes, mode_numbers=None, parameters=None, absolute=False):
        self.body = body
        self.time = time
        self.translation = translation
        self.rotation = rotation
        self.modes = modes
        self.mode_numbers = (list(mode_numbers) if mode_numbers is not None else body.modes) if modes is not None else None
        self.parameters = parameters
        self.absolute = absolute

    @property
    def position(self):
        """The file's positions (absolute only; the same array as translation)."""
        return self.translation if self.absolute else None

    def __repr__(self):
        what = "absolute poses" if self.absolute else "host motion"
        return f"Motion({self.body!r}, {len(self.time)} simulations, {what})"


class Block:
    """A catalogue block's values at every simulation, at the step each simulation shows (a row of NaN for a
    simulation whose time no step has): values, float32 (n, members, components), every component of every
    member; block["fx"] is one component's values (n, members), the first component of that name. The
    components the frame reader decodes are its values (the pose, modal coordinates, marker forces and
    moments); every other one, and every component of a block it passes over, is the float the file stores."""

    __slots__ = ("index", "kind", "type_code", "name", "components", "members", "time", "values")

    def __init__(self, index, kind, type_code, name, components, members, time, values):
        self.index = index
        self.kind = kind
        self.type_code = type_code
        self.name = name
        self.components = list(components)
        self.members = list(members)  # (id, name) of each member
        self.time = time
        self.values = values

    def __getitem__(self, component):
        try:
            return self.values[:, :, self.components.index(component)]
        except ValueError:
            raise KeyError(f"block {self.index} {self.name!r} has no component {component!r}") from None

    def __repr__(self):
        return (f"Block({self.index}, {self.kind}, {self.name!r}: {len(self.members)} members x "
                f"{len(self.components)} components, {len(self.time)} simulations)")


def _os_error(path, core):
    """The OSError of a path the reader does not open: by errno where the system gave one (so
    FileNotFoundError, PermissionError, ...), IsADirectoryError for a folder, OSError for other kinds."""
    if core.kind == "unopened" and core.error:
        return OSError(core.error, os.strerror(core.error), os.fsdecode(path))
    if core.kind == "directory":
        return IsADirectoryError(errno.EISDIR, core.unopened_text, os.fsdecode(path))
    return OSError(None, core.unopened_text, os.fsdecode(path))


class Result:
    """An open result file. Use orvane_kvd.open(path); close() or a with block releases it."""

    def __init__(self, path):
        path = os.path.abspath(os.fsencode(path))
        core = _core.File(path)
        if not core.opened:
            raise _os_error(path, core)
        if not core.valid:
            raise KvdError(path, **core.refusal())
        self._core = core
        self._path = path
        ended = core.index_ended_early()
        if ended is not None:
            warnings.warn(
                f"{os.fsdecode(path)}: {ended['text']}",
                UserWarning,
                stacklevel=3,
            )
        self._times = core.times()
        self._times.flags.writeable = False
        listed = core.bodies()
        self._bodies = tuple(Body(*b[:6], index=k) for k, b in enumerate(listed))
        self._modes_sources = tuple(b[6] for b in listed)  # per body, the body whose modes the host gets

    # --- life time

    def close(self):
        self._core = None

    @property
    def closed(self):
        return self._core is None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __reduce__(self):
        return (open, (self._path,))

    def __repr__(self):
        state = "closed" if self.closed else f"{len(self._times)} simulations, {len(self._bodies)} bodies"
        return f"<orvane_kvd.Result {os.fsdecode(self._path)!r}: {state}>"

    def _file(self):
        if self._core is None:
            raise ValueError("I/O operation on a closed result")
        return self._core

    # --- what the file holds

    @property
    def path(self):
        """The absolute path, as a str (bytes that are not text decoded as os.fsdecode does)."""
        return os.fsdecode(self._path)

    @property
    def times(self):
        """float32 (n,): each simulation's time, in the order the host sees them."""
        return self._times

    @property
    def steps(self):
        """int64 (n,): the index entry each simulation shows (entry 0 is the reference step)."""
        return self._file().steps()

    @property
    def reference_time(self):
        return self._file().reference_time

    @property
    def byte_order(self):
        """'little' or 'big'."""
        return self._file().byte_order

    @property
    def bodies(self):
        """The rigid parts, then the flexible bodies, as the host receives them: a tuple made at the open."""
        return self._bodies

    @property
    def markers(self):
        """(id, name) of each member of the marker-force block the reader reads."""
        return self._file().markers()

    def body(self, id, kind=None, occurrence=0):
        """The body with this id (found in constant time): kind ('rigid' or 'flexible') is needed only when a
        rigid part and a flexible body share the id; occurrence picks a later body of the kind and id (0 the
        first, the one the host's modal queries answer for a flexible id)."""
        return self._bodies[self._body_index(id, kind, occurrence)]

    def _body_index(self, id, kind, occurrence=0):
        if isinstance(id, Body):
            if kind is not None or occurrence:
                raise TypeError("a Body names its kind and occurrence itself")
            if id.index is None or id.index >= len(self._bodies) or self._bodies[id.index] != id:
                raise KeyError(f"{self.path} has no {id!r}")
            return id.index
        if kind not in (None, "rigid", "flexible"):
            raise ValueError(f"kind is 'rigid', 'flexible' or None, not {kind!r}")
        id = operator.index(id)
        core = self._file()
        if kind is None:
            rigid, flexible = core.count_bodies(False, id), core.count_bodies(True, id)
            if rigid and flexible:
                raise ValueError(f"a rigid part and a flexible body have id {id}: say kind='rigid' or kind='flexible'")
            kind = "flexible" if flexible else "rigid"
            if not rigid and not flexible:
                kind = None
        index = None if kind is None else core.find_body(kind == "flexible", id, operator.index(occurrence))
        if index is None:
            what = f"{kind} body" if kind else "rigid part or flexible body"
            more = f" (occurrence {occurrence})" if occurrence else ""
            raise KeyError(f"{self.path} has no {what} with id {id}{more}")
        return index

    def motion(self, id, kind=None, occurrence=0, absolute=False):
        """The values of one body at every simulation: the body with this id (kind and occurrence as body()
        takes them), or a Body of this result's bodies. Without absolute, the host's motion as kvd export
        --body shows it; with absolute=True, the file's own poses at the step each simulation shows, as kvd
        frame shows them and kvd export --absolute writes them."""
        index = self._body_index(id, kind, occurrence)
        translation, rotation, parameters, modes, numbers = self._file().motion(index, bool(absolute))
        return Motion(self._bodies[index], self._times, translation, rotation, modes, numbers, parameters,
                      bool(absolute))

    def block(self, name):
        """Every component of a catalogue block at every simulation, as a Block: by its name (which must be one
        block's alone) or by its index in the catalogue, as kvd info lists the blocks."""
        core = self._file()
        blocks = core.blocks()
        if isinstance(name, str):
            found = [k for k, b in enumerate(blocks) if b[2] == name]
            if len(found) != 1:
                which = f"blocks {found} are" if found else "no block is"
                raise KeyError(f"{self.path}: {which} named {name!r}; ask for a block by its index")
            index = found[0]
        else:
            index = operator.index(name)
            if not 0 <= index < len(blocks):
                raise IndexError(f"{self.path} has no block {index}; its catalogue has {len(blocks)}")
        return Block(index, *blocks[index], self._times, core.block_values(index))

    def forces(self):
        """float32 (n, markers, 3): the marker forces of every simulation; (n, 0, 3) without a marker block."""
        return self._file().read_markers(False)

    def moments(self):
        """float32 (n, markers, 3): the marker moments of every simulation."""
        return self._file().read_markers(True)

    def frame(self, step=None, time=None, nearest=False):
        """The decoded values of one index entry, as kvd frame --json shows them: by step (the entry, 0 the
        reference step) or by time as kvd frame --time finds it (time rounded to float32; the lowest entry
        with exactly that time, the reference step included, or with nearest=True the closest entry)."""
        if (step is None) == (time is None):
            raise TypeError("frame() takes step or time")
        core = self._file()
        if time is not None:
            import numpy

            try:
                step = core.step_at_time(float(numpy.float32(time)), repr(time), nearest)
            except KeyError as error:
                raise KeyError(f"{self.path} {error.args[0]}") from None
        if step < 0:
            raise IndexError(f"no index entry {step}")
        frame = core.frame(step)
        if frame is None:
            raise IndexError(f"{self.path} has no index entry {step}; its index has {core.entries} entries")
        frame["file"] = self.path
        # Each member's run of values is a float32 array, as the reader holds them.
        import numpy

        for block in frame["blocks"]:
            for member in block["members"]:
                member["modalValues"] = numpy.array(member["modalValues"], dtype=numpy.float32)
        for block in frame["passedOver"]:
            for member in block["members"]:
                member["values"] = numpy.array(member["values"], dtype=numpy.float32)
        return frame

    def info(self):
        """The file's description as kvd info --json gives it: size, probe verdict, header, catalogue blocks
        and every index entry, under the same keys."""
        info = self._file().info()
        info["file"] = self.path
        return info

    def to_xarray(self, chunks=None, absolute=False, forces=False, length_unit=None, time_unit=None):
        """The result as an xarray.Dataset, equal to xr.open_dataset(path, engine="kvd", ...).load(): translation
        (simulation, body, axis) and rotation (simulation, body, angle), z-x-z angles in radians, over the
        simulations 0 .. n-1 with their time and step; per flexible id its modes over a mode dimension of its
        own; with absolute=True the file's own poses, with forces=True the marker forces and moments. The units
        of lengths and times are claimed only when given. With chunks (as xr.open_dataset takes them) the
        variables are Dask arrays, each chunk read from its own bodies and simulations."""
        from . import _backend

        if chunks is None:
            options = dict(absolute=absolute, forces=forces, length_unit=length_unit, time_unit=time_unit)
            return _backend.dataset(self, **options).load()
        import xarray

        self._file()
        return xarray.open_dataset(self.path, engine=_backend.KvdBackendEntrypoint, chunks=chunks,
                                   absolute=absolute, forces=forces, length_unit=length_unit, time_unit=time_unit)

    def to_pandas(self, modes=False):
        """A long pandas.DataFrame with the columns of kvd export's CSV: one row per simulation and body with its
        pose (the table of poses, without mode columns), or with modes=True the modal table, one row per
        simulation and flexible body with a column per mode number (NaN where the body lacks it), as kvd export
        --modes writes it. A simulation the host receives nothing for has rows of NaN, where the export has
        none."""
        from ._tables import to_pandas

        return to_pandas(self, modes)


def open(path):
    """Opens a Kvd result file. A missing path raises FileNotFoundError, a directory IsADirectoryError,
    another special file OSError; a file the reader does not accept raises KvdError."""
    return Result(path)


def diff(a, b, **options):
    """Compares two results (paths or Results) as kvd diff does and returns its report as a dict: the keys of
    kvd diff --json, with "within" the verdict. The keywords are kvd diff's options, "_" for "-" (below);
    another raises TypeError, a value kvd diff refuses ValueError."""
    from ._diff import diff as run

    return run(a, b, **options)


def check(path, max_per_code=20, unit_tolerance=1e-3, threads=None):
    """Validates a file as kvd check does and returns its report as a dict with the keys of kvd check --json:
    each finding's code, offset, expected and found, the summary, and exitStatus (0 clean, 1 defects found, 3
    not readable). A path that cannot be opened, or holds no Kvd file, gives the report that says so. The
    keywords are kvd check's options: at most max_per_code findings of each code are listed (0 lists all, all
    are counted), unit_tolerance is how far the length of Euler parameters may be from 1, threads how many
    threads check pieces of the steps (None: the processors this process may run on)."""
    max_per_code = operator.index(max_per_code)
    if max_per_code < 0:
        raise ValueError(f"max_per_code: {max_per_code} is below 0")
    unit_tolerance = float(unit_tolerance)
    if not unit_tolerance > 0 or unit_tolerance == float("inf"):
        raise ValueError(f"unit_tolerance: {unit_tolerance!r} is no number above 0")
    if threads is None:
        threads = 0
    else:
        threads = operator.index(threads)
        if not 1 <= threads <= 1024:
            raise ValueError(f"threads: {threads} is not in 1 .. 1024")
    return _core.check(os.fsencode(path), max_per_code, unit_tolerance, threads)


def _describe_diff():
    from ._diff import _keywords

    diff.__doc__ += "\n\n" + _keywords()


_describe_diff()
