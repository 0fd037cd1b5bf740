"""The module as a user meets it: its version, and an install into a prefix of one's own."""

import os
import subprocess
import sys

from kvdfiles import BUILD, kvd


def test_version_is_kvds():
    import orvane_kvd

    assert kvd("--version").stdout.decode().split() == ["kvd", orvane_kvd.__version__]
    assert orvane_kvd.__version__.split("+")[0].count(".") == 2


def test_install_puts_the_package_under_the_prefix_alone(tmp_path, sample):
    prefix = tmp_path / "prefix"
    done = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True, capture_output=True)
    written = [line.split(": ", 1)[1] for line in done.stdout.decode().splitlines() if ": " in line
               and line.startswith(("-- Installing", "-- Up-to-date"))]
    assert written and all(path.startswith(str(prefix) + "/") for path in written)
    package = prefix / "lib" / "python3" / "dist-packages"
    assert (package / "orvane_kvd" / "__init__.py").is_file()
    code = "import orvane_kvd; print(orvane_kvd.__file__, len(orvane_kvd.open(%r).times))" % str(sample)
    env = {"PATH": os.environ["PATH"], "PYTHONPATH": str(package)}
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, check=True, cwd=tmp_path)
    where, count = done.stdout.decode().split()
    assert where.startswith(str(package)) and int(count) == 40


def test_import_brings_neither_pandas_nor_xarray():
    code = "import sys, orvane_kvd; print(sorted({'pandas', 'xarray'} & set(sys.modules)))"
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, check=True)
    assert done.stdout.decode().strip() == "[]"
