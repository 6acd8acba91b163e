"""Tarvex.quartic_argmin(..., lo=, hi=): the lowest point on an interval."""

import math

import numpy as np
import pytest

import _tarvex_testing
import Tarvex
from argmin_batches import mixed_batch
from argmin_reference import BoundedMinimum
from support import SANITIZED

argmin = Tarvex.quartic_argmin
F32, F64 = np.float32, np.float64
inf, nan = math.inf, math.nan

# A result passes if the value there is within this many units of rounding
# (eps times the size of f's terms at the true lowest point) of the lowest
# value.
VALUE_UNITS = 4
# Where the runner-up among the candidates lies this far above the lowest,
# the lowest is the only right answer: an end must then come back exactly.
CLEAR_WIN = 1e3


def reference_rows(*columns):
    """The rows to hold against the 400-bit reference: all of them, or under
    the sanitizer (which looks for memory faults in the solve, and slows the
    reference tenfold) every tenth; every row is still solved."""
    rows = list(zip(*columns))
    return rows[::10] if SANITIZED else rows


def check_bounded(a, b, c, d, lo, hi, got):
    exact = BoundedMinimum(a, b, c, d, lo, hi)
    where = f"{(a, b, c, d)} on [{lo}, {hi}]: got {got!r}"
    if exact.x is None:
        assert math.isnan(got), f"{where}, want NaN"
        return
    assert not math.isnan(got), f"{where}, want {float(exact.x)!r}"
    assert lo <= got <= hi, where
    gap = exact.value_gap(got)
    assert gap <= VALUE_UNITS, f"{where}, want {float(exact.x)!r}: value gap {gap:.3g}"
    if exact.is_end and exact.runner_up_gap() > CLEAR_WIN:
        assert got == float(exact.x), f"{where}, want the end {float(exact.x)!r} exactly"


def random_bounded(n, seed):
    """Integer quartics of every sign and degree on random intervals, some
    half-bounded, some unbounded, some a single point."""
    rng = np.random.default_rng(seed)
    a, b, c, d = rng.integers(-20, 21, (4, n)).astype(F64)
    a[rng.random(n) < 0.1] = 0.0
    lo = np.round(rng.uniform(-4, 3, n), 2)
    hi = lo + np.round(rng.uniform(0, 5, n), 2)
    kind = rng.random(n)
    lo[kind < 0.1] = -inf
    hi[(kind >= 0.1) & (kind < 0.2)] = inf
    hi[(kind >= 0.2) & (kind < 0.23)] = lo[(kind >= 0.2) & (kind < 0.23)]
    return a, b, c, d, lo, hi


def missing_terms(n, seed):
    """Each of b, c and d is ±0 at times, else of its share of the scale or
    far below it: with c = 0 a turn of f' lies at exactly 0, and whether a
    minimum lies beyond it depends on the signs of b and d; with b = 0 or
    c > 0, f' may have one real root. The intervals reach 0 or end there,
    as a line search's half line [0, inf) does."""
    rng = np.random.default_rng(seed)
    e = rng.integers(-20, 21, n)

    def term(exponent):
        size = rng.choice([-1.0, 1.0], n) * rng.uniform(1, 2, n) * 2.0**exponent
        return np.where(rng.random(n) < 0.4, rng.choice([0.0, -0.0], n), size)

    a = rng.choice([-1.0, 1.0], n, p=[0.1, 0.9]) * rng.uniform(1, 2, n) * 2.0 ** rng.integers(-3, 4, n)
    b = term(e)
    c = term(2 * e + np.where(rng.random(n) < 0.2, rng.integers(-80, 0, n), 0))
    d = term(3 * e + np.where(rng.random(n) < 0.3, rng.integers(-80, 0, n), 0))
    reach = rng.uniform(0, 4, (2, n)) * 2.0**e
    kind = rng.integers(0, 5, n)
    lo = np.choose(kind, [0.0, -inf, 0.0, -reach[0], -reach[0]])
    hi = np.choose(kind, [inf, 0.0, reach[1], 0.0, reach[1]])
    return a, b, c, d, lo, hi


