"""The solver's math kernels (round_half_away, acos, cos, cbrt) and its exact
divisions by constants return the correctly rounded float32 result, on every
instruction-set path: on a table of known hard inputs, and on a few million
inputs per function spread over all bit patterns and dense where rounding is
hard.

The sampled check cannot afford mpmath for millions of inputs. It rounds the
double-precision result of NumPy's acos, cos and cbrt, which is within a few
double ulps (about 2^-50 relative) of the true value; that rounding is the
correctly rounded float32 unless the double lies within 2^-40 relative of a
float32 rounding boundary, and those few inputs are decided in mpmath.
test_double_reference_is_well_within_the_margin checks the "few double ulps"
on the machine at hand instead of assuming it. round_half_away and the
divisions have exact references.
"""

import csv
import functools
from pathlib import Path

import mpmath
import numpy as np
import pytest

import _tarvex_testing as testing
from kernel_reference import (
    CANONICAL_NAN,
    COS_MAX_ARG,
    DIVIDE_BY_100000_FLOOR,
    HALF,
    HALF_PI,
    ONE,
    PI,
    SIGN,
    SMALLEST_NORMAL,
    THREE_HALVES_PI,
    boundary_distance,
    expected_bits,
)

F32, F64, U32 = np.float32, np.float64, np.uint32
HARD_CASES = Path(__file__).parent / "data" / "kernel_hard_cases.csv"
PATHS = ["baseline", "avx2", "avx512", "neon"]
KERNELS = testing.kernel_names()
TRANSCENDENTAL = {"acos": np.arccos, "cos": np.cos, "cbrt": np.cbrt}
MARGIN = 2.0**-40  # relative distance from a rounding boundary below which mpmath decides


def run_kernel(function, path, x):
    if path not in testing.supported_paths():
        pytest.skip(f"this CPU cannot run the {path} path")
    return testing.kernel_on_path(path, function, np.ascontiguousarray(x, F32))


def describe(function, x, got, want, index):
    first = index[0]
    return (
        f"{function}: {index.size} of {x.size} results wrong; first {function}({x[first]!r} = "
        f"0x{x.view(U32)[first]:08x}) gave 0x{got.view(U32)[first]:08x}, correctly rounded 0x{want[first]:08x}"
    )


def check(function, x, got, want, any_nan, unclaimed):
    """got must have the bits want, except that where any_nan is set any NaN
    will do, and where unclaimed is set nothing is required."""
    got_bits = got.view(U32)
    wrong = np.where(any_nan, ~np.isnan(got), got_bits != want) & ~unclaimed
    index = np.flatnonzero(wrong)
    assert index.size == 0, describe(function, x, got, want, index)


# ---- the table of hard inputs -------------------------------------------------------------------


@functools.cache
def hard_cases():
    rows = {}
    with HARD_CASES.open(newline="") as f:
        for row in csv.DictReader(line for line in f if not line.startswith("#")):
            rows.setdefault(row["function"], []).append((int(row["input"], 16), row["expected"]))
    return rows


@pytest.mark.parametrize("path", PATHS)
@pytest.mark.parametrize("function", KERNELS)
def test_hard_cases(function, path):
    rows = hard_cases().get(function)
    assert rows, f"{HARD_CASES.name} has no rows for {function}"
    x = np.array([bits for bits, _ in rows], U32).view(F32)
    any_nan = np.array([want == "nan" for _, want in rows])
    want = np.array([0 if want == "nan" else int(want, 16) for _, want in rows], U32)
    check(function, x, run_kernel(function, path, x), want, any_nan, np.zeros(x.size, bool))


# ---- a few million sampled inputs ---------------------------------------------------------------


def around(bits, half_width):
    """The floats whose bit patterns lie within half_width of bits."""
    return np.arange(max(bits - half_width, 0), min(bits + half_width, 2**32), dtype=np.int64).astype(U32)


def both_signs(bits):
    return np.concatenate([bits, bits | U32(SIGN)])


def random_bits(rng, n, low=0, high=2**32):
    return rng.integers(low, high, n, dtype=np.int64).astype(U32)


