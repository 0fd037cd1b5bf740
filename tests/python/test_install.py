"""The package installed as a user installs it, each time imported by a fresh /usr/bin/python3 with no
PYTHONPATH: cmake --install of this test run's build into a ~/.local of a temporary HOME, into /usr/local
under a fake root (DESTDIR), into a virtual environment and into a prefix the interpreter knows nothing of;
and pip's install into a virtual environment as the README gives it, through the project's wheel backend."""

import json
import os
import pathlib
import re
import subprocess
import sys

import pytest

from kvdfiles import BUILD

ROOT = pathlib.Path(__file__).resolve().parents[2]
PYTHON = "/usr/bin/python3"
VERSION_DIR = re.compile(r"orvane_kvd-(.+)\.dist-info")

# What the fresh interpreter tells of the module it imports: where from, its version and its metadata's,
# the xarray engine's entry point, the typing files beside it, and a read of a file.
PROBE = """
import importlib.metadata, json, os, sys
import orvane_kvd
package = os.path.dirname(orvane_kvd.__file__)
engines = {e.name: e.value for e in importlib.metadata.entry_points(group="xarray.backends")}
with orvane_kvd.open(sys.argv[1]) as result:
    times = len(result.times)
print(json.dumps({"package": package, "version": orvane_kvd.__version__,
                  "metadata": importlib.metadata.version("orvane_kvd"), "engine": engines.get("kvd"),
                  "typed": sorted(n for n in os.listdir(package) if n in ("py.typed", "__init__.pyi")),
                  "times": times}))
"""


def clean_env(home, **more):
    """A user's environment: no PYTHONPATH, no PYTHONUSERBASE, nothing of the test run's."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home), "LANG": "C.UTF-8",
           "PYTHONDONTWRITEBYTECODE": "1"}
    env.update(more)
    return env


def probe(python, sample, env, *options, cwd, code=True):
    """What a fresh interpreter says of the module (PROBE), run as -c or as the script in options."""
    command = [str(python), *options] + (["-c", PROBE] if code else [])
    done = subprocess.run(command + [str(sample)], env=env, cwd=cwd, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def interpreter_says(code, env):
    return subprocess.run([PYTHON, "-c", code], env=env, capture_output=True, text=True, check=True).stdout.strip()


def cmake_install(prefix, env, destdir=None):
    if destdir is not None:
        env = dict(env, DESTDIR=str(destdir))
    done = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], env=env,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    return done


def written(done):
    """The paths cmake --install reports."""
    return [line.split(": ", 1)[1] for line in done.stdout.splitlines()
            if line.startswith(("-- Installing: ", "-- Up-to-date: "))]


def assert_package(site, probed, sample_times):
    """The package complete in site, and the interpreter's import of it from there."""
    assert probed["package"] == str(site / "orvane_kvd")
    assert probed["metadata"] == probed["version"]
    assert probed["engine"] == "orvane_kvd._backend:KvdBackendEntrypoint"
    assert probed["typed"] == ["__init__.pyi", "py.typed"]
    assert probed["times"] == sample_times
    infos = [p.name for p in site.glob("orvane_kvd-*.dist-info")]
    assert infos == [f"orvane_kvd-{probed['version']}.dist-info"]
    assert list((site / "orvane_kvd").glob("_core.*.so")) and (site / "orvane_kvd" / "librxResult.so").is_file()


@pytest.fixture
def sample_times(sample):
    import orvane_kvd

    with orvane_kvd.open(sample) as result:
        return len(result.times)


def test_into_the_user_site_of_a_home(tmp_path, sample, sample_times):
    home = tmp_path / "home"
    home.mkdir()
    env = clean_env(home)
    user_site = pathlib.Path(interpreter_says("import site; print(site.getusersitepackages())", env))
    assert user_site == home / ".local" / "lib" / f"python{sys.version_info[0]}.{sys.version_info[1]}" / "site-packages"
    done = cmake_install(home / ".local", env)
    assert "PYTHONPATH" not in done.stderr
    assert any(path.startswith(str(user_site) + "/orvane_kvd/") for path in written(done))
    assert_package(user_site, probe(PYTHON, sample, env, cwd=tmp_path), sample_times)

    # Installed again after another version: one dist-info, the new one.
    stale = user_site / "orvane_kvd-0.0.1.dist-info"
    stale.mkdir()
    (stale / "METADATA").write_text("Metadata-Version: 2.1\nName: orvane_kvd\nVersion: 0.0.1\n")
    cmake_install(home / ".local", env)
    assert_package(user_site, probe(PYTHON, sample, env, cwd=tmp_path), sample_times)


