"""motion() of body after body: whatever the order of the calls, each answer is bit for bit what reading that
body alone gives, while a walk over neighbouring bodies reads each group of them once and holds no more
than one group; values held when the file changed are never handed out."""

import math
import random
import threading

import numpy
import pytest

import orvane_kvd
from kvdfiles import FLEXIBLE, RIGID, BlockDesc, modal, model
from test_changed import CHANGES, _content, _write

TIMES = [0.025 * s for s in range(14)]
TIMES[4] = TIMES[2]  # a time met twice: the simulation shows the first step of it
TIMES[7] = math.nan  # no simulation shows a step of NaN time


def _blocks():
    # 300 rigid parts (28 bytes each, in three 4 KiB spans of a step) whose ids repeat every 120, then
    # flexible bodies, a block each: two of id 7, the second answered with the first one's modes.
    return [
        BlockDesc(RIGID, "Rigid Parts", [(f"P{m}", 1 + m % 120) for m in range(300)]),
        BlockDesc(FLEXIBLE, "Flex A", [("F", 7)], modal(1, 2, 3)),
        BlockDesc(FLEXIBLE, "Flex B", [("G", 7)], modal(4)),
        BlockDesc(-8000, "Flex C", [("H", 8)], modal(1, 2)),
    ]


@pytest.fixture(scope="module", params=["little", "big"])
def many(request, tmp_path_factory):
    path = tmp_path_factory.mktemp("neighbours") / f"many-{request.param}.Kvd"
    model(_blocks(), steps=len(TIMES), endian=request.param, times=TIMES).write(str(path))
    return path


def _arrays(motion):
    return [a for a in (motion.translation, motion.rotation, motion.parameters, motion.modes) if a is not None]


def _alone(path, absolute):
    """Each body's arrays, each read by a result of its own that reads nothing else."""
    answers = []
    with orvane_kvd.open(path) as result:
        count = len(result.bodies)
    for b in range(count):
        with orvane_kvd.open(path) as result:
            answers.append(_arrays(result.motion(result.bodies[b], absolute=absolute)))
    return answers


def _orders(count):
    forward = list(range(count))
    shuffled = forward[:]
    random.Random(5).shuffle(shuffled)
    return {
        "forward": forward,
        "reverse": forward[::-1],
        "stride 7": [b for k in range(7) for b in range(k, count, 7)],
        "shuffled": shuffled,
        "turns": [5, 5, 6, 7, 6, 5, 300, 302, 301, 300, 150, 151, 149, 1, 299, 298, 0, 302],
    }


def _same(got, expected):
    assert len(got) == len(expected)
    for a, b in zip(got, expected):
        assert a.shape == b.shape and a.dtype == b.dtype
        assert a.tobytes() == b.tobytes()


@pytest.mark.parametrize("absolute", [False, True])
def test_every_order_answers_each_body_as_its_read_alone(many, absolute):
    expected = _alone(many, absolute)
    assert any(numpy.isnan(a).any() for a in expected[0])  # the NaN time's row
    for name, order in _orders(len(expected)).items():
        with orvane_kvd.open(many) as result:
            for b in order:
                _same(_arrays(result.motion(result.bodies[b], absolute=absolute)), expected[b])
        # Both kinds in turn, each answered as its own read.
        with orvane_kvd.open(many) as result:
            other = _alone(many, not absolute) if name == "forward" else None
            for i, b in enumerate(order[:60] if other is not None else []):
                kind = absolute if i % 3 else not absolute
                _same(_arrays(result.motion(result.bodies[b], absolute=kind)), expected[b] if kind == absolute else other[b])


def test_a_walk_over_a_group_reads_it_once_and_holds_at_most_one_group(many):
    with orvane_kvd.open(many) as result:
        core = result._file()
        group = core.neighbours(10)
        assert len(group) > 100 and 10 in group
        calls = core.read_calls
        result.motion(result.bodies[group[0]])
        alone = core.read_calls - calls
        held = []
        calls = core.read_calls
        for b in group[1:]:
            result.motion(result.bodies[b])
            held.append(core.held_motion[0])
        # One read of the rest of the group, then a check of a few words per body handed out.
        assert core.read_calls - calls <= alone + 8 * len(group)
        assert held == list(range(len(group) - 2, -1, -1))
        # Each body is handed out once: asked for again, it is read again, alone.
        calls = core.read_calls
        again = result.motion(result.bodies[group[3]])
        assert core.read_calls - calls == alone
        _same(_arrays(again), _alone(many, False)[group[3]])
        # The next group is read as the walk enters it, and what is held never passes one group.
        largest = max(len(core.neighbours(b)) for b in range(len(result.bodies)))
        for b in range(len(result.bodies)):
            result.motion(result.bodies[b])
            bodies, held_bytes = core.held_motion
            assert bodies < largest and held_bytes <= largest * len(result.times) * 4 * (10 + 3)


def test_calls_in_no_order_read_each_body_alone(many):
    with orvane_kvd.open(many) as result:
        core = result._file()
        calls = core.read_calls
        result.motion(result.bodies[0])
        alone = core.read_calls - calls
        # Calls that jump between groups, and the same body again and again, never read a group.
        far = [b for b in range(len(result.bodies)) if core.neighbours(b) != core.neighbours(0)][-1]
        calls = core.read_calls
        for b in [far, 0, far, 0, far, far, far]:
            result.motion(result.bodies[b])
        assert core.read_calls - calls == 7 * alone
        assert core.held_motion == (0, 0)


def test_walks_on_threads_at_once_agree(many):
    expected = _alone(many, False)
    result = orvane_kvd.open(many)
    orders = list(_orders(len(expected)).values())[:4]
    failures = []

    def walk(order):
        for b in order:
            got = _arrays(result.motion(result.bodies[b]))
            if any(a.tobytes() != e.tobytes() for a, e in zip(got, expected[b])):
                failures.append(b)

    threads = [threading.Thread(target=walk, args=(order,)) for order in orders]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


@pytest.mark.parametrize("absolute", [False, True])
@pytest.mark.parametrize("change", sorted(CHANGES))
def test_a_change_between_calls_is_never_handed_out(tmp_path, change, absolute):
    path = tmp_path / "changed.Kvd"
    _write(path, _content())
    with orvane_kvd.open(path) as result:
        before = [_arrays(result.motion(b, absolute=absolute)) for b in (1, 2, 3, 7)]
    make, other, stops = CHANGES[change]
    with orvane_kvd.open(path) as result:
        core = result._file()
        # The walk's second call reads the group; the change comes while the others are held.
        assert core.neighbours(0) == [0, 1, 2, 3]
        _same(_arrays(result.motion(1, absolute=absolute)), before[0])
        _same(_arrays(result.motion(2, absolute=absolute)), before[1])
        assert core.held_motion[0] == 2
        make(path, other)
        for b, expected in zip((3, 7), before[2:]):
            if stops:
                with pytest.raises(orvane_kvd.KvdError) as raised:
                    result.motion(b, absolute=absolute)
                assert raised.value.code == "CHANGED_WHILE_READ"
                assert core.held_motion == (0, 0)
            else:
                _same(_arrays(result.motion(b, absolute=absolute)), expected)
