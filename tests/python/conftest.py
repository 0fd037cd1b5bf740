"""The fixture files of the module's tests, each written once per session by the project's writer."""

import math

import pytest

from kvdfiles import DECODED, FLEXIBLE, MARKER, POSE, RIGID, BlockDesc, modal, model


def _standard():
    return [
        BlockDesc(RIGID, "Rigid Parts", [("Ground", 1), ("Arm", 2), ("Slider", 3)]),
        BlockDesc(4, "Marker Force", [("Joint A", 100), ("Joint B", 101)], MARKER),
        BlockDesc(FLEXIBLE, "Beam", [("Beam", 7)], modal(1, 2, 3)),
    ]


def _files():
    """name -> (content, notes)"""
    files = {
        "little": model(_standard()),
        "big": model(_standard(), endian="big"),
        # Two flexible bodies with their own mode numbers, a decoded block of no body and a block passed over.
        "flexible": model([
            BlockDesc(DECODED, "Decoded", [("Probe", 50)]),
            BlockDesc(FLEXIBLE, "Link", [("Link", 8), ("Link node", 9)], modal(5, 7, 9)),
            BlockDesc(3, "Other", [("Other", 60)], ["speed", "q/4"]),
            BlockDesc(-8000, "Plate", [("Plate", 20)], modal(1, 2)),
            BlockDesc(RIGID, "Rigid Parts", [("Hub", 5)]),
        ], endian="big"),
        # Ids met twice: two rigid parts with id 1, two flexible bodies with id 1 (the first answers the
        # modal query), a rigid part and a flexible body with id 2, and a second rigid block nobody reads.
        "duplicates": model([
            BlockDesc(RIGID, "Rigid Parts", [("First one", 1), ("Second one", 1), ("Two", 2)]),
            BlockDesc(FLEXIBLE, "Flex A", [("Flex one", 1)], modal(1, 2)),
            BlockDesc(FLEXIBLE, "Flex B", [("Flex one again", 1)], modal(3)),
            BlockDesc(FLEXIBLE, "Flex C", [("Flex two", 2)], modal(1)),
            BlockDesc(RIGID, "More Rigid Parts", [("Ignored", 9)]),
        ]),
        # A time met twice and a NaN time: the host finds the first entry of a time, and never a NaN.
        "times": model(_standard(), steps=8, times=[0.0, 0.1, 0.2, 0.1, math.nan, 0.5, -0.0, 0.7]),
        # Names that are not UTF-8 (Latin-1 bytes) beside one that is.
        "names": model([
            BlockDesc(RIGID, b"R\xe4der", [(b"Gr\xfc\xdfe", 1), ("Grüße", 2), (b"\xff\xfe", 3)]),
            BlockDesc(FLEXIBLE, b"Fl\xe9x", [(b"b\xe9am", 4)], modal(2)),
        ]),
        "no markers": model([BlockDesc(RIGID, "Rigid Parts", [("Only", 1)])], steps=3),
        # The first rigid-part block is the one read, even without members; an empty flexible block is no body.
        "empty blocks": model([
            BlockDesc(RIGID, "Empty", []),
            BlockDesc(FLEXIBLE, "Empty flex", [], modal(1)),
            BlockDesc(RIGID, "Rigid Parts", [("Unread", 1)]),
            BlockDesc(FLEXIBLE, "Flex", [("Flex", 3)], modal(4, 2)),
        ], steps=4),
    }
    truncated = model(_standard())
    size = len(truncated.build())
    truncated.truncate_at = size - 100
    files["truncated"] = truncated
    return files


FILES = _files()


@pytest.fixture(scope="session")
def kvd_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("kvd")
    paths = {}
    for name, content in FILES.items():
        path = folder / (name.replace(" ", "-") + ".Kvd")
        content.write(str(path))
        paths[name] = path
    return paths


@pytest.fixture(scope="session")
def sample(tmp_path_factory):
    """The demo mechanism kvd sample writes."""
    from kvdfiles import kvd

    path = tmp_path_factory.mktemp("sample") / "sample.Kvd"
    kvd("sample", path)
    return path


@pytest.fixture(scope="session")
def long_modes(tmp_path_factory):
    """A flexible body of 300 modes over 1,000 steps: a body's modes of every simulation (1.2 MB) are more than a
    chunk of 1 MiB holds."""
    path = tmp_path_factory.mktemp("long") / "long.Kvd"
    model([BlockDesc(RIGID, "Rigid Parts", [("Arm", 2), ("Slider", 3)]),
           BlockDesc(FLEXIBLE, "Beam", [("Beam", 7)], modal(*range(1, 301)))], steps=1000).write(str(path))
    return path


__all__ = ["FILES", "POSE"]
