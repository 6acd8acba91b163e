"""Arbitrary inputs: every call either fails with the documented error or
returns what the same values give as contiguous float32 vectors."""

import warnings

import numpy as np
import pytest
from hypothesis import event, given
from hypothesis import strategies as st

import _tarvex_testing as testing
import Tarvex
from support import F32, SPECIAL_VALUES, assert_same_bits

ComplexWarning = getattr(np, "exceptions", np).ComplexWarning  # moved in NumPy 1.25

# Every NumPy numeric type (and bool), in both byte orders.
DTYPES = sorted(
    {np.dtype(code).newbyteorder(order) for code in "?bBhHiIlLqQefdgFDG" for order in "<>"}, key=str
)

STYLES = ("float32-bits", "small-integers", "wide", "special")
ONE_D = ("contiguous", "strided", "reversed", "odd-byte-offset", "list")
LAYOUTS = ONE_D + ("2-d", "2-d-fortran", "2-d-transposed", "0-d", "python-scalar")
NOT_CONVERTIBLE = ("x", object(), [1.0, [2.0, 3.0]], {"k": 1.0}, [1 + 2j])


POOLS = {
    # Every float32 bit pattern: subnormals, both infinities, quiet and
    # signalling NaNs with any payload (kept as bits when the target is float32).
    "float32-bits": lambda rng, k: rng.integers(0, 2**32, k, dtype=np.uint32).view(F32),
    "small-integers": lambda rng, k: rng.integers(-100, 101, k),
    "wide": lambda rng, k: rng.standard_normal(k) * 10.0 ** rng.integers(-46, 40, k),
    "special": lambda rng, k: rng.choice(SPECIAL_VALUES, k),
}


def fill_from_pools(target, rng, styles):
    pick = rng.integers(0, len(styles), target.size)
    for k, style in enumerate(styles):
        where = pick == k
        target[where] = POOLS[style](rng, int(where.sum()))


