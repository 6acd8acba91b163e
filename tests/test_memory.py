"""Nothing leaks: not over many calls, not on the error paths, not when an
allocation fails."""

import re
import sys
import weakref

import numpy as np
import pytest

import Tarvex
from support import F32, needs_plain_allocator, random_batch, run_python

MIB = 2**20

PRELUDE = """
import resource, sys
import numpy as np
sys.path.insert(0, {tests!r})
import Tarvex
from support import random_batch

PAGE = resource.getpagesize()

def statm(field):
    with open("/proc/self/statm") as f:
        return int(f.read().split()[field]) * PAGE

def virtual():
    return statm(0)

def resident():
    return statm(1)
"""

CALLS = {
    "float32": "Tarvex.QuarticMinimum(a, b, c, d, 0.0, False)",
    "converted-and-copied": (
        "Tarvex.QuarticMinimum(a.tolist(), b.astype(np.float64), c.astype('>f4'), d[::-1], [0], False)"
    ),
    "short-b": "Tarvex.QuarticMinimum(a, b[:10], c, d, 0.0, False)",
    "a-not-1-d": "Tarvex.QuarticMinimum(a.reshape(10, 100), b, c, d, 0.0, False)",
    # Small: the TypeError's message shows every argument's repr.
    "not-convertible": "Tarvex.QuarticMinimum(a[:5], b[:5], c[:5], d[:5], object(), False)",
    "dry-run-negative": "Tarvex.dry_run(-1)",
}

LOOP = """
a, b, c, d = random_batch(1000, seed=5)

def call():
    try:
        return {call}
    except (ValueError, RuntimeError, TypeError, MemoryError):
        return None

for _ in range(1000):  # warm up: NumPy's caches, the thread team, allocator arenas
    call()
before = resident()
for _ in range(10_000):
    call()
print(before, resident())
"""


@needs_plain_allocator
@pytest.mark.slow
@pytest.mark.parametrize("kind", CALLS)
def test_ten_thousand_calls_leave_resident_memory_flat(kind, request):
    script = PRELUDE.format(tests=str(request.path.parent)) + LOOP.format(call=CALLS[kind])
    done = run_python(script)
    assert done.returncode == 0, done.stderr
    before, after = map(int, done.stdout.split()[-2:])
    print(f"{kind}: resident {before / MIB:.1f} MiB -> {after / MIB:.1f} MiB after 10,000 calls")
    # One result array of 1000 floats leaked per call would add 40 MB.
    assert after - before < 4 * MIB


def refcounts(objects):
    return [sys.getrefcount(x) for x in objects]


@pytest.mark.parametrize(
    "outcome, error",
    [
        ("solved", None),
        ("short-b", ValueError),
        ("a-not-1-d", RuntimeError),
        ("e-not-convertible", TypeError),
    ],
)
def test_calls_leave_reference_counts_unchanged(outcome, error):
    a, b, c, d = random_batch(100)
    e = np.zeros(100, F32)
    args = {
        "solved": (a, b, c, d, e),
        "short-b": (a, b[:10], c, d, e),
        "a-not-1-d": (a.reshape(10, 10), b, c, d, e),
        "e-not-convertible": (a, b, c, d, object()),
    }[outcome]
    before = refcounts(args)
    for _ in range(100):
        if error is None:
            result = weakref.ref(Tarvex.QuarticMinimum(*args, False))
            assert result() is None, "the module kept a reference to its result"
        else:
            with pytest.raises(error):
                Tarvex.QuarticMinimum(*args, False)
    assert refcounts(args) == before


def test_negative_dry_run_size_is_a_memory_error():
    for _ in range(3):
        with pytest.raises(MemoryError, match="^std::bad_array_new_length$"):
            Tarvex.dry_run(-1)


# Under an address-space limit an allocation that does not fit fails at
# once, so the failure paths run for real without going near the machine's
# memory. 20,000,000 quartics take 80 MB per float32 array.
LIMITED = """
n = 20_000_000
a = np.ones(n, np.float32)
spread = np.ones(2 * n, np.float32)
Tarvex.QuarticMinimum(a[:1000], a, a, a, 0.0, False)  # thread team started before the limit
_, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (virtual() + {headroom_mib} * 2**20, hard))
"""

FAILING = """
before = virtual()
for attempt in range(10):
    try:
        {call}
    except MemoryError as error:
        message = str(error)
    else:
        sys.exit("no MemoryError")
    if attempt == 0:
        after_first = virtual()
print(message)
print(before, after_first, virtual())
small = np.ones(1000, np.float32)
assert np.isfinite(Tarvex.QuarticMinimum(small, small, small, small, 0.0, False)).all()
"""


@needs_plain_allocator
@pytest.mark.slow
@pytest.mark.parametrize(
    "call, headroom_mib, message",
    [
        # The result fits; the reference design's thirteen scratch arrays
        # (over 1 GB) do not. The fast solver has no scratch of that size.
        pytest.param(
            "__import__('_tarvex_testing').solve_reference(a, a, a, a)",
            400,
            "^std::bad_alloc$",
            id="reference-scratch",
        ),
        pytest.param("Tarvex.QuarticMinimum(a, a, a, a, 0.0, False)", 40, "Unable to allocate", id="result"),
        pytest.param(
            "Tarvex.QuarticMinimum(spread[::2], a, a, a, 0.0, False)",
            40,
            "Unable to allocate",
            id="contiguous-copy",
        ),
        pytest.param("Tarvex.dry_run(n)", 200, "bad_alloc", id="dry-run"),
    ],
)
def test_failed_allocation_is_a_memory_error_and_leaks_nothing(call, headroom_mib, message, request):
    script = PRELUDE.format(tests=str(request.path.parent))
    script += LIMITED.format(headroom_mib=headroom_mib) + FAILING.format(call=call)
    done = run_python(script)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    before, after_first, after_ten = map(int, lines[-1].split())
    print(
        f"{request.node.callspec.id}: {lines[-2]!r}; virtual {before / MIB:.0f} MiB before, "
        f"{after_first / MIB:.0f} MiB after one failure, {after_ten / MIB:.0f} MiB after ten"
    )
    assert re.search(message, lines[-2])
    # Whatever a failed call had allocated is released: a leaked 80 MB array
    # would show at once, and ten of them would exceed the limit.
    assert after_ten - before < 8 * MIB


@needs_plain_allocator
@pytest.mark.slow
def test_broadcast_b_far_longer_than_a_is_not_expanded(request):
    # 2**40 values with no memory behind them: only the 1000 that a's length
    # asks for may be copied out.
    script = (
        PRELUDE.format(tests=str(request.path.parent))
        + LIMITED.format(headroom_mib=300)
        + """
long_b = np.broadcast_to(np.float32(-3.0), (2**40,))
got = Tarvex.QuarticMinimum(a[:1000], long_b, a, a, 0.0, False)
want = Tarvex.QuarticMinimum(a[:1000], np.full(1000, -3.0, np.float32), a, a, 0.0, False)
print((got.tobytes() == want.tobytes()) and not np.isnan(got).any())
"""
    )
    done = run_python(script)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split()[-1] == "True"
