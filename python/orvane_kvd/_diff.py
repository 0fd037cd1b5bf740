"""orvane_kvd.diff: kvd diff's comparison of two results, its JSON document as a dict."""

import json
import math
import os


def _path(run):
    from . import Result, open

    if isinstance(run, Result):
        return run._path
    open(run).close()  # raises what open raises for a file that cannot be compared
    return os.fsencode(run)  # the document names a path as it was given, as kvd diff does


def _tolerance(name, value):
    value = float(value)
    if math.isnan(value) or value < 0.0:
        raise ValueError(f"{name} is a number of at least 0, not {value}")
    return value


def diff(a, b, tolerance=1e-6, angle_tolerance=1e-4, modal_tolerance=1e-6, **options):
    from . import _core

    if options:
        raise TypeError(f"diff() got options kvd diff does not have: {', '.join(sorted(options))}")
    document = _core.diff(_path(a), _path(b), _tolerance("tolerance", tolerance),
                          _tolerance("angle_tolerance", angle_tolerance), _tolerance("modal_tolerance", modal_tolerance))
    return json.loads(document)
