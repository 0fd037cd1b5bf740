"""A result as an xarray.Dataset or a pandas.DataFrame, made from the arrays the reader fills."""

import numpy


def _labels(bodies):
    """'rigid 1', 'flexible 1', ...; a kind and id met again gets ' #2', ' #3' after it."""
    return [f"{body.kind} {body.id}" + (f" #{body.occurrence + 1}" if body.occurrence else "") for body in bodies]


def _read(result):
    bodies = result.bodies
    translation, rotation, modes = result._file().read_all()
    # The modes of each flexible id, from the body whose modes the modal queries answer for it.
    return bodies, translation, rotation, [(bodies[source], values) for source, values in modes]


def to_xarray(result):
    import xarray

    bodies, translation, rotation, modes = _read(result)
    coords = {
        "time": ("time", result.times),
        "simulation": ("time", numpy.arange(len(result.times))),
        "step": ("time", result.steps),
        "body": ("body", _labels(bodies)),
        "kind": ("body", [b.kind for b in bodies]),
        "id": ("body", numpy.array([b.id for b in bodies], dtype=numpy.int32)),
        "name": ("body", [b.name for b in bodies]),
        "axis": ("axis", ["x", "y", "z"]),
    }
    variables = {
        "translation": (("time", "body", "axis"), translation, {"description": "relative translation, in the file's length unit"}),
        "rotation": (("time", "body", "axis"), rotation, {"description": "z-x-z angles against the reference step, in radians"}),
    }
    for body, values in modes:
        dimension = f"mode_{body.id}"
        coords[dimension] = (dimension, numpy.array(body.modes, dtype=numpy.int64))
        variables[f"modes_{body.id}"] = (("time", dimension), values, {"description": f"modal coordinates of flexible body {body.id}"})
    attrs = {"file": result.path, "byte_order": result.byte_order}
    if result.reference_time is not None:
        attrs["reference_time"] = result.reference_time
    return xarray.Dataset(variables, coords=coords, attrs=attrs)


def to_pandas(result):
    import pandas

    bodies, translation, rotation, modes = _read(result)
    n = len(result.times)
    width = len(bodies)
    columns = {
        "simulation": numpy.repeat(numpy.arange(n), width),
        "step": numpy.repeat(result.steps, width),
        "time": numpy.repeat(result.times, width),
        "kind": pandas.Categorical(numpy.tile(numpy.array([b.kind for b in bodies], dtype=object), n), categories=["rigid", "flexible"]),
        "id": numpy.tile(numpy.array([b.id for b in bodies], dtype=numpy.int32), n),
    }
    # The columns and their names are kvd export's: the fixed ones, then one per mode number (and occurrence,
    # q<N>_2 for the second value of mode N in a body), filled on the rows of the flexible bodies that have it:
    # the export's own table says which of a body's modal values goes into which column.
    names, cells = result._file().export_columns(), result._file().mode_cells()
    for k, name in enumerate(names[5:8]):
        columns[name] = translation[:, :, k].reshape(-1)
    for k, name in enumerate(names[8:11]):
        columns[name] = rotation[:, :, k].reshape(-1)
    sources = {body.index: values for body, values in modes}
    table = numpy.full((len(names) - 11, n, width), numpy.nan, dtype=numpy.float32)
    for k, body in enumerate(bodies):
        for column, place in cells[k]:
            table[column, :, k] = sources[result._modes_sources[k]][:, place]
    for column, name in enumerate(names[11:]):
        columns[name] = table[column].reshape(-1)
    return pandas.DataFrame(columns)
