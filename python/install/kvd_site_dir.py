"""Where the package goes under an install prefix: the folder of this interpreter's own path that lies
under the prefix, so that `import orvane_kvd` works there with no PYTHONPATH.

    python3 -E kvd_site_dir.py PREFIX [STAGE]

prints two lines: the folder relative to PREFIX, and "found" when this interpreter (or the virtual
environment at PREFIX) looks there by itself, "fallback" when it does not (lib/python3/dist-packages,
which then needs PYTHONPATH). STAGE is the DESTDIR of a staged install, where a virtual environment at
PREFIX would be found. Run with -E, so that a PYTHONPATH of the caller's counts for nothing.
"""

import os
import site
import sys
import sysconfig

FALLBACK = os.path.join("lib", "python3", "dist-packages")


def _is_venv(prefix, stage):
    return any(os.path.isfile(os.path.join(root + prefix if root else prefix, "pyvenv.cfg")) for root in (stage, ""))


def _candidates(prefix, stage):
    """This interpreter's site folders for PREFIX, best first."""
    if _is_venv(prefix, stage):
        # A virtual environment's site-packages, as its interpreter (this one's, a venv of it) names it.
        scheme = "venv" if "venv" in sysconfig.get_scheme_names() else "posix_prefix"
        yield sysconfig.get_path("purelib", scheme, vars={"base": prefix, "platbase": prefix})
    if site.ENABLE_USER_SITE is not False:
        yield site.getusersitepackages()
    yield from site.getsitepackages()
    yield sysconfig.get_path("purelib")


def site_dir(prefix, stage=""):
    """(folder relative to prefix, whether the interpreter looks there by itself)"""
    prefix = os.path.normpath(os.path.abspath(prefix))
    for candidate in _candidates(prefix, stage):
        candidate = os.path.normpath(os.path.abspath(candidate))
        for base, where in ((prefix, candidate), (os.path.realpath(prefix), os.path.realpath(candidate))):
            relative = os.path.relpath(where, base)
            # Only a folder of the prefix's own lib/ counts: for "/" every site folder lies under it.
            if relative.split(os.sep)[0] in ("lib", "lib64"):
                return relative, True
    return FALLBACK, False


def main():
    relative, found = site_dir(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "")
    print(relative)
    print("found" if found else "fallback")


if __name__ == "__main__":
    main()
