"""Batches in which one chosen single-precision value of the solve
overflows, and an independent NumPy replica of those values that says, quartic
by quartic, whether any of them is infinite or NaN."""

import numpy as np

F32 = np.float32


def _magnitudes(rng, n, low, high):
    """Both signs, magnitudes log-uniform from low to high."""
    return rng.choice([-1.0, 1.0], n) * np.exp(rng.uniform(np.log(low), np.log(high), n))


def _ordinary(rng, n):
    return rng.integers(-100, 101, n).astype(np.float64)


def _columns(a, b, c, d):
    with np.errstate(over="ignore"):
        return tuple(np.clip(np.stack([a, b, c, d]), -3.4e38, 3.4e38).astype(F32))


# Each generator takes (rng, n) and returns (a, b, c, d) as float64 columns in
# which the named value overflows while the values that feed it mostly do not.
# B = 0.75·b/a, C = 0.5·c/a, D = 0.25·d/a; Q = C/3 − B²/9; R = CB/6 − B³/27 − D/2.
def _quotient(rng, n):
    a = _magnitudes(rng, n, 1e-38, 1e-20)
    return a, np.abs(a) * _magnitudes(rng, n, 1e39, 1e50), np.zeros(n), np.zeros(n)


def _b_squared(rng, n):
    a = _magnitudes(rng, n, 1e-3, 1e3)
    return a, a * _magnitudes(rng, n, 3e19, 1e37), _ordinary(rng, n), _ordinary(rng, n)


def _b_cubed(rng, n):
    a = _magnitudes(rng, n, 1e-3, 1e3)
    return a, a * _magnitudes(rng, n, 1.1e13, 2e19), _ordinary(rng, n), _ordinary(rng, n)


def _c_times_b(rng, n):
    B = _magnitudes(rng, n, 1e5, 1e6)
    C = _magnitudes(rng, n, 1, 1) * 3.4e38 / np.abs(B) * rng.uniform(1.1, 2.5, n)
    return np.ones(n), B / 0.75, 2 * C, _ordinary(rng, n)


def _scaled_q(rng, n):
    return np.ones(n), np.zeros(n), _magnitudes(rng, n, 2.1e34, 3e38), _ordinary(rng, n)


def _scaled_r(rng, n):
    return np.ones(n), np.zeros(n), np.zeros(n), _magnitudes(rng, n, 2.8e34, 3e38)


def _q_cubed(rng, n):
    # |Q| from 7e12 (Q³ beyond the float range) while |R| stays below 1.8e19.
    return np.ones(n), np.zeros(n), _magnitudes(rng, n, 4.5e13, 1e33), _magnitudes(rng, n, 1, 3e19)


def _r_squared(rng, n):
    return np.ones(n), np.zeros(n), _magnitudes(rng, n, 1, 1e12), _magnitudes(rng, n, 8e19, 1e34)


def _discriminant(rng, n):
    # R² and Q³ each just below the float range, Q > 0, so that only their sum overflows.
    Q = rng.uniform(5.6e12, 6.9e12, n)
    R = rng.choice([-1.0, 1.0], n) * rng.uniform(1.35e19, 1.8e19, n)
    return np.ones(n), np.zeros(n), 6 * Q, -8 * R


def _v_terms(rng, n):
    # Three critical points of ordinary size, r1 < r2 < r3, with a huge
    # leading coefficient: f at the outer ones leaves the float range
    # although every coefficient and root is finite. f′ = 4a(x − r1)(x − r2)(x − r3).
    a = _magnitudes(rng, n, 1e36, 3e38)
    r1, r2, r3 = np.sort(rng.uniform(-12, 12, (3, n)), axis=0)
    b = -4 / 3 * a * (r1 + r2 + r3)
    c = 2 * a * (r1 * r2 + r1 * r3 + r2 * r3)
    return a, b, c, -4 * a * r1 * r2 * r3


# Keyed by the name single_precision_values gives the value that overflows.
OVERFLOW_GENERATORS = {
    "b/a": _quotient,
    "b_squared": _b_squared,
    "b_cubed": _b_cubed,
    "c_times_b": _c_times_b,
    "scaled_q": _scaled_q,
    "scaled_r": _scaled_r,
    "q_cubed": _q_cubed,
    "r_squared": _r_squared,
    "discriminant": _discriminant,
    "V": _v_terms,
}


def overflowing_batch(name, n, seed=0):
    """n quartics as float32 columns whose single-precision value `name`
    (a key of OVERFLOW_GENERATORS) overflows in most of them."""
    return _columns(*OVERFLOW_GENERATORS[name](np.random.default_rng(seed), n))


def log_uniform_batch(n, seed=0):
    """a > 0 and |b|, |c|, |d| log-uniform from 1e-38 to 1e38, both signs:
    every kind of overflow, mixed with ordinary quartics at every scale."""
    rng = np.random.default_rng(seed)
    a = np.abs(_magnitudes(rng, n, 1e-38, 1e38))
    return _columns(a, *(_magnitudes(rng, n, 1e-38, 1e38) for _ in range(3)))