@pytest.mark.reference
@pytest.mark.parametrize("seed", [0, 1])
@pytest.mark.parametrize(
    "batch, n",
    [(random_bounded, 1500), (missing_terms, 800)],
    ids=["random-integers", "missing-terms"],
)
def test_random_batches_against_the_reference(batch, n, seed):
    a, b, c, d, lo, hi = batch(n, seed)
    got = argmin(a, b, c, d, lo=lo, hi=hi)
    for row in reference_rows(a, b, c, d, lo, hi, got):
        check_bounded(*(float(v) for v in row))


def wells(tilt):
    """x⁴ - 2x² + tilt·x: minima near ±1, the deeper one opposite the tilt."""
    return (1.0, 0.0, -2.0, tilt)


@pytest.mark.parametrize("tilt", [1e-3, 1e-9, 1e-15, 0.0, -1e-15, -1e-9])
@pytest.mark.parametrize(
    "lo, hi",
    [
        pytest.param(-3.0, 3.0, id="both-wells"),
        pytest.param(0.0, 3.0, id="right-well"),
        pytest.param(-3.0, 0.0, id="left-well"),
        pytest.param(-0.5, 0.5, id="between-the-wells"),
        pytest.param(-1.0, 1.0, id="ends-at-the-wells"),
        pytest.param(0.99, 5.0, id="cutting-the-right-well"),
        pytest.param(-inf, 0.2, id="open-left"),
        pytest.param(-0.2, inf, id="open-right"),
    ],
)
def test_nearly_symmetric_double_wells(tilt, lo, hi):
    got = float(argmin(*wells(tilt), lo=lo, hi=hi))
    check_bounded(*wells(tilt), lo, hi, got)


@pytest.mark.parametrize(
    "a, b, c, d, lo, hi, want",
    [
        # a > 0, the global minimum (-1.057...) outside
        pytest.param(*wells(0.5), 0.0, 0.5, 0.5, id="falling-to-hi"),
        pytest.param(*wells(0.5), 1.5, 3.0, 1.5, id="rising-from-lo"),
        pytest.param(*wells(0.5), -0.9, 0.5, -0.9, id="lo-below-hi"),
        pytest.param(*wells(0.5), 2.0, 1e300, 2.0, id="far-hi"),
        pytest.param(*wells(0.5), -1e300, -2.0, -2.0, id="far-lo"),
        pytest.param(*wells(0.5), 1e10, 1e12, 1e10, id="far-right-interval"),
        pytest.param(*wells(0.5), -1e12, -1e10, -1e10, id="far-left-interval"),
        # ties keep the smaller x
        pytest.param(*wells(0.0), -0.5, 0.5, -0.5, id="tie-of-ends"),
        pytest.param(*wells(0.0), -3.0, 1.0, -1.0, id="tie-of-well-and-end"),
        pytest.param(-1.0, 0.0, 0.0, 0.0, -2.0, 2.0, -2.0, id="tie-of-ends-a-negative"),
        pytest.param(0.0, 0.0, -1.0, 0.0, -1.0, 1.0, -1.0, id="tie-of-ends-downward-parabola"),
        pytest.param(0.0, 0.0, 0.0, 0.0, 3.0, 5.0, 3.0, id="constant"),
        pytest.param(0.0, 0.0, 0.0, 0.0, 3.0, inf, 3.0, id="constant-open-right"),
        # a < 0 on a finite interval
        pytest.param(-1.0, 0.0, 0.0, 1.0, -1.0, 2.0, 2.0, id="a-negative-far-end"),
        pytest.param(-1.0, 0.0, 2.0, 0.0, -0.5, 0.6, 0.0, id="a-negative-local-minimum"),
        pytest.param(-1.0, 0.0, 2.0, 0.0, -1.0, 1.5, 1.5, id="a-negative-end-below-the-well"),
        # lower degrees
        pytest.param(0.0, 1.0, 0.0, -3.0, -3.0, 2.0, -3.0, id="cubic-end"),
        pytest.param(0.0, 1.0, 0.0, -3.0, -1.5, 3.0, 1.0, id="cubic-local-minimum"),
        pytest.param(0.0, 1.0, 0.0, -3.0, -1.5, inf, 1.0, id="cubic-open-right"),
        pytest.param(0.0, 0.0, 2.0, 3.0, 0.0, 1.0, 0.0, id="parabola-vertex-left-of-it"),
        pytest.param(0.0, 0.0, 2.0, 3.0, -inf, -1.0, -1.0, id="parabola-vertex-right-of-it"),
        pytest.param(0.0, 0.0, 2.0, 3.0, -1.0, 1.0, -0.75, id="parabola-vertex-inside"),
        pytest.param(0.0, 0.0, 0.0, 2.0, -1.0, inf, -1.0, id="rising-line"),
        pytest.param(0.0, 0.0, 0.0, -2.0, -inf, 4.0, 4.0, id="falling-line"),
        pytest.param(3.0, -1.0, 7.0, 5.0, 0.25, 0.25, 0.25, id="single-point"),
    ],
)
def test_exact_answers(a, b, c, d, lo, hi, want):
    assert argmin(a, b, c, d, lo=lo, hi=hi) == want
    # the same in a vectorised batch, beyond the serial threshold
    batch = argmin(np.full(3000, a), b, c, d, lo=lo, hi=hi)
    assert (batch == want).all()


