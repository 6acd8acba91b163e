"""Batches for the global minimiser's tests, shared with their subprocesses."""

import numpy as np


def mixed_batch(n, seed=5):
    """Normal, integer and wide-scale coefficients with special values
    sprinkled in; mostly a > 0."""
    rng = np.random.default_rng(seed)
    normal = rng.standard_normal((4, n))
    ints = rng.integers(-100, 101, (4, n)).astype(np.float64)
    wide = rng.standard_normal((4, n)) * 10.0 ** rng.integers(-150, 150, (4, n))
    pick = rng.integers(0, 3, n)
    cols = [np.choose(pick, [x, i, w]) for x, i, w in zip(normal, ints, wide)]
    specials = np.array([0.0, -0.0, np.nan, np.inf, -np.inf, 5e-324, 1e308])
    for col in cols:
        hit = rng.random(n) < 0.01
        col[hit] = rng.choice(specials, hit.sum())
    cols[0] = np.where(rng.random(n) < 0.9, np.abs(cols[0]), cols[0])
    return cols


def scale_edge_batch(n, seed=6):
    """b, c and d near 2**k, 2**2k and 2**3k times a with |k| up to 1100,
    each at its share or far below it: scales beyond the normal exponents,
    and scaled coefficients that are subnormal or vanish."""
    rng = np.random.default_rng(seed)
    ea = rng.integers(-1074, 1024, n)
    k = rng.integers(-1100, 1101, n)

    def power(e):
        # Exponents above the doubles would overflow to inf; mixed_batch has those.
        return np.ldexp(1.0 + rng.random(n), np.clip(e, -1200, 1023).astype(np.int32))

    cols = [power(ea)]
    for multiple in (1, 2, 3):
        drop = np.where(rng.random(n) < 0.25, 0, rng.integers(-1100, 3, n))
        cols.append(power(ea + multiple * k + drop) * rng.choice([-1.0, 1.0], n))
    return cols
