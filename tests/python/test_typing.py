"""The package's types: its stubs held to the module (mypy's stubtest, and the attributes and diff()
keywords stubtest cannot see), and Debian's mypy over the README's Python code and examples/ against the
stubs as the build folder holds them, with pyproject.toml's settings."""

import ast
import os
import pathlib
import re
import subprocess
import sys

import orvane_kvd
from kvdfiles import BUILD

ROOT = pathlib.Path(__file__).resolve().parents[2]
PACKAGE = BUILD / "python"
STUB = PACKAGE / "orvane_kvd" / "__init__.pyi"

# Lines a checker must refuse, each marked with the error code mypy gives it: proof that the checks
# below read the stubs rather than taking the module as Any.
CONTROL = """
import orvane_kvd

with orvane_kvd.open("run.Kvd") as result:
    result.motion("12")  # E: call-overload
    print(result.motion(12).modes.shape)  # E: union-attr
    result.body(4, kind="beam")  # E: call-overload
    orvane_kvd.diff("a.Kvd", result, tolerence=1.0)  # E: call-arg
    frame: int = result.frame(step=1)  # E: assignment
    print(result.times.shape, result.bodies[0].index + 1, result.block("Marker Force")["fx"].dtype)
"""


def mypy_env():
    return dict(os.environ, PYTHONPATH=str(PACKAGE), MYPYPATH=str(PACKAGE))


def test_stubtest_finds_the_stubs_and_the_module_alike(tmp_path):
    done = subprocess.run([sys.executable, "-m", "mypy.stubtest", "orvane_kvd", "--concise",
                           "--mypy-config-file", str(ROOT / "pyproject.toml")],
                          env=mypy_env(), cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr


def stub_classes():
    """{class name: names the stub annotates on it}"""
    tree = ast.parse(STUB.read_text())
    return {node.name: {item.target.id for item in node.body if isinstance(item, ast.AnnAssign)}
            for node in tree.body if isinstance(node, ast.ClassDef)}


def test_the_stubs_attributes_are_the_objects(sample):
    """stubtest does not see attributes set in __init__: these are compared with real objects."""
    classes = stub_classes()
    with orvane_kvd.open(sample) as result:
        body = result.bodies[0]
        objects = {"Body": body, "Motion": result.motion(body), "Block": result.block(0)}
    for name, instance in objects.items():
        assert classes[name] == set(type(instance).__slots__), name
    error = orvane_kvd.KvdError(b"/a", "CODE", 1, "e", "f", "message")
    assert classes["KvdError"] == set(vars(error))
    assert set(classes) == {name for name in orvane_kvd.__all__ if isinstance(getattr(orvane_kvd, name), type)}


def test_diff_takes_in_the_stubs_the_keywords_of_kvd_diff():
    from orvane_kvd import _core

    tree = ast.parse(STUB.read_text())
    diff = next(node for node in tree.body if isinstance(node, ast.FunctionDef) and node.name == "diff")
    stubbed = {arg.arg: ast.unparse(arg.annotation) for arg in diff.args.kwonlyargs}
    # A flag's default is False; a tolerance's is a number.
    wanted = {keyword: "bool" if default is False else "float" for keyword, default, _ in _core.diff_options()}
    assert stubbed == wanted


def python_blocks():
    """{file name: the code of each README section with Python blocks, its blocks in order}"""
    sections = re.split(r"\n## ", (ROOT / "README.md").read_text())
    out = {}
    for section in sections:
        blocks = re.findall(r"```python\n(.*?)```", section, re.S)
        if blocks:
            title = re.sub(r"\W+", "_", section.splitlines()[0].strip().lower())
            out[f"readme_{title}.py"] = "\n".join(blocks)
    return out


def test_mypy_passes_the_readme_and_the_examples_and_refuses_a_misuse(tmp_path):
    blocks = python_blocks()
    assert "readme_python.py" in blocks
    for name, code in blocks.items():
        (tmp_path / name).write_text(code)
    (tmp_path / "control.py").write_text(CONTROL)
    examples = sorted((ROOT / "examples").glob("*.py"))
    assert examples
    done = subprocess.run([sys.executable, "-m", "mypy", "--config-file", str(ROOT / "pyproject.toml"),
                           "--cache-dir", str(tmp_path / "cache"), "--show-error-codes", "--no-error-summary",
                           *blocks, "control.py", *map(str, examples)],
                          env=mypy_env(), cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode in (0, 1), done.stderr
    errors = re.findall(r"^(\S+?):(\d+): error: .*\[([\w-]+)\]$", done.stdout, re.M)
    assert [e for e in errors if e[0] != "control.py"] == [], done.stdout
    expected = {(str(n), code) for n, line in enumerate(CONTROL.splitlines(), 1)
                for code in re.findall(r"# E: ([\w-]+)", line)}
    assert {(line, code) for file, line, code in errors if file == "control.py"} == expected, done.stdout
