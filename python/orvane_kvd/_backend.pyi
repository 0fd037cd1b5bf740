# The xarray backend (entry point "kvd" of xarray.backends): what open_dataset takes beside xarray's own.
import os
from collections.abc import Iterable
from typing import Any, ClassVar

import xarray
from xarray.backends import BackendEntrypoint

from . import Result

_Path = str | bytes | os.PathLike[str] | os.PathLike[bytes]

def dataset(result: Result, *, drop_variables: str | Iterable[str] | None = None, absolute: bool = False,
            forces: bool = False, length_unit: str | None = None, time_unit: str | None = None,
            mask_and_scale: bool = True, decode_times: bool = True, concat_characters: bool = True,
            decode_coords: bool = True, use_cftime: bool | None = None,
            decode_timedelta: bool | None = None) -> xarray.Dataset: ...

class KvdBackendEntrypoint(BackendEntrypoint):
    description: ClassVar[str]
    open_dataset_parameters: ClassVar[tuple[str, ...]]
    # xarray's own backends name their decoding keywords too, and keep them keyword-only.
    def open_dataset(  # type: ignore[override]
                     self, filename_or_obj: _Path | Result, *, drop_variables: str | Iterable[str] | None = None,
                     absolute: bool = False, forces: bool = False, length_unit: str | None = None,
                     time_unit: str | None = None, mask_and_scale: bool = True, decode_times: bool = True,
                     concat_characters: bool = True, decode_coords: bool = True, use_cftime: bool | None = None,
                     decode_timedelta: bool | None = None) -> xarray.Dataset: ...
    def guess_can_open(self, filename_or_obj: Any) -> bool: ...
