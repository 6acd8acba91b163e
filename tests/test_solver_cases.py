"""The solver's arithmetic on quartics whose answers are known."""

import math

import numpy as np
import pytest

import _tarvex_testing as testing
from support import F32, assert_same_bits, f32, integer_batch, solve_rows

NAN = math.nan

# (a, b, c, d) -> minimum position, to the digits given.
CASES = [
    pytest.param((1, 0, -2, 0), 0.999995, 6, id="w-shape-equal-minima-takes-larger"),
    pytest.param((1, 0, -6, 8), -2.0, 5, id="double-root-theta-pi"),
    pytest.param((1, 0, -6, -8), 2.0, 5, id="double-root-mirror"),
    pytest.param((1, -4, -1, 6), 3.0, 5, id="two-minima-right-lower"),
    pytest.param((1, 0, -2, 0.5), -1.05745, 5, id="two-minima-left-lower"),
    pytest.param((1, 0, 0, 1), -0.62996, 5, id="one-real-root"),
    pytest.param((-1, 0, 2, 0.5), -0.93040, 5, id="negative-a-three-roots"),
    pytest.param((-1, 0, 0, 1), 0.62996, 5, id="negative-a-one-root"),
    # The trigonometric form is undefined here although the quartic has a
    # plain minimum; Cardano's formula takes over.
    pytest.param((1, 0, 0, 0), 0.0, 7, id="x4-triple-root"),
    pytest.param((1, 4, 6, 4), -1.0, 6, id="shifted-triple-root"),
    pytest.param((1, 0, -0.06, -0.016), 0.21958, 5, id="small-positive-discriminant"),
    pytest.param((1, 0, 0, 0.001), -0.06383, 5, id="q-zero-small-r"),
    pytest.param((1, 0, 0.06, 0), 0.0, 7, id="q-positive-small-discriminant"),
    pytest.param((-1, 0, 0, 0), 0.0, 7, id="negative-x4"),
    # Roots at 3 and 0 (an inflection point): f(3) = -2.7e38 fits in float32,
    # but 1e37·h⁴ and -4e37·h³ overflow on the way; the quartic is solved
    # again in double rather than left to a NaN V.
    pytest.param((1e37, -4e37, 0, 0), 3.0, 5, id="overflowing-values-solved-in-double"),
    # Degenerate and non-finite quartics give NaN.
    pytest.param((0, 1, 1, 1), NAN, 0, id="zero-leading"),
    pytest.param((0, 0, 0, 0), NAN, 0, id="all-zero"),
    pytest.param((NAN, 1, 1, 1), NAN, 0, id="nan-a"),
    pytest.param((1, 0, 0, NAN), NAN, 0, id="nan-d"),
    pytest.param((math.inf, 0, 0, 0), NAN, 0, id="inf-a"),
    pytest.param((1, -math.inf, 0, 0), NAN, 0, id="inf-b"),
    pytest.param((1, 0, math.inf, 0), NAN, 0, id="inf-c"),
]


@pytest.mark.parametrize("row, expected, decimals", CASES)
def test_minimum_position(row, expected, decimals):
    x = float(solve_rows([row])[0])
    if math.isnan(expected):
        assert math.isnan(x)
    else:
        assert round(x, decimals) == pytest.approx(expected, abs=10**-decimals)


def test_cases_do_not_affect_each_other_in_one_batch():
    rows = [case.values[0] for case in CASES]
    together = solve_rows(rows)
    alone = np.concatenate([solve_rows([row]) for row in rows])
    np.testing.assert_array_equal(together, alone)


def scratch_of(rows, math="libm"):
    a, b, c, d = f32(rows).reshape(-1, 4).T.copy()
    return testing.solve_with_scratch(a, b, c, d, math)


