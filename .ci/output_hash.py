"""Print one SHA-256 of QuarticMinimum's output bytes per fixed batch.

The batches are built from SHAKE-256 output with exact integer and power-of-two
arithmetic only, never from NumPy's random generators (whose streams may change
between releases) nor from math functions (whose last bits may), so any
interpreter and any NumPy build the same inputs; equal lines then mean equal
output bits. Run with the module installed: python .ci/output_hash.py
"""

import hashlib
import itertools
import sys

import numpy as np

import Tarvex


def words(label, n):
    return np.frombuffer(hashlib.shake_256(label.encode()).digest(4 * n), dtype="<u4").copy()


def integers(n):
    """Integers from -100 to 100, like the dry run's."""
    return [((words(f"integers-{k}", n) % 201).astype(np.int32) - 100).astype(np.float32) for k in "abcd"]


def mixed_scale(n):
    """24-bit signed mantissas times 2**e, e spread differently per coefficient."""
    columns = []
    for k, spread in zip("abcd", (12, 20, 30, 40)):
        mantissa = (words(f"mantissa-{k}", n) >> np.uint32(8)).astype(np.int64) - (1 << 23)
        exponent = (words(f"exponent-{k}", n) % (2 * spread + 1)).astype(np.int32) - spread - 23
        columns.append(np.ldexp(mantissa.astype(np.float32), exponent))
    return columns


def raw_bits(n):
    """Every float32 pattern is possible: NaNs, infinities, subnormals, signed zeros."""
    return [words(f"bits-{k}", n).view(np.float32) for k in "abcd"]


SPECIAL = np.array(
    [
        0.0,
        -0.0,
        1.0,
        -1.0,
        0.5,
        -6.0,
        8.0,
        1e-5,
        1e20,
        -3e38,
        np.inf,
        -np.inf,
        np.nan,
        np.finfo(np.float32).max,
        np.finfo(np.float32).tiny,
        np.nextafter(np.float32(0), np.float32(1)),
    ],
    dtype=np.float32,
)


def special(_n):
    """Every combination of the special values for a, b, c and d."""
    rows = np.array(list(itertools.product(range(len(SPECIAL)), repeat=4)))
    return [SPECIAL[rows[:, k]] for k in range(4)]


def float64_inputs(n):
    """Doubles with more bits than a float holds, so that the module's conversion rounds."""
    return [words(f"float64-{k}", n).astype(np.float64) * (200.0 / 2**32) - 100.0 for k in "abcd"]


def solve(a, b, c, d):
    return Tarvex.QuarticMinimum(a, b, c, d, np.zeros(len(a), np.float32), False)


def small_calls():
    """Batches shorter than, equal to and just past the solver's blocks."""
    a, b, c, d = mixed_scale(600)
    start = 0
    for size in (0, 1, 3, 15, 16, 17, 255, 256, 257):
        yield solve(
            a[start : start + size], b[start : start + size], c[start : start + size], d[start : start + size]
        )
        start = (start + size) % 300


BATCHES = [
    ("integers", integers, 1_000_003),
    ("mixed-scale", mixed_scale, 1_000_000),
    ("raw-bits", raw_bits, 262_147),
    ("special", special, None),
    ("float64-inputs", float64_inputs, 100_003),
]


def main():
    print(f"Python {sys.version.split()[0]}, NumPy {np.__version__}", file=sys.stderr)
    for name, make, n in BATCHES:
        x = solve(*make(n))
        assert x.dtype == np.float32, x.dtype
        print(f"{name} {len(x)} {hashlib.sha256(x.tobytes()).hexdigest()}")
    digest = hashlib.sha256()
    sizes = []
    for x in small_calls():
        digest.update(x.tobytes())
        sizes.append(len(x))
    print(f"small-calls {sum(sizes)} {digest.hexdigest()}")


if __name__ == "__main__":
    main()
