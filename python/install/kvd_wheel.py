"""The build backend pip calls for orvane_kvd (pyproject.toml): configures the project with CMake and
Ninja in Release, builds the Python module and what it links (target orvane_kvd_python), installs the
module's CMake component into a stage and packs the stage as a wheel. Only the standard library: it needs
no build isolation and no index.

The build folder is build/wheel of the project, kept between builds so that a second install compiles
nothing; KVD_WHEEL_BUILD_DIR or the config setting build-dir names another. CMAKE_BUILD_PARALLEL_LEVEL sets
the jobs, otherwise as many as cores and gigabytes of memory allow.
"""

import base64
import hashlib
import os
import pathlib
import subprocess
import sys
import sysconfig
import tempfile
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
NAME = "orvane_kvd"


def _build_dir(config_settings):
    chosen = (config_settings or {}).get("build-dir") or os.environ.get("KVD_WHEEL_BUILD_DIR")
    return pathlib.Path(chosen).resolve() if chosen else ROOT / "build" / "wheel"


def _jobs():
    jobs = os.cpu_count() or 1
    try:
        with open("/proc/meminfo", encoding="ascii") as meminfo:
            for line in meminfo:
                if line.startswith("MemAvailable:"):
                    # A compile of the module's sources can take a gigabyte.
                    jobs = min(jobs, max(1, int(line.split()[1]) // 1048576))
    except OSError:
        pass
    return jobs


def _run(command):
    print("+", " ".join(str(part) for part in command), flush=True)
    subprocess.run([str(part) for part in command], check=True)


def _tag():
    """The wheel's tag for this interpreter: cpXY-cpXY-platform."""
    python = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{python}-{python}-{platform}"


def _stage(build, stage):
    """Builds the module and installs its component into stage, the package at the stage's top."""
    _run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
          # The interpreter's own, not a virtual environment's link to it, so that the folder serves any.
          f"-DKVD_PYTHON_EXECUTABLE={os.path.realpath(sys.executable)}",
          "-DKVD_PYTHON=ON", "-DKVD_TESTS=OFF", "-DKVD_BENCH=OFF", "-DKVD_FUZZ=OFF"])
    command = ["cmake", "--build", build, "--target", "orvane_kvd_python"]
    if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
        command += ["--parallel", str(_jobs())]
    _run(command)
    _run(["cmake", f"-DCMAKE_INSTALL_PREFIX={stage}", "-DCMAKE_INSTALL_COMPONENT=python", "-DKVD_PYTHON_SITE=.",
          "-P", build / "cmake_install.cmake"])


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _pack(stage, wheel_directory):
    dist_infos = list(stage.glob(f"{NAME}-*.dist-info"))
    if len(dist_infos) != 1:
        raise RuntimeError(f"the install left {len(dist_infos)} {NAME}-*.dist-info folders in {stage}")
    dist_info = dist_infos[0]
    version = dist_info.name[len(NAME) + 1:-len(".dist-info")]
    tag = _tag()
    (dist_info / "WHEEL").write_text(
        f"Wheel-Version: 1.0\nGenerator: kvd_wheel\nRoot-Is-Purelib: false\nTag: {tag}\n", encoding="utf-8")
    wheel_name = f"{NAME}-{version}-{tag}.whl"
    files = sorted(path for path in stage.rglob("*")
                   if path.is_file() and "__pycache__" not in path.parts and path.parent != stage)
    record_name = f"{dist_info.name}/RECORD"
    records = []
    with zipfile.ZipFile(pathlib.Path(wheel_directory) / wheel_name, "w", zipfile.ZIP_DEFLATED) as wheel:
        # The metadata last, as wheels have it.
        for path in sorted(files, key=lambda p: (dist_info in p.parents, str(p))):
            name = path.relative_to(stage).as_posix()
            data = path.read_bytes()
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = (path.stat().st_mode & 0o777 | 0o100000) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
            records.append(_record_line(name, data))
        records.append(f"{record_name},,")
        wheel.writestr(zipfile.ZipInfo(record_name, date_time=(1980, 1, 1, 0, 0, 0)), "\n".join(records) + "\n")
    return wheel_name


# --- the hooks pip calls

def get_requires_for_build_wheel(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    build = _build_dir(config_settings)
    with tempfile.TemporaryDirectory(prefix="kvd-wheel-") as stage:
        stage = pathlib.Path(stage)
        _stage(build, stage)
        return _pack(stage, wheel_directory)


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_sdist(sdist_directory, config_settings=None):
    raise RuntimeError("orvane_kvd makes no source distribution: install from the project's folder "
                       "(pip install --no-build-isolation .) or from a clone of its repository")