def test_into_usr_local_under_a_fake_root(tmp_path, sample, sample_times):
    root = tmp_path / "root"
    env = clean_env(tmp_path / "nohome")
    done = cmake_install("/usr/local", env, destdir=root)
    assert all(path.startswith(str(root) + "/usr/local/") for path in written(done))
    # The folder is the interpreter's own site folder of /usr/local, the one it looks in by itself.
    own = interpreter_says("import site; print([p for p in site.getsitepackages() if p.startswith('/usr/local/')][0])",
                           env)
    assert own == f"/usr/local/lib/python{sys.version_info[0]}.{sys.version_info[1]}/dist-packages"
    staged = pathlib.Path(str(root) + own)
    # A fresh interpreter that takes its site folders as at its start, the staged root's in place of its
    # own /usr/local one (-S, then site.addsitedir of each), imports the package from there.
    script = tmp_path / "probe.py"
    script.write_text(f"import site\nfor folder in site.getsitepackages():\n"
                      f"    site.addsitedir({str(staged)!r} if folder == {own!r} else folder)\n" + PROBE)
    probed = probe(PYTHON, sample, env, "-S", str(script), cwd=tmp_path, code=False)
    assert_package(staged, probed, sample_times)


def test_into_a_virtual_environment(tmp_path, sample, sample_times):
    venv = tmp_path / "env"
    subprocess.run([PYTHON, "-m", "venv", "--system-site-packages", "--without-pip", str(venv)], check=True)
    env = clean_env(tmp_path / "nohome")
    done = cmake_install(venv, env)
    assert "PYTHONPATH" not in done.stderr
    site = pathlib.Path(subprocess.run([str(venv / "bin" / "python"), "-c", "import sysconfig; print(sysconfig.get_path('purelib'))"],
                                       env=env, capture_output=True, text=True, check=True).stdout.strip())
    assert site.is_relative_to(venv) and site.name == "site-packages"
    assert_package(site, probe(venv / "bin" / "python", sample, env, cwd=tmp_path), sample_times)
    # Not the machine's interpreter: the environment's package is its own.
    plain = subprocess.run([PYTHON, "-c", "import orvane_kvd; print(orvane_kvd.__file__)"], env=env, cwd=tmp_path,
                           capture_output=True, text=True)
    assert str(venv) not in plain.stdout


def test_into_another_prefix_it_says_to_set_pythonpath(tmp_path, sample, sample_times):
    prefix = tmp_path / "prefix"
    env = clean_env(tmp_path / "nohome")
    done = cmake_install(prefix, env)
    site = prefix / "lib" / "python3" / "dist-packages"
    assert f"set PYTHONPATH={site} " in done.stderr.replace("\n", " ")
    assert written(done) and all(path.startswith(str(prefix) + "/") for path in written(done))
    assert_package(site, probe(PYTHON, sample, dict(env, PYTHONPATH=str(site)), cwd=tmp_path), sample_times)


def readme_pip_block():
    section = (ROOT / "README.md").read_text().split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    blocks = [b for b in re.findall(r"```sh\n(.*?)```", section, re.S) if "pip install" in b]
    assert len(blocks) == 1, "the README's Python section has one block that installs with pip"
    return blocks[0]


def test_pip_installs_into_a_virtual_environment_as_the_readme_says(tmp_path, sample, sample_times):
    """The README's block as pasted, from the project's folder, HOME a temporary folder. The wheel backend
    builds in the project's build/wheel, which later runs reuse: one build of the module, however many
    sessions."""
    home = tmp_path / "home"
    home.mkdir()
    block = readme_pip_block()
    jobs = os.environ.get("KVD_JOBS") or str(min(os.cpu_count() or 1, 4))
    env = clean_env(home, CMAKE_BUILD_PARALLEL_LEVEL=jobs, PIP_NO_CACHE_DIR="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    done = subprocess.run(["bash", "-euo", "pipefail", "-c", block], cwd=ROOT, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout[-6000:] + done.stderr[-6000:]
    python = home / "kvd-env" / "bin" / "python"
    probed = probe(python, sample, env, cwd=tmp_path)
    assert done.stdout.strip().splitlines()[-1] == probed["version"]
    site = pathlib.Path(probed["package"]).parent
    assert site.is_relative_to(home / "kvd-env")
    assert_package(site, probed, sample_times)
    # The wheel's RECORD lists what pip put there, so pip takes it away again.
    subprocess.run([str(home / "kvd-env" / "bin" / "pip"), "uninstall", "-y", "orvane_kvd"], env=env, check=True,
                   capture_output=True)
    assert not (site / "orvane_kvd").exists() and not list(site.glob("orvane_kvd-*.dist-info"))


def test_the_wheel_backend_makes_no_source_distribution(tmp_path):
    code = ("import sys; sys.path[:0] = %r\nimport kvd_wheel\ntry:\n    kvd_wheel.build_sdist(%r)\n"
            "except RuntimeError as error:\n    print(error)\n") % ([str(ROOT / "python" / "install")], str(tmp_path))
    said = interpreter_says(code, clean_env(tmp_path))
    assert "no source distribution" in said and not list(tmp_path.iterdir())