# (a, b, c, d) -> B, C, D, Q, R, Q³, discriminant after the reduction.
REDUCTIONS = [
    ((1, 0, -2, 0), (0, -1, 0, "-0.33333", "-0", -0.037035927, -0.037035927)),
    ((1, -4, 0, 0), (-3, 0, 0, "-1", "1", -1, 0)),
    ((3, -4, -12, 0), (-1, -2, 0, "-0.77778", "0.37037", -0.4705116, -0.33333766)),
    ((2, 3, -5, 1), (1.125, -1.25, 0.125, "-0.55729", "-0.34961", -0.17307878, -0.05085162)),
    ((1, 2, 3, 4), (1.5, 1.5, 1, "0.25", "-0.25", 0.015625, 0.078125)),
]
NAMES = ("cubic_b", "cubic_c", "cubic_d", "q", "r", "q_cubed", "discriminant")


@pytest.mark.parametrize("row, values", REDUCTIONS, ids=lambda v: str(v))
def test_reduction_values(row, values):
    scratch = scratch_of([row])
    for name, want in zip(NAMES, values):
        got = scratch[name][0]
        if isinstance(want, str):  # quantised to five decimals: exact, sign included
            assert got == np.float32(want) and np.signbit(got) == want.startswith("-"), name
        else:
            assert got == pytest.approx(want, rel=2e-7, abs=1e-12), name


def test_reduction_of_zero_leading_coefficient():
    scratch = scratch_of([(0, 1, 1, 1)])
    assert [scratch[k][0] for k in ("cubic_b", "cubic_c", "cubic_d")] == [np.inf] * 3
    for name in ("q", "r", "q_cubed", "discriminant"):
        assert np.isnan(scratch[name][0]), name


def test_discriminant_uses_quantised_q_and_r():
    scratch = scratch_of([(1, 0, -2 / 3, 8 / 27)])
    assert scratch["q"][0] == np.float32("-0.11111")
    assert scratch["r"][0] == np.float32("-0.03704")
    assert scratch["discriminant"][0] == pytest.approx(2.605375e-7, rel=1e-5)


def r_of_provisional(value):
    # With a = 1 and b = c = 0 the provisional R is exactly -d / 8.
    return scratch_of([(1, 0, 0, -8 * np.float32(value))])["r"][0]


@pytest.mark.parametrize(
    "provisional, quantised",
    [
        ("0.000025", "0.00003"),  # halfway goes away from zero, not to even
        ("-0.000025", "-0.00003"),
        ("-0.000004", "-0"),  # rounds to a zero that keeps its sign
        ("0.000005", "0.00001"),  # just below 5e-6, yet its product is exactly 0.5
    ],
)
def test_quantisation_rounds_half_away_from_zero(provisional, quantised):
    got = r_of_provisional(provisional)
    assert got == np.float32(quantised)
    assert np.signbit(got) == quantised.startswith("-")


def test_nan_v_takes_the_smaller_root_in_single_precision():
    # Roots near ±1e10: f(h) and f(l) overflow, V = inf − inf is NaN, and the
    # single-precision choice takes the smaller root, where a tie would take
    # the larger. Finite coefficients are then solved again in double; a NaN
    # V from non-finite ones has no retry.
    a, b, c, d = f32([(1, 0, -2e20, 0)]).T.copy()
    single = testing.solve_with_scratch(a, b, c, d, "kernels", resolve_overflow=False)
    assert single["out"][0] == single["root3"][0] == pytest.approx(-1e10, rel=1e-6)


def test_quantisation_overflows_to_infinity():
    scratch = scratch_of([(1, 0, -6e34, 0)])
    for name in ("q", "q_cubed", "discriminant"):
        assert scratch[name][0] == -np.inf, name


def test_one_root_branch_leaves_other_roots_zero():
    scratch = scratch_of([(1, 0, 0, 1), (0, 1, 1, 1)])
    np.testing.assert_array_equal(scratch["root2"], [0, 0])
    np.testing.assert_array_equal(scratch["root3"], [0, 0])
    np.testing.assert_array_equal(scratch["theta"], [0, 0])


