"""Many runs: the README's examples as pasted, the example script, and a two-worker Dask cluster."""

import json
import os
import pathlib
import re
import subprocess
import sys

import numpy
import pytest

import orvane_kvd
from kvdfiles import BUILD, kvd

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]


def largest_translation(result):
    """Each body's largest translation length over a run (a Result or a path)."""
    if not isinstance(result, orvane_kvd.Result):
        result = orvane_kvd.open(result)
    with result:
        translation = result.to_xarray().translation
    length = numpy.sqrt((translation.astype("float64") ** 2).sum("axis")).max("simulation")
    return dict(zip(length.body.values.tolist(), length.values.tolist()))


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    folder = tmp_path_factory.mktemp("runs")
    paths = []
    for k in range(8):
        path = folder / f"run-{k}.Kvd"
        kvd("sample", path, "--steps", 20 + 10 * k, *(["--big-endian"] if k % 2 else []))
        paths.append(path)
    return paths


# Debian's tornado warns of a call distributed makes.
@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_a_local_cluster_answers_as_one_process(runs, monkeypatch):
    from dask.distributed import Client, LocalCluster

    serial = [largest_translation(path) for path in runs]
    # The workers import this module, and take the results as pickles: their absolute paths.
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join([str(HERE), os.environ.get("PYTHONPATH", "")]))
    results = [orvane_kvd.open(path) for path in runs]
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        on_cluster = client.gather(client.map(largest_translation, results))
    assert on_cluster == serial and len(serial) == 8


def test_the_example_draws_two_runs_into_a_png(runs, tmp_path):
    out = tmp_path / "slider.png"
    env = dict(os.environ, MPLBACKEND="", DISPLAY="")
    subprocess.run([sys.executable, str(ROOT / "examples" / "trajectories.py"), str(runs[0]), str(runs[1]),
                    "--body", "4", "--out", str(out)], check=True, capture_output=True, env=env)
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and out.stat().st_size > 10000


# Runs the README's code with print recording the line of each call, so that what a line prints is
# compared with the comment on it.
RECORDING_RUN = """
import builtins, io, json, runpy, sys
printed = []
shown = builtins.print
def print(*args, **options):
    caller = sys._getframe(1)
    if caller.f_code.co_filename.endswith("readme.py") and options.get("file") is None:
        text = io.StringIO()
        shown(*args, **dict(options, file=text))
        printed.append([caller.f_lineno, text.getvalue()])
    shown(*args, **options)
builtins.print = print
runpy.run_path("readme.py", run_name="__main__")
with open("printed.json", "w") as out:
    json.dump(printed, out)
"""
TUPLE = re.compile(r"\((?:[\w.]+, )+[\w.]+\)")  # (39, 3), (39, markers, 3)
SHAPE = re.compile(r"\((?:\d+, )+\d+\)")  # (39, 3), (39, 4, 6)


def test_the_readme_python_section_runs_as_pasted_and_prints_the_shapes_it_says(tmp_path):
    section = (ROOT / "README.md").read_text().split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    shell = re.findall(r"```sh\n(.*?)```", section, re.S)
    python = re.findall(r"```python\n(.*?)```", section, re.S)
    assert shell and len(python) >= 3
    # The build folder of this test run in place of the one the README names; the rest as pasted, the
    # interpreter the README names included, with PYTHONPATH as the block exports it.
    script = re.sub(r"^BUILD=\S+", f"BUILD={BUILD}", shell[0], flags=re.M)
    assert "export PYTHONPATH=$BUILD/python" in script and "/usr/bin/python3 -c" in script
    env = {"PATH": os.environ["PATH"], "HOME": str(tmp_path), "LANG": "C.UTF-8", "PYTHONDONTWRITEBYTECODE": "1"}
    done = subprocess.run(["bash", "-euc", script + "\nprintf '%s' \"$PYTHONPATH\""], cwd=tmp_path, env=env,
                          check=True, capture_output=True, text=True)
    env["PYTHONPATH"] = done.stdout.splitlines()[-1]
    code = "\n".join(python)
    (tmp_path / "readme.py").write_text(code)
    done = subprocess.run(["/usr/bin/python3", "-c", RECORDING_RUN], cwd=tmp_path, env=env, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr[-4000:]
    assert done.stdout.splitlines()[-1] == "True"

    printed = {}
    for line, text in json.loads((tmp_path / "printed.json").read_text()):
        printed.setdefault(line, []).append(text)
    compared = 0
    for number, line in enumerate(code.splitlines(), 1):
        statement, _, comment = line.partition("  # ")
        said = TUPLE.findall(comment)
        if "print(" not in statement or not said:
            continue
        assert all(SHAPE.fullmatch(shape) for shape in said), f"README line {line!r}: a shape not in numbers"
        assert number in printed, f"README line {line!r} printed nothing"
        for text in printed[number]:
            at = 0
            for shape in said:
                found = text.find(shape, at)
                assert found >= 0, f"README line {line!r} says {shape}, prints {text!r}"
                at = found + len(shape)
        compared += 1
    assert compared >= 3
