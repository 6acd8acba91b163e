"""How often finite quartics come back NaN, and where overflow begins.

Run after `pip install .`:

    python benchmarks/nan_share.py [--n 10000000] [--seed 0]

Prints two things. First, the share of NaN results on n quartics whose four
coefficients are standard-normal values, each multiplied by a scale drawn
from {1e-3, 1, 10, 1e3} (every coefficient finite and a != 0). Second, for
the families 1e-k·x⁴ + x³ + x² + x and x⁴ + 10^k·x³ + x, a scan of the ratio
|b/a| = 10^k from 1e3 to 1e38 in steps of 1/100 of a decade: the smallest
ratio whose result is NaN, and how many results of the scan are NaN,
infinite, or finite.
"""

import argparse

import numpy as np

import Tarvex

F32 = np.float32


def solve(a, b, c, d):
    return Tarvex.QuarticMinimum(a, b, c, d, a, False)


def mixed_scale_batch(n, seed):
    rng = np.random.default_rng(seed)
    values = rng.standard_normal((4, n)) * rng.choice([1e-3, 1.0, 10.0, 1e3], (4, n))
    values = values.astype(F32)
    values[0][values[0] == 0] = 1
    return values


def family(name, ratio):
    ratio = ratio.astype(F32)
    ones = np.ones_like(ratio)
    if name == "1e-k·x⁴ + x³ + x² + x":
        return (1 / ratio.astype(np.float64)).astype(F32), ones, ones, ones
    return ones, ratio, np.zeros_like(ratio), ones


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, default=10_000_000)
    parser.add_argument("--seed", type=int, default=0)
    args = parser.parse_args()

    a, b, c, d = mixed_scale_batch(args.n, args.seed)
    x = solve(a, b, c, d)
    nan = int(np.isnan(x).sum())
    print(
        f"mixed-scale normal, n={args.n:,}, seed {args.seed}: {nan:,} NaN "
        f"({100 * nan / args.n:.3f} %), {int(np.isinf(x).sum()):,} infinite"
    )

    ratio = 10.0 ** (np.arange(300, 3801) / 100)
    for name in ("1e-k·x⁴ + x³ + x² + x", "x⁴ + 10^k·x³ + x"):
        x = solve(*family(name, ratio))
        nan = np.isnan(x)
        first = f"{ratio[nan][0]:.3g}" if nan.any() else "none"
        print(
            f"{name}, |b/a| from 1e3 to 1e38: first NaN at {first}; "
            f"{int(nan.sum())} NaN, {int(np.isinf(x).sum())} infinite, "
            f"{int(np.isfinite(x).sum())} finite of {ratio.size}"
        )


if __name__ == "__main__":
    main()