@pytest.mark.parametrize(
    "a, b, c, d, lo, hi",
    [
        pytest.param(nan, 0.0, -2.0, 0.0, -1.0, 1.0, id="nan-coefficient"),
        pytest.param(1.0, 0.0, inf, 0.0, -1.0, 1.0, id="infinite-coefficient"),
        pytest.param(1.0, 0.0, -2.0, 0.0, nan, 1.0, id="nan-lo"),
        pytest.param(1.0, 0.0, -2.0, 0.0, -1.0, nan, id="nan-hi"),
        pytest.param(1.0, 0.0, -2.0, 0.0, 1.0, -1.0, id="lo-above-hi"),
        pytest.param(1.0, 0.0, -2.0, 0.0, inf, inf, id="only-plus-inf"),
        pytest.param(1.0, 0.0, -2.0, 0.0, -inf, -inf, id="only-minus-inf"),
        pytest.param(-1.0, 0.0, 0.0, 0.0, -inf, 1.0, id="a-negative-open-left"),
        pytest.param(-1.0, 0.0, 0.0, 0.0, -1.0, inf, id="a-negative-open-right"),
        pytest.param(0.0, 1.0, 0.0, 0.0, -inf, 1.0, id="cubic-falling-left"),
        pytest.param(0.0, -1.0, 0.0, 0.0, -1.0, inf, id="cubic-falling-right"),
        pytest.param(0.0, 0.0, -1.0, 0.0, -1.0, inf, id="downward-parabola-open"),
        pytest.param(0.0, 0.0, 0.0, 1.0, -inf, 0.0, id="rising-line-open-left"),
        pytest.param(0.0, 0.0, 0.0, -1.0, 0.0, inf, id="falling-line-open-right"),
        pytest.param(0.0, 0.0, 0.0, 0.0, -inf, 0.0, id="constant-open-left"),
    ],
)
def test_no_lowest_point_gives_nan(a, b, c, d, lo, hi):
    assert math.isnan(argmin(a, b, c, d, lo=lo, hi=hi))
    batch = argmin([a, 1.0] * 3000, [b, 0.0] * 3000, [c, -2.0] * 3000, [d, 0.0] * 3000, lo=lo, hi=hi)
    # among lanes that have an answer on the same interval, if any
    companion = argmin(1.0, 0.0, -2.0, 0.0, lo=lo, hi=hi)
    assert np.isnan(batch[::2]).all()
    np.testing.assert_array_equal(batch[1::2], np.full(3000, companion))


def test_without_a_bound_every_result_keeps_its_bits():
    """Open bounds, given or not, and any interval holding the global minimum
    give the unbounded call's bits, NaN included."""
    cols = mixed_batch(20000)
    want = argmin(*cols).view(np.uint64)
    for bounds in ({"lo": None, "hi": None}, {"lo": -inf, "hi": inf}, {"lo": -inf}, {"hi": inf}):
        np.testing.assert_array_equal(argmin(*cols, **bounds).view(np.uint64), want)
    x = argmin(*cols)
    has = np.isfinite(x)
    with np.errstate(over="ignore"):  # an end beyond the range is an open side
        lo, hi = x[has] - np.abs(x[has]), x[has] + 1.0
    around = argmin(*(v[has] for v in cols), lo=lo, hi=hi)
    np.testing.assert_array_equal(around.view(np.uint64), x[has].view(np.uint64))


