"""Accuracy of `quartic_argmin` against a 50-digit reference, class by class.

Run after `pip install ".[test]"` (mpmath comes with the test extras):

    python benchmarks/argmin_accuracy.py [--count 500] [--seed 1]

For each class of random quartics it reports the largest position error in
units in the last place of the exact minimiser (float64), the largest value
gap f(result) - f(exact) in units of rounding (eps times the sum of the
terms' magnitudes at the minimiser), how many results are neither within 4
ulp nor within 4 units of value, how many landed in the wrong basin (the
local minimum nearest the result is not the global one, and its value is
higher by more than 4 units), and how many are NaN.

A second table does the same for the lowest point on an interval
(`lo=`, `hi=`): the largest value gap against the lowest of the ends and
the local minima inside, how many gaps exceed 4 units, how many results
that should be an end are not that end exactly (where the runner-up is
clearly higher), and how many are NaN where a lowest point exists or not
NaN where none does.
"""

import argparse
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))

import Tarvex  # noqa: E402
from argmin_reference import BoundedMinimum, Minimum, _curvature  # noqa: E402

ULPS = 4
VALUE_UNITS = 4


def classes(rng, n):
    def wells(tilt):
        return np.ones(n), np.zeros(n), -2 * np.ones(n), tilt

    x0 = rng.uniform(-1, 1, n)
    k = 10.0 ** rng.uniform(-3, 3, n)
    return {
        "integers -100..100": _integers(rng, n),
        "standard normal": (np.abs(rng.standard_normal(n)), *rng.standard_normal((3, n))),
        "double wells, tilt 1e-15..1e-3": wells(rng.choice([-1, 1], n) * 10.0 ** rng.uniform(-15, -3, n)),
        "fourth powers k(x - x0)^4": (k, -4 * k * x0, 6 * k * x0**2, -4 * k * x0**3),
        "wide scales 1e-150..1e150": tuple(
            np.abs(v) if i == 0 else v
            for i, v in enumerate(rng.standard_normal((4, n)) * 10.0 ** rng.integers(-150, 151, (4, n)))
        ),
        "minima near zero 1e-12..1e-3": (
            np.ones(n),
            rng.standard_normal(n),
            np.abs(rng.standard_normal(n)) + 0.1,
            rng.choice([-1, 1], n) * 10.0 ** rng.uniform(-12, -3, n),
        ),
        "two wells far out, 1e3..1e6": _shifted_wells(rng, n, 10.0 ** rng.uniform(3, 6, n)),
    }


def bounded_classes(rng, n):
    """Each class: coefficients and the interval's ends."""

    def around(centre, width):
        lo = centre - width * rng.uniform(0, 1, n)
        return lo, lo + width * rng.uniform(0, 1, n)

    ints = rng.integers(-100, 101, (4, n)).astype(np.float64)
    tilt = rng.choice([-1, 1], n) * 10.0 ** rng.uniform(-15, -3, n)
    negative = rng.integers(-100, 101, (4, n)).astype(np.float64)
    negative[0] = -np.abs(negative[0]) - 1
    half = _integers(rng, n)
    open_side = rng.random(n) < 0.5
    half_lo = np.where(open_side, -np.inf, rng.uniform(-3, 3, n))
    half_hi = np.where(open_side, rng.uniform(-3, 3, n), np.inf)
    wide = [
        np.abs(v) if i == 0 else v
        for i, v in enumerate(rng.standard_normal((4, n)) * 10.0 ** rng.integers(-150, 151, (4, n)))
    ]
    wide_x = Tarvex.quartic_argmin(*wide)
    wide_width = np.abs(wide_x) * 10.0 ** rng.uniform(-8, 1, n)
    return {
        "integers, a of both signs, random intervals": (*ints, *around(rng.uniform(-3, 3, n), 4.0)),
        "double wells, tilt 1e-15..1e-3, one or both wells": (
            np.ones(n),
            np.zeros(n),
            -2 * np.ones(n),
            tilt,
            *around(rng.uniform(-1.5, 1.5, n), 3.0),
        ),
        "a < 0, finite intervals": (*negative, *around(rng.uniform(-3, 3, n), 4.0)),
        "half-bounded intervals": (*half, half_lo, half_hi),
        "wide scales, intervals near the minimum": (*wide, *around(wide_x, wide_width)),
        "wide scales, a of both signs, intervals of any scale": (
            *(rng.choice([-1, 1], (4, n)) * 10.0 ** rng.uniform(-150, 150, (4, n))),
            *around(
                rng.choice([-1, 1], n) * 10.0 ** rng.uniform(-100, 100, n), 10.0 ** rng.uniform(-100, 100, n)
            ),
        ),
    }


