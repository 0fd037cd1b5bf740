"""orvane_kvd.diff: kvd diff's comparison of two results, its report as a mapping."""

import os


def _path(run):
    from . import Result, open

    if isinstance(run, Result):
        return run._path
    open(run).close()  # raises what open raises for a file that cannot be compared
    return os.fsencode(run)  # the report names a path as it was given, as kvd diff does


def _keywords():
    from . import _core

    return "\n".join(f"    {keyword}={default!r}: {text}" for keyword, default, text in _core.diff_options())


def diff(a, b, **options):
    from . import _core

    return _core.diff(_path(a), _path(b), options)