# Intervals far inside the quartic's own scale, where the terms that decide
# there fall below the double range at that scale, and other points whose
# position the tile's fixed steps leave rough.
HARD_BOUNDED = [
    pytest.param(
        4.78e-120,
        -9.110166499828042e57,
        1.1509695848821304e47,
        -1.1754172645491275e-123,
        -0.2477,
        1.3472,
        id="cubic-term-rules-at-the-interval",
    ),
    pytest.param(
        4.193783765975042e-86,
        -4.401640830143555e70,
        5.876630278990163e27,
        7.712999489010495e95,
        -inf,
        -0.0748746169836623,
        id="well-far-below-the-scale",
    ),
    pytest.param(
        4.610004984366809e-112,
        -3.251587594336596e17,
        5.751548004004708e81,
        1.860981844967809e-83,
        -3.0976088708472406e-08,
        0.34011126564828764,
        id="vertex-at-1e-165",
    ),
    pytest.param(
        1.1564859773675686e-79,
        4.5547023099133967e46,
        3.138663270145818e100,
        -8.867796521918049e-136,
        -0.024184993686015135,
        0.09524634456620175,
        id="vertex-at-1e-236",
    ),
    pytest.param(
        1.0764866098729757e-56,
        1.3076117665226964e16,
        -3.1559113208626325e81,
        -7.773566865373015e-07,
        4.9488817175449206e28,
        1.1050919644615336e82,
        id="other-well-near-a-double-root",
    ),
    pytest.param(
        float.fromhex("0x1.6eb4031d6a41bp+60"),
        float.fromhex("-0x1.6853d010e8cf3p+949"),
        float.fromhex("-0x1.9a6477eb632f9p+171"),
        float.fromhex("-0x1.f68333f229c39p-874"),
        float.fromhex("-0x1.4ddfab49eafa5p+888"),
        -0.0,
        id="c-below-the-scale-moves-a-turn-off-0",
    ),
]


@pytest.mark.parametrize("a, b, c, d, lo, hi", HARD_BOUNDED)
def test_hard_intervals_against_the_reference(a, b, c, d, lo, hi):
    check_bounded(a, b, c, d, lo, hi, float(argmin(a, b, c, d, lo=lo, hi=hi)))
    batch = argmin(np.full(3000, a), b, c, d, lo=lo, hi=hi)
    assert (batch == batch[0]).all()
    check_bounded(a, b, c, d, lo, hi, float(batch[0]))


def mixed_bounds(n, seed=7):
    rng = np.random.default_rng(seed)
    lo = rng.standard_normal(n) * 10.0 ** rng.integers(-3, 4, n)
    hi = lo + np.abs(rng.standard_normal(n)) * 10.0 ** rng.integers(-3, 4, n)
    lo[rng.random(n) < 0.05] = -inf
    hi[rng.random(n) < 0.05] = inf
    return lo, hi


@pytest.mark.parametrize("path", _tarvex_testing.supported_paths())
def test_every_instruction_set_path_gives_the_same_bits(path):
    cols = mixed_batch(20000)
    lo, hi = mixed_bounds(20000)
    want = argmin(*cols, lo=lo, hi=hi)
    got = _tarvex_testing.argmin_on_path(path, *cols, lo, hi)
    np.testing.assert_array_equal(got.view(np.uint64), want.view(np.uint64))


@pytest.mark.reference
def test_mixed_batch_against_the_reference():
    """Wide scales, specials and a of both signs, on intervals of many sizes."""
    cols = mixed_batch(600, seed=11)
    lo, hi = mixed_bounds(600, seed=12)
    got = argmin(*cols, lo=lo, hi=hi)
    for row in reference_rows(*cols, lo, hi, got):
        check_bounded(*(float(v) for v in row))


# ------------------------------------------------------ arguments and layouts