def not_minima(got, a, b, c, d, best):
    """Where an answer `got` is not a minimum, judged by value against the
    true minimum `best` (quartic_argmin's): `best` lies in the float32 range
    with |best| ≥ 0.1, and `got` is not finite or its value lies above
    f(best) by more than 1e-3 of the size of the terms at `best`
    (|a|·best⁴ + |b|·|best|³ + |c|·best² + |d|·|best|). In float64."""
    got, a, b, c, d = (np.asarray(x, np.float64) for x in (got, a, b, c, d))
    with np.errstate(all="ignore"):

        def f(x):
            return (((a * x + b) * x + c) * x + d) * x

        size = np.abs(a) * best**4 + np.abs(b * best**3) + np.abs(c) * best**2 + np.abs(d * best)
        in_range = np.isfinite(best) & (np.abs(best) <= float(np.finfo(F32).max)) & (np.abs(best) >= 0.1)
        return in_range & ~(f(got) - f(best) <= 1e-3 * size)


def single_precision_values(a, b, c, d, scratch):
    """Every float32 value of the solve, by name, as NumPy computes it in
    float32 (each operation rounded once, as the solver's are). `scratch` is
    the reference's single-precision pass without the double-precision
    retry: its quantised Q and R and its sorted roots. The branch values are
    masked to the quartics that take the branch."""
    v = {}
    with np.errstate(all="ignore"):
        v["b/a"], v["c/a"], v["d/a"] = b / a, c / a, d / a
        v["B"], v["C"], v["D"] = v["b/a"] * F32(0.75), v["c/a"] * F32(0.5), v["d/a"] * F32(0.25)
        B, C, D = v["B"], v["C"], v["D"]
        v["b_squared"] = B * B
        v["b_cubed"] = v["b_squared"] * B
        v["c_times_b"] = C * B
        v["C/3"], v["B²/9"] = C / F32(3), v["b_squared"] / F32(9)
        v["q"] = v["C/3"] - v["B²/9"]
        v["CB/6"], v["B³/27"] = v["c_times_b"] / F32(6), v["b_cubed"] / F32(27)
        v["p"] = v["CB/6"] - v["B³/27"]
        v["r"] = (v["p"].astype(np.float64) - D.astype(np.float64) * 0.5).astype(F32)
        v["scaled_q"], v["scaled_r"] = F32(100000) * v["q"], F32(100000) * v["r"]
        Q, R = scratch["q"], scratch["r"]
        v["Q"], v["R"] = Q, R
        v["q_squared"] = Q * Q
        v["q_cubed"] = v["q_squared"] * Q
        v["r_squared"] = R * R
        v["discriminant"] = v["r_squared"] + v["q_cubed"]
        reduction_finite = np.all([np.isfinite(x) for x in v.values()], axis=0)

        three_roots = v["discriminant"].astype(np.float64) <= 1e-5
        neg_q_cubed = -v["q_cubed"]
        cos_theta = R / np.sqrt(neg_q_cubed)
        trigonometric = reduction_finite & three_roots & (neg_q_cubed > 0) & (np.abs(cos_theta) <= 1)
        cardano = ~trigonometric

        s = np.sqrt(np.maximum(v["discriminant"], F32(0)))
        plus, minus = R + s, R - s
        cube_root_sum = np.cbrt(plus) + np.cbrt(minus)
        for name, x in [("sqrt(disc)", s), ("R+s", plus), ("R-s", minus), ("cube roots", cube_root_sum)]:
            v[name] = np.where(cardano, x, F32(0))
        v["cardano x"] = np.where(cardano, cube_root_sum - B / F32(3), F32(0))

        h, low = scratch["root1"], scratch["root3"]
        powers = {"h": h, "l": low}
        powers["h²"], powers["l²"] = h * h, low * low
        powers["h³"], powers["l³"] = powers["h²"] * h, powers["l²"] * low
        powers["h⁴"], powers["l⁴"] = powers["h³"] * h, powers["l³"] * low
        terms = {
            "T4": (powers["h⁴"] - powers["l⁴"]) * a,
            "T3": (powers["h³"] - powers["l³"]) * b,
            "T2": (powers["h²"] - powers["l²"]) * c,
            "T1": (h - low) * d,
        }
        sums = {"T4+T3": terms["T4"] + terms["T3"]}
        sums["+T2"] = sums["T4+T3"] + terms["T2"]
        sums["V"] = sums["+T2"] + terms["T1"]
        v["cos θ"] = np.where(trigonometric, cos_theta, F32(0))
        for name, x in {**powers, **terms, **sums}.items():
            v[name] = np.where(trigonometric, x, F32(0))
    return v


def overflowed(a, b, c, d, scratch):
    """Per quartic with finite coefficients and a != 0, whether any
    single-precision value of its solve is infinite or NaN; False for the
    others, which have no answer to retry."""
    values = single_precision_values(a, b, c, d, scratch)
    any_non_finite = ~np.all([np.isfinite(x) for x in values.values()], axis=0)
    valid = np.isfinite(a) & np.isfinite(b) & np.isfinite(c) & np.isfinite(d) & (a != 0)
    return any_non_finite & valid
