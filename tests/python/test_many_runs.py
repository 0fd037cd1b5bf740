"""Many runs: the README's examples as pasted, the example script, and a two-worker Dask cluster."""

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


def test_the_readme_python_section_runs_as_pasted(tmp_path):
    section = (ROOT / "README.md").read_text().split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    shell = re.findall(r"```sh\n(.*?)```", section, re.S)
    python = re.findall(r"```python\n(.*?)```", section, re.S)
    assert shell and len(python) >= 3
    # The build folder of this test run in place of the one the README names.
    script = re.sub(r"^BUILD=\S+", f"BUILD={BUILD}", shell[0], flags=re.M)
    subprocess.run(["bash", "-euc", script.replace("python3 ", f"{sys.executable} ")], cwd=tmp_path, check=True,
                   capture_output=True)
    (tmp_path / "readme.py").write_text("\n".join(python))
    env = dict(os.environ, PYTHONPATH=str(BUILD / "python"))
    done = subprocess.run([sys.executable, "readme.py"], cwd=tmp_path, env=env, capture_output=True, check=True)
    assert done.stdout.decode().splitlines()[-1] == "True"
