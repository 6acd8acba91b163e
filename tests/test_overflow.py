"""Quartics for which any single-precision value of the solve overflows (a
quotient by a, B², B³, C·B, the scaled Q or R, Q³, R², the discriminant, or
the powers and terms of V) are solved again in double: no NaN for a quartic
that has an answer, no finite wrong answer left by an overflow on the way,
and nothing else changes."""

import math

import mpmath
import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st

import _tarvex_testing as testing
import Tarvex
from overflow_batches import (
    OVERFLOW_GENERATORS,
    log_uniform_batch,
    not_minima,
    overflowed,
    overflowing_batch,
    single_precision_values,
)
from support import F32, assert_same_bits, integer_batch, normal_batch, overflow_batch, solve, solve_rows

FLOAT_MAX = float(np.finfo(F32).max)
WORKING_DIGITS = 200  # enough for every ratio of float coefficients and its cube


def exact(value):
    return mpmath.mpf(float(F32(value)))


def real_cube_root(v):
    return mpmath.sign(v) * mpmath.cbrt(abs(v))


def critical_points(a, b, c, d):
    """The real roots of f′ = 4a·x³ + 3b·x² + 2c·x + d, ascending, in closed
    form at high precision (so that multiple roots are no trouble). A double
    root, an inflection point, may be dropped: it is never the answer."""
    with mpmath.workdps(WORKING_DIGITS):
        a, b, c, d = map(exact, (a, b, c, d))
        B, C, D = 3 * b / (4 * a), c / (2 * a), d / (4 * a)
        # x = t − B/3 gives t³ + p·t + q = 0.
        p = C - B**2 / 3
        q = 2 * B**3 / 27 - B * C / 3 + D
        if 4 * p**3 + 27 * q**2 < 0:
            scale = 2 * mpmath.sqrt(-p / 3)
            cosine = max(-1, min(1, 3 * q / (p * scale)))
            angle = mpmath.acos(cosine) / 3
            ts = [scale * mpmath.cos(angle - 2 * mpmath.pi * k / 3) for k in range(3)]
        elif p == 0:
            ts = [real_cube_root(-q)]
        else:
            # Cardano, taking the larger cube root and the other from u·v = −p/3.
            s = mpmath.sqrt(q**2 / 4 + p**3 / 27)
            u = real_cube_root(-q / 2 - s if q > 0 else -q / 2 + s)
            ts = [u - p / (3 * u)]
        return sorted(t - B / 3 for t in ts)


def chosen_position(a, b, c, d):
    """The solver's rule on the exact critical points: the one real root, or
    of three the outer one with the lower value (the larger on a tie). For
    a > 0 that is the global minimum; for a < 0 the lower outer maximum."""
    points = critical_points(a, b, c, d)
    if len(points) == 1:
        return points[0]
    with mpmath.workdps(WORKING_DIGITS):
        A, B, C, D = map(exact, (a, b, c, d))
        low, high = points[0], points[-1]
        value = [((A * x + B) * x + C) * x * x + D * x for x in (low, high)]
        return high if value[1] <= value[0] else low


def tolerance(a, b, c, d, x, eps):
    """How far the closed form may land from the exact critical point x.

    The solver works on the monic derivative x³ + Bx² + Cx + D through
    Q = C/3 − B²/9 and R = CB/6 − B³/27 − D/2, both rounded to five decimal
    places (an error of up to 5e-6 each) and each carrying the rounding of
    its largest term at the working precision eps. With y = x + B/3 the
    cubic is y³ + 3Q·y − 2R = 0, so to first order a root moves by
    (2·δR + 3|y|·δQ) / |3y² + 3Q|; twice that is allowed. On top come the
    cancellations of the last steps (cube roots or the scaled cosines, of
    magnitude up to |y| + 2√|Q|, and B/3), a few roundings each; the
    decimal constants 6.2831854 and 12.5663708 that stand for 2π and 4π,
    which turn the angles of two of the three roots by up to 6.3e-8 radians
    and so move them by up to 2√|Q|·6.3e-8; and the final rounding to
    float32."""
    with mpmath.workdps(WORKING_DIGITS):
        a, b, c, d = map(exact, (a, b, c, d))
        B, C, D = b / a * mpmath.mpf(0.75), c / a / 2, d / a / 4
        Q = C / 3 - B**2 / 9
        y = x + B / 3
        slope = abs(3 * y**2 + 3 * Q)
        dQ = 5e-6 + eps * (abs(C) / 3 + B**2 / 9)
        dR = 5e-6 + eps * (abs(C * B) / 6 + abs(B) ** 3 / 27 + abs(D) / 2)
        moved = 2 * (2 * dR + 3 * abs(y) * dQ) / slope
        cancelled = 4 * eps * (abs(y) + 2 * mpmath.sqrt(abs(Q)) + abs(B) / 3)
        turned = 2 * mpmath.sqrt(abs(Q)) * 6.3e-8
        return float(moved + cancelled + turned) + float(np.spacing(F32(abs(float(x)))))