def sample_inputs(function, seed=2026):
    """Every bit pattern has the same chance, plus dense runs where the
    kernel switches methods or rounding is hard."""
    rng = np.random.default_rng(seed)
    parts = [random_bits(rng, 1 << 21)]
    if function == "round_half_away":
        ties = (rng.integers(-(2**23), 2**23, 1 << 19) + 0.5).astype(F32).view(U32)
        parts += [ties, both_signs(random_bits(rng, 1 << 20, 0, 0x4B000000))]
        parts += [both_signs(around(b, 1 << 14)) for b in (HALF, ONE, 0x4A800000, 0x4B000000)]
    elif function == "acos":
        parts += [both_signs(random_bits(rng, 1 << 20, 0, ONE + 1))]
        parts += [both_signs(around(b, 1 << 15)) for b in (ONE, HALF, 0)]
    elif function == "cos":
        parts += [both_signs(random_bits(rng, 1 << 20, 0, COS_MAX_ARG + 1))]
        parts += [both_signs(around(b, 1 << 14)) for b in (COS_MAX_ARG, HALF_PI, THREE_HALVES_PI, PI, 0)]
    elif function == "cbrt":
        parts += [both_signs(random_bits(rng, 1 << 18, 1, SMALLEST_NORMAL)), both_signs(around(0, 1 << 15))]
        binades = np.arange(1, 255, dtype=np.int64) << 23
        parts += [(binades[:, None] + np.arange(-64, 64)).ravel().astype(U32)]
    else:
        integers = rng.integers(-(2**24), 2**24, 1 << 19).astype(F32).view(U32)
        parts += [integers, both_signs(random_bits(rng, 1 << 18, 1, SMALLEST_NORMAL))]
        parts += [both_signs(around(int(F32(DIVIDE_BY_100000_FLOOR).view(U32)), 1 << 14))]
    return np.concatenate(parts).view(F32)


def correctly_rounded(function, x, double):
    """Round double, the double-precision result for x, to float32, and
    decide the inputs it lies too close to a rounding boundary for in mpmath."""
    bits = double.astype(F32).view(U32)
    for i in np.flatnonzero(boundary_distance(double) <= np.abs(double) * MARGIN):
        bits[i] = expected_bits(function, int(x.view(U32)[i]))
    return bits


def sampled_expectation(function, x):
    """The expected bits for x, where any NaN will do, and where nothing is claimed."""
    with np.errstate(invalid="ignore"):  # signalling NaNs among the inputs
        return _sampled_expectation(function, x)


def _sampled_expectation(function, x):
    xd = x.astype(F64)
    want = x.view(U32).copy()
    any_nan = np.zeros(x.size, bool)
    unclaimed = np.zeros(x.size, bool)
    magnitude_bits = x.view(U32) & U32(0x7FFFFFFF)
    if function == "round_half_away":
        inside = np.abs(xd) < 2.0**23  # the rest are integers, infinities or NaN and pass through
        whole = np.trunc(xd[inside])
        away = np.abs(xd[inside] - whole) >= 0.5
        want[inside] = (
            np.copysign(whole + np.copysign(away.astype(F64), whole), xd[inside]).astype(F32).view(U32)
        )
    elif function in TRANSCENDENTAL:
        if function == "acos":
            inside = np.abs(xd) <= 1.0
        elif function == "cos":
            inside = magnitude_bits <= COS_MAX_ARG
        else:  # cbrt passes +-0, +-inf and NaN through
            inside = np.isfinite(xd) & (xd != 0.0)
        if function != "cbrt":
            want[~inside] = CANONICAL_NAN
        want[inside] = correctly_rounded(function, x[inside], TRANSCENDENTAL[function](xd[inside]))
    else:
        divisor = int(function.removeprefix("divide_by_"))
        want = (x / F32(divisor)).view(U32)  # IEEE division: the correctly rounded quotient
        any_nan = np.isnan(x)
        if divisor == 100000:
            unclaimed = (np.abs(xd) < DIVIDE_BY_100000_FLOOR) & (xd != 0.0)
    return want, any_nan, unclaimed


@functools.lru_cache(maxsize=1)  # the paths of one function run one after the other
def sampled(function):
    x = sample_inputs(function)
    return (x, *sampled_expectation(function, x))


@pytest.mark.parametrize("path", PATHS)
@pytest.mark.parametrize("function", KERNELS)
def test_sampled_inputs_are_correctly_rounded(function, path):
    x, want, any_nan, unclaimed = sampled(function)
    check(function, x, run_kernel(function, path, x), want, any_nan, unclaimed)


@pytest.mark.parametrize("function", TRANSCENDENTAL)
def test_double_reference_is_well_within_the_margin(function):
    # Where the kernels are hard to get right, a reference may be too: next
    # to the zeros of cos, near +-1 for acos, among subnormals; so half the
    # inputs are those with the smallest results in magnitude.
    x = sample_inputs(function)
    with np.errstate(invalid="ignore"):  # signalling NaNs among the inputs
        double = TRANSCENDENTAL[function](x.astype(F64))
    valid = np.flatnonzero(np.isfinite(double) & (double != 0.0))
    smallest = valid[np.argpartition(np.abs(double[valid]), 1000)[:1000]]
    pick = np.concatenate([np.random.default_rng(5).choice(valid, 1000, replace=False), smallest])
    with mpmath.workprec(120):
        high = getattr(mpmath, function)
        exact = np.array(
            [
                float(np.sign(v) * high(mpmath.mpf(abs(float(v)))))
                if function == "cbrt"
                else float(high(mpmath.mpf(float(v))))
                for v in x[pick]
            ]
        )
    error = np.abs(double[pick] - exact) / np.abs(exact)
    worst = error.argmax()
    assert error[worst] <= MARGIN / 64, (
        f"{function}({x[pick][worst]!r}) is off by {error[worst]:.3g} (relative)"
    )