def _integers(rng, n):
    a, b, c, d = rng.integers(-100, 101, (4, n)).astype(np.float64)
    a = np.abs(a)
    a[a == 0] = 1
    return a, b, c, d


def _shifted_wells(rng, n, x0):
    """(x - x0)^4 - 2w²(x - x0)² + t·w³(x - x0), expanded: two wells around x0."""
    w = 10.0 ** rng.uniform(-1, 1, n) * x0 * 1e-3
    t = rng.uniform(-0.5, 0.5, n)
    a = np.ones(n)
    b = -4 * x0
    c = 6 * x0**2 - 2 * w**2
    d = -4 * x0**3 + 4 * w**2 * x0 + t * w**3
    return a, b, c, d


def wrong_basin(exact, got):
    """The result sits nearer another local minimum than the global one, and
    that minimum is higher by more than rounding."""
    import mpmath

    minima = [(x, v) for x, v in zip(exact.points, exact.values) if _curvature(*exact.coeffs, x) >= 0]
    nearest = min(minima, key=lambda p: abs(p[0] - mpmath.mpf(got)))
    if nearest[0] == exact.x:
        return False
    gap = (nearest[1] - exact.value) / (exact.scale * mpmath.mpf(2) ** -52)
    return gap > VALUE_UNITS


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=500)
    parser.add_argument("--seed", type=int, default=1)
    options = parser.parse_args()
    rng = np.random.default_rng(options.seed)
    print("| class | quartics | max ulp | max value gap | outside both | wrong basin | NaN |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for name, coefficients in classes(rng, options.count).items():
        coefficients = [np.asarray(v, dtype=np.float64) for v in coefficients]
        got = Tarvex.quartic_argmin(*coefficients)
        worst_ulp = worst_gap = 0.0
        outside = basins = nans = 0
        for i in range(options.count):
            row = [float(v[i]) for v in coefficients]
            if np.isnan(got[i]):
                nans += 1
                continue
            exact = Minimum(*row)
            ulps = exact.ulps(got[i])
            gap = exact.value_gap(got[i])
            worst_ulp = max(worst_ulp, ulps)
            worst_gap = max(worst_gap, gap)
            outside += not (ulps <= ULPS or gap <= VALUE_UNITS)
            basins += wrong_basin(exact, got[i])
        print(
            f"| {name} | {options.count} | {worst_ulp:.3g} | {worst_gap:.3g} | {outside} | {basins} | {nans} |"
        )
    print()
    bounded_table(rng, options.count)


def bounded_table(rng, count):
    print("| class, on an interval | quartics | max value gap | above 4 units | end not exact | NaN wrong |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, arguments in bounded_classes(rng, count).items():
        arguments = [np.asarray(v, dtype=np.float64) for v in arguments]
        *coefficients, lo, hi = arguments
        got = Tarvex.quartic_argmin(*coefficients, lo=lo, hi=hi)
        worst_gap = 0.0
        above = inexact_ends = nan_wrong = 0
        for i in range(count):
            exact = BoundedMinimum(*(float(v[i]) for v in arguments))
            if exact.x is None or np.isnan(got[i]):
                nan_wrong += (exact.x is None) != bool(np.isnan(got[i]))
                continue
            gap = exact.value_gap(got[i])
            worst_gap = max(worst_gap, gap)
            above += gap > VALUE_UNITS
            clear = exact.is_end and exact.runner_up_gap() > 1e3
            inexact_ends += clear and got[i] != float(exact.x)
        print(f"| {name} | {count} | {worst_gap:.3g} | {above} | {inexact_ends} | {nan_wrong} |")


if __name__ == "__main__":
    main()