SINGLE = 2.0**-21  # a few float32 roundings
DOUBLE = 2.0**-50  # a few double roundings

# (a, b, c, d), the precision the answer is computed in. |b/a| crosses the
# float32 overflow (from about 1e7 on) and goes far beyond; a tiny a, a huge
# c or d overflow in the same way.
QUARTICS = [
    pytest.param((1e-6, 1, 1, 1), SINGLE, id="b/a=1e6-below-the-boundary"),
    pytest.param((1, 1e6, 0, 1), SINGLE, id="b=1e6-below-the-boundary"),
    pytest.param((1e-8, 1, 1, 1), DOUBLE, id="b/a=1e8"),
    pytest.param((1, 1e8, 0, 1), DOUBLE, id="b=1e8"),
    pytest.param((1e-12, 1, 1, 1), DOUBLE, id="b/a=1e12"),
    pytest.param((1, 1e20, 0, 1), DOUBLE, id="b=1e20"),
    pytest.param((1e-30, 1, 1, 1), DOUBLE, id="a=1e-30"),
    pytest.param((1, 1e30, 0, 1), DOUBLE, id="b=1e30"),
    pytest.param((2, -3e30, 1e30, -1e30), DOUBLE, id="minimum-at-positive-1e30"),
    pytest.param((1e-38, 1e-5, 1, 0), DOUBLE, id="a=1e-38-three-critical-points"),
    pytest.param((1e-30, 0, -1, 1e3), DOUBLE, id="two-wells-at-7e14-left-lower"),
    pytest.param((1e-30, -1, 0, 1e20), DOUBLE, id="three-critical-points-at-7.5e29"),
    pytest.param((1e-20, 1, -1e10, 1e15), DOUBLE, id="three-critical-points-at-7.5e19"),
    pytest.param((1, 1e10, -1e30, 0), DOUBLE, id="c=-1e30-two-wells"),
    pytest.param((1, 0, 0, 1e30), DOUBLE, id="d=1e30"),
    pytest.param((1, 1e12, 1e20, -1e30), DOUBLE, id="b,c,d-huge-three-critical-points"),
    pytest.param((-1e-8, 1, 1, 1), DOUBLE, id="negative-a-one-critical-point"),
    pytest.param((-1e-10, 1, 0, -1e19), DOUBLE, id="negative-a-three-critical-points"),
    pytest.param((-1e-20, 1, 0, -1e38), DOUBLE, id="negative-a-three-critical-points-at-1e19"),
    # Finite single-precision answers that an overflow on the way made wrong.
    # Q³ alone overflows: the discriminant is -inf and the trigonometric form
    # ran with a cosine of 0.
    pytest.param((1, 0, -6e13, -4e19), DOUBLE, id="only-q-cubed-overflows"),
    # a·h⁴ and b·h³ overflow, V = inf - inf, and the smaller root (an
    # inflection point near 0) was taken.
    pytest.param((1e37, -4e37, 0, 0), DOUBLE, id="terms-of-v-overflow"),
    # B² overflows; in double the root is far below B/3 = 5.5e22, where the
    # closed form alone keeps no digit of it.
    pytest.param((2.0737069e-23, 4.5724106, 8.079687e28, 2.0058684e37), DOUBLE, id="b-squared-overflows"),
    # Beyond the float range on either side; the last ones overflow even
    # double on the way and are solved on a scaled cubic.
    pytest.param((1e-20, 1e30, 0, 1), DOUBLE, id="minimum-at--7.5e49"),
    pytest.param((1e-20, -1e30, 0, 1), DOUBLE, id="minimum-at-7.5e49"),
    pytest.param((1e-40, 1e30, 0, 1), DOUBLE, id="minimum-at--7.5e69"),
    pytest.param((1e-45, -3e38, 1, 1), DOUBLE, id="minimum-at-1.6e83"),
]


@pytest.mark.parametrize("row, eps", QUARTICS)
def test_position_of_quartics_across_the_overflow_boundary(row, eps):
    got = float(solve_rows([row])[0])
    want = chosen_position(*row)
    if abs(want) > FLOAT_MAX * (1 + 2.0**-24):
        # Beyond the float range: an infinity on the side of the position.
        assert got == math.copysign(math.inf, want)
        return
    assert abs(got - float(want)) <= tolerance(*row, want, eps), float(want)


