# The package's public surface as type checkers and editors read it; tests/python/test_typing.py holds it
# to the code (stubtest) and checks the README's and examples/' code against it (mypy).
import os
from types import TracebackType
from typing import Any, Literal, overload

import numpy
import pandas
import xarray
from numpy.typing import NDArray

__version__: str
__all__ = ["Block", "Body", "KvdError", "Motion", "Result", "check", "diff", "open"]

# A path as os.fsencode takes it.
_Path = str | bytes | os.PathLike[str] | os.PathLike[bytes]
_Kind = Literal["rigid", "flexible"]
_Float32 = NDArray[numpy.float32]

class KvdError(ValueError):
    path: bytes
    code: str
    offset: int
    expected: str
    found: str
    reason: str
    def __init__(self, path: bytes, code: str, offset: int, expected: str, found: str, message: str) -> None: ...

class Body:
    kind: _Kind
    id: int
    name: str
    block: int
    modes: list[int] | None
    occurrence: int
    index: int
    def __init__(self, kind: _Kind, id: int, name: str, block: int, modes: list[int], occurrence: int = 0,
                 index: int | None = None) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class Motion:
    body: Body
    time: _Float32
    translation: _Float32
    rotation: _Float32
    modes: _Float32 | None
    mode_numbers: list[int] | None
    parameters: _Float32 | None
    absolute: bool
    def __init__(self, body: Body, time: _Float32, translation: _Float32, rotation: _Float32,
                 modes: _Float32 | None, mode_numbers: list[int] | None = None,
                 parameters: _Float32 | None = None, absolute: bool = False) -> None: ...
    @property
    def position(self) -> _Float32 | None: ...

class Block:
    index: int
    kind: str
    type_code: int
    name: str
    components: list[str]
    members: list[tuple[int, str]]
    time: _Float32
    values: _Float32
    def __init__(self, index: int, kind: str, type_code: int, name: str, components: list[str],
                 members: list[tuple[int, str]], time: _Float32, values: _Float32) -> None: ...
    def __getitem__(self, component: str) -> _Float32: ...

class Result:
    def __init__(self, path: _Path) -> None: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    def __enter__(self) -> Result: ...
    def __exit__(self, *exc: object) -> None: ...
    def __reduce__(self) -> tuple[Any, tuple[bytes]]: ...
    @property
    def path(self) -> str: ...
    @property
    def times(self) -> _Float32: ...
    @property
    def steps(self) -> NDArray[numpy.int64]: ...
    @property
    def reference_time(self) -> float | None: ...
    @property
    def byte_order(self) -> Literal["little", "big"]: ...
    @property
    def bodies(self) -> tuple[Body, ...]: ...
    @property
    def markers(self) -> list[tuple[int, str]]: ...
    @overload
    def body(self, id: Body, kind: None = None, occurrence: Literal[0] = 0) -> Body: ...
    @overload
    def body(self, id: int, kind: _Kind | None = None, occurrence: int = 0) -> Body: ...
    @overload
    def motion(self, id: Body, kind: None = None, occurrence: Literal[0] = 0, absolute: bool = False) -> Motion: ...
    @overload
    def motion(self, id: int, kind: _Kind | None = None, occurrence: int = 0, absolute: bool = False) -> Motion: ...
    def block(self, name: str | int) -> Block: ...
    def forces(self) -> _Float32: ...
    def moments(self) -> _Float32: ...
    @overload
    def frame(self, step: int, time: None = None, nearest: bool = False) -> dict[str, Any]: ...
    @overload
    def frame(self, step: None = None, *, time: float, nearest: bool = False) -> dict[str, Any]: ...
    def info(self) -> dict[str, Any]: ...
    def to_xarray(self, chunks: int | str | dict[str, Any] | None = None, absolute: bool = False,
                  forces: bool = False, length_unit: str | None = None,
                  time_unit: str | None = None) -> xarray.Dataset: ...
    def to_pandas(self, modes: bool = False) -> pandas.DataFrame: ...

def open(path: _Path) -> Result: ...
def check(path: _Path, max_per_code: int = 20, unit_tolerance: float = 1e-3,
          threads: int | None = None) -> dict[str, Any]: ...
def diff(
    a: _Path | Result,
    b: _Path | Result,
    *,
    tolerance: float = ...,
    angle_tolerance: float = ...,
    modal_tolerance: float = ...,
    force_tolerance: float = ...,
    moment_tolerance: float = ...,
    value_tolerance: float = ...,
    relative: float = ...,
    time_tolerance: float = ...,
    common_times: bool = ...,
    verbose: bool = ...,
) -> dict[str, Any]: ...
