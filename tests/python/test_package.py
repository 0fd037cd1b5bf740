"""The module as a user meets it: its version and its metadata in the build folder (installs: test_install.py)."""

import pathlib
import subprocess
import sys

from kvdfiles import BUILD, kvd


def test_version_is_kvds():
    import orvane_kvd

    assert kvd("--version").stdout.decode().split() == ["kvd", orvane_kvd.__version__]
    assert orvane_kvd.__version__.split("+")[0].count(".") == 2


def test_the_build_folder_holds_the_package_as_an_install_does():
    """PYTHONPATH=BUILD/python gives the metadata of the version built, the xarray engine and the types."""
    import importlib.metadata

    import orvane_kvd

    package = pathlib.Path(orvane_kvd.__file__).parent
    assert package == BUILD / "python" / "orvane_kvd"
    assert importlib.metadata.version("orvane_kvd") == orvane_kvd.__version__
    found = importlib.metadata.distribution("orvane_kvd")
    assert pathlib.Path(found.locate_file("orvane_kvd")) == package
    engines = {e.name: e.value for e in found.entry_points if e.group == "xarray.backends"}
    assert engines == {"kvd": "orvane_kvd._backend:KvdBackendEntrypoint"}
    assert (package / "py.typed").is_file() and (package / "__init__.pyi").is_file()
    assert [p.name for p in package.parent.glob("orvane_kvd-*.dist-info")] == [f"orvane_kvd-{orvane_kvd.__version__}.dist-info"]


def test_import_brings_neither_pandas_nor_xarray():
    code = "import sys, orvane_kvd; print(sorted({'pandas', 'xarray'} & set(sys.modules)))"
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, check=True)
    assert done.stdout.decode().strip() == "[]"
