"""A result as a pandas.DataFrame, made from the arrays the reader fills."""

import numpy


def _leading(pandas, result, bodies, names):
    """The columns a row begins with, simulation, step, time, kind and id, for rows of each simulation's bodies
    in turn; built as whole arrays, one small one repeated."""
    n = len(result.times)
    width = len(bodies)
    kinds = numpy.array([b.kind == "flexible" for b in bodies], dtype=numpy.int8)
    values = [
        numpy.repeat(numpy.arange(n, dtype=numpy.int64), width),
        numpy.repeat(result.steps, width),
        numpy.repeat(result.times, width),
        pandas.Categorical.from_codes(numpy.tile(kinds, n), categories=["rigid", "flexible"]),
        numpy.tile(numpy.array([b.id for b in bodies], dtype=numpy.int32), n),
    ]
    return dict(zip(names, values))


def _poses(pandas, result):
    """kvd export's table of poses: a row per simulation and body, no mode columns."""
    core = result._file()
    names = core.export_columns()
    translation, rotation, _ = core.read_all([])
    # Each column is copied out of the read's arrays, which go as soon as their columns are made, so little
    # beyond the table's own columns is held at once.
    poses = {}
    for k, name in enumerate(names[5:8]):
        poses[name] = numpy.ascontiguousarray(translation[:, :, k]).reshape(-1)
    del translation
    for k, name in enumerate(names[8:11]):
        poses[name] = numpy.ascontiguousarray(rotation[:, :, k]).reshape(-1)
    del rotation
    columns = _leading(pandas, result, result.bodies, names[:5])
    columns.update(poses)
    return pandas.DataFrame(columns, copy=False)


def _modes(pandas, result):
    """kvd export --modes's modal table: a row per simulation and flexible body, a column per mode number,
    NaN where a body lacks the mode; the columns, and which of a body's modal values goes into which, are the
    export's own (export_columns, mode_cells)."""
    core = result._file()
    names, cells = core.export_columns(), core.mode_cells()
    flexible = [b for b in result.bodies if b.kind == "flexible"]
    n, width = len(result.times), len(flexible)
    modal = [numpy.full(n * width, numpy.nan, dtype=numpy.float32) for _ in names[11:]]
    # The values of one modes source at a time, read from its own bytes: the modal queries answer every body of
    # an id with the values of the first. Only its modes are read, and no neighbour's values are held
    # between the reads as a walk of motion() would hold them.
    sources = [result._modes_sources[b.index] for b in flexible]
    for source in dict.fromkeys(sources):
        values = core.host_window([], 0, n, False, [source])[2][0]
        for f, body in enumerate(flexible):
            if sources[f] == source:
                for column, place in cells[body.index]:
                    modal[column][f::width] = values[:, place]
        del values
    columns = _leading(pandas, result, flexible, names[:5])
    columns.update(zip(names[11:], modal))
    return pandas.DataFrame(columns, copy=False)


def to_pandas(result, modes=False):
    import pandas

    return _modes(pandas, result) if modes else _poses(pandas, result)
