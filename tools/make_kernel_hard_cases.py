#!/usr/bin/env python3
"""Write tests/data/kernel_hard_cases.csv: the inputs on which the solver's
math kernels and exact divisions are most likely to go wrong, each with the
correctly rounded float32 result from tests/kernel_reference.py (exact
rationals or mpmath at 200 bits).

The rows are the inputs the kernels' comments name, the edges of each
domain and branch, the rounding ties, subnormals, and for acos, cos and cbrt
the inputs whose results lie closest to a float32 rounding boundary among
2^25 random floats of the domain (ranked in double precision, then in
mpmath; a few minutes).

    python3 tools/make_kernel_hard_cases.py            # rewrite the file
    python3 tools/make_kernel_hard_cases.py --hardest 4
"""

import argparse
import csv
import heapq
import os
import sys

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))

from kernel_reference import (  # noqa: E402
    COS_MAX_ARG,
    DIVISORS,
    HALF,
    HALF_PI,
    ONE,
    PI,
    SIGN,
    THREE_HALVES_PI,
    bits_of,
    boundary_distance,
    expected_bits,
    rounding_margin,
)

OUT = os.path.join(ROOT, "tests", "data", "kernel_hard_cases.csv")
SPECIALS = [
    (0x00000000, "+0"),
    (0x80000000, "-0"),
    (0x7F800000, "+inf"),
    (0xFF800000, "-inf"),
    (0x7FC00000, "quiet NaN"),
    (0xFFC12345, "negative quiet NaN with a payload"),
    (0x7F800001, "signalling NaN"),
]


def neighbours(bits, why, below=1, above=1):
    return [(bits + k, why if k == 0 else f"{why}, bits {k:+d}") for k in range(-below, above + 1)]


def named_inputs():
    rows = {
        "round_half_away": [
            *SPECIALS,
            (bits_of(0.5), "tie: 0.5 goes away from zero"),
            (bits_of(-0.5), "tie: -0.5 goes away from zero"),
            (bits_of(1.5), "tie"),
            (bits_of(2.5), "tie: 2.5 goes to 3, not to even 2"),
            (bits_of(-2.5), "tie"),
            (bits_of(4194304.5), "tie with the last fraction bit"),
            (bits_of(8388607.5), "largest tie below 2^23"),
            (bits_of(-8388607.5), "largest negative tie"),
            (0x3EFFFFFF, "0.49999997: adding 0.5 and truncating gives 1"),
            (0xBEFFFFFF, "-0.49999997 rounds to -0"),
            (bits_of(-0.3), "negative fraction rounds to -0"),
            (bits_of(0.3), "positive fraction rounds to +0"),
            (0x3F7FFFFF, "just below 1"),
            (0x00000001, "smallest subnormal"),
            (0x80000001, "smallest negative subnormal"),
            (0x4AFFFFFF, "largest float below 2^23"),
            (0x4B000000, "2^23: every float from here on is an integer"),
            (0x4B000001, "2^23 + 1"),
            (0xCB000000, "-2^23"),
            (0x7F7FFFFF, "largest float"),
        ],
        "acos": [
            *SPECIALS,
            (bits_of(float.fromhex("0x1.110b46p-26")), "pi/2 - x lands on a float midpoint in double"),
            (bits_of(float.fromhex("-0x1.110b46p-26")), "pi/2 - x lands on a float midpoint in double"),
            (bits_of(float.fromhex("0x1.04c444p-12")), "within 2^-57 of a float midpoint"),
            (bits_of(float.fromhex("-0x1.04c444p-12")), "within 2^-57 of a float midpoint"),
            *neighbours(ONE, "1", above=0),
            (ONE + 1, "just above 1: outside the domain"),
            *neighbours(ONE | SIGN, "-1", above=0),
            (ONE + 1 | SIGN, "just below -1: outside the domain"),
            *neighbours(HALF, "0.5, where the reduction switches"),
            *neighbours(HALF | SIGN, "-0.5, where the reduction switches"),
            (0x00000001, "smallest subnormal"),
            (0x80000001, "smallest negative subnormal"),
        ],
        "cos": [
            *SPECIALS,
            *neighbours(COS_MAX_ARG, "6.2831855, the largest argument", above=0),
            (COS_MAX_ARG + 1, "beyond the largest argument"),
            *neighbours(COS_MAX_ARG | SIGN, "-6.2831855", above=0),
            (COS_MAX_ARG + 1 | SIGN, "beyond the smallest argument"),
            *neighbours(HALF_PI, "nearest float to pi/2, a zero of cos"),
            *neighbours(HALF_PI | SIGN, "nearest float to -pi/2"),
            *neighbours(THREE_HALVES_PI, "nearest float to 3pi/2, a zero of cos"),
            *neighbours(PI, "float(pi), where the reduction switches"),
            (bits_of(5.3), "the end of the range the solver uses"),
            (0x00000001, "smallest subnormal"),
            (bits_of(float.fromhex("0x1p-12")), "small argument"),
            (bits_of(1e30), "far outside the domain"),
        ],
        "cbrt": [
            *SPECIALS,
            (0x00000001, "smallest subnormal"),
            (0x00000002, "subnormal"),
            (0x00000003, "subnormal"),
            (0x00012345, "subnormal"),
            (0x00400000, "subnormal 2^-127"),
            (0x007FFFFF, "largest subnormal"),
            (0x80000001, "smallest negative subnormal"),
            (0x807FFFFF, "largest negative subnormal"),
            (0x00800000, "smallest normal"),
            (bits_of(1.0), "exact: 1"),
            (bits_of(8.0), "exact cube: 8"),
            (bits_of(27.0), "exact cube: 27"),
            (bits_of(-27.0), "exact cube, negative"),
            (bits_of(0.125), "exact cube: 1/8"),
            (bits_of(2.0), "exponent remainder 1"),
            (bits_of(4.0), "exponent remainder 2"),
            (0x40FFFFFF, "just below 8"),
            (0x7F7FFFFF, "largest float"),
            (0xFF7FFFFF, "most negative float"),
        ],
    }
    division_inputs = [
        *SPECIALS,
        (bits_of(1.0), "one"),
        (bits_of(-1.0), "minus one"),
        (bits_of(12345.0), "an integer, as the solver divides"),
        (bits_of(-99999.0), "an integer, as the solver divides"),
        (0x00000001, "smallest subnormal: the quotient rounds to 0"),
        (0x00000002, "subnormal"),
        (0x007FFFFF, "largest subnormal"),
        (0x00800000, "smallest normal"),
        (0x7F7FFFFF, "largest float"),
        (0xFF7FFFFF, "most negative float"),
        (0x3F7FFFFF, "just below 1"),
    ]
    for divisor in DIVISORS:
        own = [(bits_of(float(divisor)), "the divisor itself"), (bits_of(float(divisor * 3)), "a multiple")]
        if divisor == 100000:
            floor = bits_of(2.0**-109)
            own += [(floor, "2^-109, the smallest magnitude claimed"), (floor | SIGN, "-2^-109")]
            cases = [row for row in division_inputs if not 0 < (row[0] & 0x7FFFFFFF) < floor]
        else:
            cases = division_inputs
        rows[f"divide_by_{divisor}"] = cases + own
    return rows