# Overflowing sizes with a coefficient that leaves no quartic: still NaN.
NO_QUARTIC = [
    (0, 1e30, 1, 1),
    (0, 1, 1e30, 1e30),
    (1e-30, math.inf, 0, 1),
    (1e-30, 1, math.nan, 1),
    (math.inf, 1e30, 0, 1),
    (1e-40, 1e30, 1, -math.inf),
]


@pytest.mark.parametrize("row", NO_QUARTIC, ids=str)
def test_zero_or_non_finite_coefficients_still_give_nan(row):
    assert np.isnan(solve_rows([row])[0])


BATCHES = {
    "overflow": overflow_batch,
    "log-uniform": log_uniform_batch,
    **{
        f"overflowing-{name}": (lambda n, seed, name=name: overflowing_batch(name, n, seed))
        for name in OVERFLOW_GENERATORS
    },
}


@pytest.mark.parametrize("batch", BATCHES)
def test_exactly_the_quartics_with_an_overflow_are_solved_in_double(batch):
    # The literal single-precision passes without the double-precision retry,
    # and an independent NumPy replica of every value they form, against the
    # whole solver: where any value overflowed, the double-precision solve;
    # everywhere else, the single-precision result bit for bit.
    a, b, c, d = BATCHES[batch](20_000, seed=2)
    single = testing.solve_with_scratch(a, b, c, d, "kernels", resolve_overflow=False)
    retried = overflowed(a, b, c, d, single)
    np.testing.assert_array_equal(testing.single_precision_overflows(a, b, c, d)[retried], True)
    want = np.where(retried, testing.solve_in_double(a, b, c, d), single["out"])
    assert_same_bits(solve(a, b, c, d), want)
    # The screen by exponents never lets an overflowing quartic through.
    assert not (testing.overflow_impossible(a, b, c, d, each=True) & retried).any()


@pytest.mark.parametrize("name", OVERFLOW_GENERATORS)
def test_each_generator_overflows_its_value(name):
    a, b, c, d = overflowing_batch(name, 5_000, seed=3)
    single = testing.solve_with_scratch(a, b, c, d, "kernels", resolve_overflow=False)
    values = single_precision_values(a, b, c, d, single)
    assert np.mean(~np.isfinite(values[name])) > 0.5


@pytest.mark.parametrize("make", [integer_batch, normal_batch], ids=["integer", "normal"])
def test_screen_passes_ordinary_tiles(make):
    # Ordinary coefficients must not leave the fast path for the scalar check.
    a, b, c, d = make(TILE_COUNT * testing.tile_size, seed=4)
    tiles = np.split(np.stack([a, b, c, d]), TILE_COUNT, axis=1)
    assert all(testing.overflow_impossible(*tile) for tile in tiles)


TILE_COUNT = 64


def test_answers_at_every_scale_are_minima():
    # Judged by value against the float64 minimiser: the answer's value must
    # lie within 1e-3 of the size of the terms above the minimum. A few
    # quartics with a minimum near 0 and huge Q or R stay off by float32
    # cancellation, the method's known limit; an overflow left 0.7 % wrong.
    a, b, c, d = log_uniform_batch(100_000, seed=5)
    best = Tarvex.quartic_argmin(*(x.astype(np.float64) for x in (a, b, c, d)))
    wrong = not_minima(solve(a, b, c, d), a, b, c, d, best)
    assert wrong.sum() <= 10, np.flatnonzero(wrong)[:10]


def finite_floats():
    return st.floats(-FLOAT_MAX, FLOAT_MAX, width=32, allow_nan=False, allow_infinity=False)


@given(a=finite_floats().filter(lambda v: v != 0), b=finite_floats(), c=finite_floats(), d=finite_floats())
def test_a_finite_quartic_never_gets_nan(a, b, c, d):
    x = float(solve_rows([(a, b, c, d)])[0])
    assert not math.isnan(x)
    if a < 0:
        return
    # A position inside the float range comes back finite, one beyond it as
    # the infinity on its side; in between, either is a correct rounding.
    want = chosen_position(a, b, c, d)
    if abs(want) <= FLOAT_MAX * (1 - 2.0**-20):
        assert math.isfinite(x), float(want)
    elif abs(want) >= FLOAT_MAX * (1 + 2.0**-20):
        assert x == math.copysign(math.inf, want)