def strided(x, step=3):
    base = np.zeros(x.shape[:-1] + (x.shape[-1] * step,), x.dtype)
    base[..., ::step] = x
    return base[..., ::step]


BOUND_LAYOUTS = {
    "python-floats": lambda lo, hi: (-0.25, 0.5),
    "zero-dimensional": lambda lo, hi: (np.array(-0.25), np.float32(0.5)),
    "strided": lambda lo, hi: (strided(lo), strided(hi, 2)),
    "float32": lambda lo, hi: (lo.astype(F32), hi.astype(F32)),
    "reversed": lambda lo, hi: (lo[::-1].copy()[::-1], hi[::-1].copy()[::-1]),
    "broadcast-row": lambda lo, hi: (lo[:1], np.broadcast_to(hi[:1], hi.shape)),
    "integers": lambda lo, hi: (np.floor(lo).astype(np.int64), np.ceil(hi).astype(np.int8)),
    "lo-only": lambda lo, hi: (lo, None),
    "hi-only": lambda lo, hi: (None, hi),
}


@pytest.mark.parametrize("layout", BOUND_LAYOUTS)
def test_bound_layouts_give_the_bits_of_contiguous_float64(layout):
    rng = np.random.default_rng(3)
    n = 5000
    a, b, c, d = rng.standard_normal((4, n))
    a = np.abs(a)
    lo = rng.uniform(-2, 1, n)
    hi = lo + rng.uniform(0, 2, n)
    given_lo, given_hi = BOUND_LAYOUTS[layout](lo, hi)
    plain = [
        np.ascontiguousarray(np.broadcast_to(np.asarray(v, F64), (n,))) if v is not None else None
        for v in (given_lo, given_hi)
    ]
    got = argmin(a, b, c, d, lo=given_lo, hi=given_hi)
    want = argmin(a, b, c, d, lo=plain[0], hi=plain[1])
    np.testing.assert_array_equal(got.view(np.uint64), want.view(np.uint64))


def test_bounds_broadcast_with_the_coefficients():
    lo = np.array([[-3.0], [0.0], [1.5]])  # (3, 1)
    got = argmin(*wells(0.5), lo=lo, hi=[1.0, 3.0])  # (2,) → (3, 2)
    assert got.shape == (3, 2)
    for i in range(3):
        for j, hi in enumerate([1.0, 3.0]):
            want = argmin(*wells(0.5), lo=lo[i, 0], hi=hi)
            np.testing.assert_array_equal(got[i, j], want)


def test_bounds_do_not_change_the_result_dtype():
    f32 = [np.ones(3, F32), F32(0), F32(-2), np.array([0.5, 0, -0.5], F32)]
    got = argmin(*f32, lo=np.zeros(3), hi=10.0)
    assert got.dtype == F32
    np.testing.assert_array_equal(got, argmin(*f32, lo=np.zeros(3), hi=10.0, dtype=F64).astype(F32))


def test_out_may_be_a_bound():
    lo = np.linspace(-1.0, 0.5, 4000)
    want = argmin(*wells(0.5), lo=lo.copy(), hi=2.0)
    got = argmin(*wells(0.5), lo=lo, hi=2.0, out=lo)
    assert got is lo
    np.testing.assert_array_equal(lo, want)


@pytest.mark.parametrize(
    "kwargs, error, match",
    [
        pytest.param({"lo": "0"}, TypeError, "lo must hold real numbers", id="text-lo"),
        pytest.param({"hi": 1j}, TypeError, "hi must hold real numbers", id="complex-hi"),
        pytest.param(
            {"lo": np.zeros(3)},
            ValueError,
            r"a, b, c, d and lo could not be broadcast together with shapes \(2,\) \(\) \(\) \(\) \(3,\)",
            id="lo-shape",
        ),
        pytest.param(
            {"lo": 0.0, "hi": np.zeros(3)},
            ValueError,
            r"a, b, c, d, lo and hi could not be broadcast",
            id="hi-shape",
        ),
    ],
)
def test_unsuitable_bounds_are_refused(kwargs, error, match):
    with pytest.raises(error, match=match):
        argmin(np.ones(2), 0.0, -2.0, 0.0, **kwargs)