def typed_values(dtype, n, rng, styles):
    """n values of dtype, each drawn in one of the given styles; casts that
    overflow or lose NaNs are intended here, so their warnings are not."""
    native = dtype.newbyteorder("=")
    values = np.zeros(n, native)
    with warnings.catch_warnings(), np.errstate(all="ignore"):
        warnings.simplefilter("ignore")
        if dtype.kind == "b":
            values[...] = rng.random(n) < 0.5
        elif dtype.kind in "iu":
            info = np.iinfo(native)
            values[...] = rng.integers(info.min, info.max, n, endpoint=True, dtype=native)
            edges = np.array([0, 1, info.min, info.max, info.max // 2, max(info.min, -100)], native)
            some = rng.random(n) < 0.5
            values[some] = rng.choice(edges, int(some.sum()))
        elif dtype.kind == "c":
            fill_from_pools(values.real, rng, styles)
            fill_from_pools(values.imag, rng, styles)
        else:
            fill_from_pools(values, rng, styles)
        return values.astype(dtype)


def divisor_of(length, rng):
    divisors = [k for k in range(1, length + 1) if length % k == 0] or [2]
    return int(rng.choice(divisors))


def arranged(values, layout, rng):
    """The values laid out as the given kind of array (or Python object)."""
    n = len(values)
    if layout == "strided":
        step = int(rng.integers(2, 4))
        spread = np.zeros(n * step, values.dtype)
        spread[::step] = values
        return spread[::step]
    if layout == "reversed":
        return values[::-1].copy()[::-1]
    if layout.startswith("2-d"):
        rows = divisor_of(n, rng)
        grid = values.reshape(rows, -1) if n else values.reshape(rows, 0)
        if layout == "2-d-fortran":
            return np.asfortranarray(grid)
        if layout == "2-d-transposed":
            return grid.T
        return grid
    if layout == "odd-byte-offset":
        raw = np.zeros(values.nbytes + 1, np.uint8)
        shifted = raw[1:].view(values.dtype)
        shifted[...] = values
        return shifted
    if layout == "list":
        return values.tolist()
    if layout == "0-d":
        return values[:1].reshape(()) if n else np.array(0, values.dtype)
    if layout == "python-scalar":
        return values[0].item() if n else 0
    return values


@st.composite
def coefficient(draw, n, one_d_share):
    """One coefficient argument meant for a batch of n quartics: mostly of
    length n, sometimes longer or shorter, sometimes not an array at all."""
    # Rare choices come from the seeded generator: Hypothesis draws the
    # simplest value, and so the rare branch, far more often than its share.
    rng = np.random.default_rng(draw(st.integers(0, 2**32 - 1)))
    if rng.random() < 1 / 60:
        return NOT_CONVERTIBLE[rng.integers(len(NOT_CONVERTIBLE))]
    length = max(0, n + draw(st.sampled_from([0] * 20 + [1, 7, -1, -n])))
    dtype = draw(st.sampled_from(DTYPES))
    styles = draw(st.lists(st.sampled_from(STYLES), min_size=1, max_size=4, unique=True))
    layout = draw(st.sampled_from(ONE_D if rng.random() < one_d_share else LAYOUTS))
    return arranged(typed_values(dtype, length, rng, styles), layout, rng)


@st.composite
def calls(draw):
    n = draw(st.one_of(st.integers(1, 40), st.integers(0, 3000)))
    # a is mostly one-dimensional, so that most calls get as far as solving.
    return tuple(draw(coefficient(n, 0.9 if k == 0 else 0.8)) for k in range(5))


def expected_outcome(args):
    """What QuarticMinimum must do with args: an (error type, message pattern)
    pair, or the result array computed from contiguous float32 copies."""
    try:
        a, b, c, d, _ = (np.array(x, dtype=F32, order="C") for x in args)
    except Exception:  # NumPy refuses it, possibly through a warning made an error
        return TypeError, "incompatible function arguments"
    if a.ndim != 1:
        return RuntimeError, f"^ha.ndim != 1\nha.ndim: {a.ndim}\n$"
    n = a.size
    for name, x in zip("bcd", (b, c, d)):
        if x.size < n:
            return ValueError, f"^{name} holds {x.size} elements?, fewer than the {n} quartics"
    return Tarvex.QuarticMinimum(a, *(x.reshape(-1)[:n].copy() for x in (b, c, d)), 0.0, False)


def snapshot(args):
    return [x.tobytes() if isinstance(x, np.ndarray) else repr(x) for x in args]


@given(args=calls(), quiet=st.sampled_from([True, True, True, False]))
def test_any_input_gives_documented_error_or_contiguous_float32_result(args, quiet):
    before = snapshot(args)
    with warnings.catch_warnings():
        if quiet:  # as outside pytest: NumPy's cast warnings do not stop the call
            warnings.simplefilter("ignore", RuntimeWarning)
            warnings.simplefilter("ignore", ComplexWarning)
        expected = expected_outcome(args)
        event(expected[0].__name__ if isinstance(expected, tuple) else "solved")
        if isinstance(expected, tuple):
            with pytest.raises(expected[0], match=expected[1]):
                Tarvex.QuarticMinimum(*args, False)
        else:
            result = Tarvex.QuarticMinimum(*args, False)
            assert result.dtype == F32 and result.flags.c_contiguous and result.flags.owndata
            assert_same_bits(result, expected)
    assert snapshot(args) == before, "an input was modified"


@st.composite
def float32_batches(draw, max_n=3000):
    n = draw(st.one_of(st.integers(1, 40), st.integers(0, max_n)))
    rng = np.random.default_rng(draw(st.integers(0, 2**32 - 1)))
    styles = draw(st.lists(st.sampled_from(STYLES), min_size=1, max_size=4, unique=True))
    return [typed_values(np.dtype(F32), n, rng, styles) for _ in range(4)]


@given(batch=float32_batches())
def test_batch_equals_single_thread_reference(batch):
    reference = testing.solve_reference(*batch, "kernels")
    assert_same_bits(Tarvex.QuarticMinimum(*batch, 0.0, False), reference)


@given(batch=float32_batches(), cuts=st.lists(st.floats(0, 1), max_size=6))
def test_any_split_of_a_batch_gives_the_same_bits(batch, cuts):
    # Sub-batches start at arbitrary element offsets, so their data are not
    # aligned to anything wider than a float.
    n = len(batch[0])
    edges = sorted({0, n, *(int(cut * n) for cut in cuts)})
    whole = Tarvex.QuarticMinimum(*batch, 0.0, False)
    parts = [
        Tarvex.QuarticMinimum(*(x[lo:hi] for x in batch), 0.0, False) for lo, hi in zip(edges, edges[1:])
    ]
    assert_same_bits(np.concatenate([whole[:0], *parts]), whole)