def test_three_root_branch_sorts_roots_descending():
    scratch = scratch_of([(1, 0, -2, 0.5), (1, 0, -6, 8)])
    roots = np.stack([scratch["root1"], scratch["root2"], scratch["root3"]])
    assert np.all(roots[0] >= roots[1]) and np.all(roots[1] >= roots[2])
    np.testing.assert_allclose(roots[:, 0], [0.93040, 0.12705, -1.05745], atol=1e-5)
    assert scratch["theta"][1] == pytest.approx(math.pi, abs=1e-6)


@pytest.mark.parametrize(
    "n, threads, shares",
    [
        (10, 4, [(0, 3), (3, 6), (6, 8), (8, 10)]),
        (1, 4, [(0, 1), (1, 1), (1, 1), (1, 1)]),
        (0, 3, [(0, 0)] * 3),
        (7, 1, [(0, 7)]),
    ],
)
def test_static_shares(n, threads, shares):
    assert [testing.static_share(n, threads, t) for t in range(threads)] == shares


@pytest.mark.parametrize("n", [1, 2, 5, 99, 1000, 2**31 - 1])
@pytest.mark.parametrize("threads", [1, 2, 3, 8, 64])
def test_static_shares_cover_the_batch_once(n, threads):
    shares = [testing.static_share(n, threads, t) for t in range(threads)]
    assert shares[0][0] == 0 and shares[-1][1] == n
    assert all(prev[1] == nxt[0] for prev, nxt in zip(shares, shares[1:]))
    assert all(end - begin in (n // threads, n // threads + 1) for begin, end in shares)


def test_angle_shifts_are_the_decimal_constants():
    # The second and third roots use θ + 6.2831854 and θ + 12.5663708 added
    # in double and rounded to float, not 2π and 4π: recomputed from the
    # scratch values with the decimal constants, every three-root quartic's
    # roots come out bit for bit; with 2π and 4π a fifth of them would not.
    a, b, c, d = integer_batch(20_000, seed=3)
    scratch = testing.solve_with_scratch(a, b, c, d, "kernels")
    theta = scratch["theta"]
    three = theta != 0

    def roots(two_pi, four_pi):
        k = scratch["cubic_b"] / F32(3)
        scale = scratch["root_scale"]
        # The kernels' cos is correctly rounded; so is this, but for inputs
        # whose cosine lies within 2^-29 ulp of a rounding boundary.
        cos = lambda w: np.cos((w / F32(3)).astype(np.float64)).astype(F32)  # noqa: E731
        shifted = [(theta.astype(np.float64) + shift).astype(F32) for shift in (two_pi, four_pi)]
        found = np.stack([scale * cos(theta) - k, cos(shifted[0]) * scale - k, cos(shifted[1]) * scale - k])
        return -np.sort(-found, axis=0)[:, three]

    stored = np.stack([scratch["root1"], scratch["root2"], scratch["root3"]])[:, three]
    assert_same_bits(roots(6.2831854, 12.5663708), stored)
    assert (roots(2 * math.pi, 4 * math.pi) != stored).any()


@pytest.mark.parametrize(
    "row, expected",
    [pytest.param((-100, -39, 50, 12), "-0.6183286", id="2pi-would-give--0.61832845")],
)
def test_decimal_angle_shift_reaches_the_result(row, expected):
    assert_same_bits(solve_rows([row]), f32([expected]))


# Both quartics have R / √(−Q³) = −1 in float, so the trigonometric form is
# defined for both; only the threshold on the discriminant decides the branch.
@pytest.mark.parametrize(
    "row, discriminant, three_roots",
    [
        pytest.param((1, 0, -15.56298, 33.41968), 1.9073486e-06, True, id="below-1e-05"),
        pytest.param((1, 0, -30.48366, 91.6144), 1.5258789e-05, False, id="above-1e-05"),
    ],
)
def test_three_root_branch_up_to_a_discriminant_of_1e_05(row, discriminant, three_roots):
    scratch = scratch_of([row], "kernels")
    assert scratch["discriminant"][0] == F32(discriminant)
    assert scratch["theta"][0] == (F32(math.pi) if three_roots else 0)
    assert_same_bits(solve_rows([row]), scratch["out"])