SCAN_RANGES = {
    "acos": [(0x00000000, ONE), (SIGN, ONE | SIGN)],
    "cos": [(0x00000000, COS_MAX_ARG)],
    "cbrt": [(0x00000001, 0x7F7FFFFF)],  # cbrt(-x) == -cbrt(x)
}
DOUBLE = {"acos": np.arccos, "cos": np.cos, "cbrt": np.cbrt}


def hardest_inputs(function, count, samples=1 << 25, chunk=1 << 22, seed=10):
    """Of `samples` random inputs, the `count` whose results lie closest to
    a float32 rounding boundary: candidates ranked in double precision, the
    best of them re-ranked by their high-precision margin."""
    rng = np.random.default_rng(seed)
    ranges = SCAN_RANGES[function]
    candidates = []
    for _ in range(samples // chunk):
        lo, hi = ranges[rng.integers(len(ranges))]
        bits = rng.integers(lo, hi + 1, chunk, dtype=np.int64).astype(np.uint32)
        r = DOUBLE[function](bits.view(np.float32).astype(np.float64))
        margin = boundary_distance(r) / np.abs(r)  # relative: ranks like ulps within a factor 2
        margin[~np.isfinite(margin)] = np.inf
        best = np.argpartition(margin, 8 * count)[: 8 * count]
        candidates = heapq.nsmallest(8 * count, candidates + [(margin[i], int(bits[i])) for i in best])
    ranked = sorted((rounding_margin(function, np.uint32(b).view(np.float32)), b) for _, b in candidates)
    return [(b, f"hard to round: {m:.1e} ulp from a rounding boundary") for m, b in ranked[:count]]


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument(
        "--hardest", type=int, default=6, help="hard-to-round inputs per function (default 6)"
    )
    parser.add_argument("--output", default=OUT)
    args = parser.parse_args()
    rows = named_inputs()
    for function in SCAN_RANGES:
        print(f"scanning {function} ...", flush=True)
        rows[function] += hardest_inputs(function, args.hardest)
    os.makedirs(os.path.dirname(args.output), exist_ok=True)
    with open(args.output, "w", newline="") as f:
        f.write(
            "# Generated by tools/make_kernel_hard_cases.py; expected = correctly rounded float32\n"
            "# bits from exact or 200-bit arithmetic, 'nan' = any NaN.\n"
        )
        writer = csv.writer(f, lineterminator="\n")
        writer.writerow(["function", "input", "expected", "why"])
        for function, cases in rows.items():
            seen = set()
            for x_bits, why in cases:
                if x_bits in seen:
                    continue
                seen.add(x_bits)
                want = expected_bits(function, x_bits)
                writer.writerow(
                    [function, f"0x{x_bits:08x}", "nan" if want is None else f"0x{want:08x}", why]
                )
    print(f"wrote {os.path.relpath(args.output, ROOT)}")


if __name__ == "__main__":
    main()
