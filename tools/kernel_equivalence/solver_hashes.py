"""Hashes of the fast solver's output on large batches, one line per
instruction-set path and batch, so that two builds can be compared bit for
bit (run it under each and diff the output):

    python tools/kernel_equivalence/solver_hashes.py [--n 10000000]

Batches: random integer coefficients in [-100, 100]; normal coefficients
scaled by 10^k for k uniform in [-12, 12] per coefficient; every combination
of awkward values (zeros, infinities, NaN, subnormal, near-overflow) drawn at
random. NaN payloads count: the solver writes one canonical NaN.
"""

import argparse
import hashlib
import itertools

import numpy as np

import _tarvex_testing as testing

F32 = np.float32
SPECIAL = [
    0.0,
    -0.0,
    1.0,
    -1.0,
    0.5,
    -3.0,
    2.0,
    1e-5,
    -7.5,
    np.inf,
    -np.inf,
    np.nan,
    1e-40,
    -1e-45,
    3e38,
    -3e38,
    1e-20,
    1e20,
    100.0,
    -100.0,
    1.17549435e-38,
]


def integer_batch(n, rng):
    a, b, c, d = rng.integers(-100, 101, size=(4, n)).astype(F32)
    a[a == 0] = 1
    return a, b, c, d


def mixed_scale_batch(n, rng):
    scale = 10.0 ** rng.integers(-12, 13, size=(4, n))
    return tuple((rng.standard_normal((4, n)) * scale).astype(F32))


def special_batch(n, rng):
    rows = np.array(list(itertools.product(SPECIAL, repeat=4)), F32)
    picks = rng.integers(0, len(rows), size=n)
    return tuple(rows[picks].T.copy())


BATCHES = {"integer": integer_batch, "mixed-scale": mixed_scale_batch, "special": special_batch}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, default=10_000_000)
    options = parser.parse_args()
    for name, make in BATCHES.items():
        a, b, c, d = make(options.n, np.random.default_rng(11))
        for path in testing.supported_paths():
            out = testing.solve_on_path(path, a, b, c, d)
            digest = hashlib.sha256(out.view(np.uint32).tobytes()).hexdigest()[:16]
            print(f"{name:12s} {path:9s} {digest}", flush=True)


if __name__ == "__main__":
    main()
