#!/usr/bin/env python3
"""Weighted minimax (Remez exchange) fits for the polynomial cores of the
single-precision kernels in solver/kernels/.

Runs in mpmath at 60 digits so the fit itself is not the limiting error; the
coefficients are then rounded to double and the error of the *rounded*
polynomial is re-measured on a dense grid, which is the number quoted in the
headers.  numpy is only used for the dense-grid bookkeeping.

Usage:  python3 tools/math_accuracy/fit_coefficients.py [cbrt|asin|sin|all]
"""

import sys

import mpmath as mp

mp.mp.dps = 60


def remez(g, w, a, b, degree, fixed=(), iters=40, grid=6000, verbose=False):
    """Minimise max_{z in [a,b]} |w(z) * (P(z) - g(z))| over polynomials P of
    the given degree whose lowest coefficients are pinned to `fixed`.
    Returns (coefficients low->high, levelled error)."""
    nf = len(fixed)
    n = degree + 2 - nf  # reference points
    # Chebyshev extrema as the initial reference.
    ref = [mp.mpf(a) + (mp.mpf(b) - a) * (1 - mp.cos(mp.pi * i / (n - 1))) / 2 for i in range(n)]
    xs = [mp.mpf(a) + (mp.mpf(b) - a) * (1 - mp.cos(mp.pi * i / (grid - 1))) / 2 for i in range(grid)]
    gx = [g(x) for x in xs]
    wx = [w(x) for x in xs]
    coeffs, E = None, None
    for it in range(iters):
        # Solve sum c_j z_i^j + (-1)^i E / w(z_i) = g(z_i).
        M = mp.matrix(n, n)
        rhs = mp.matrix(n, 1)
        for i, z in enumerate(ref):
            for j in range(nf, degree + 1):
                M[i, j - nf] = z**j
            M[i, n - 1] = (-1) ** i / w(z)
            rhs[i] = g(z) - sum(mp.mpf(c) * z**k for k, c in enumerate(fixed))
        sol = mp.lu_solve(M, rhs)
        coeffs = [mp.mpf(c) for c in fixed] + [sol[j] for j in range(n - 1)]
        E = abs(sol[n - 1])
        err = [wx[i] * (mp.polyval(coeffs[::-1], xs[i]) - gx[i]) for i in range(grid)]
        # Pick local extrema with alternating sign (one per sign run).
        runs = []
        cur = None
        for i, e in enumerate(err):
            s = e >= 0
            if cur is None or s != cur[0]:
                cur = [s, i]
                runs.append(cur)
            elif abs(e) > abs(err[cur[1]]):
                cur[1] = i
        idx = [r[1] for r in runs]
        # Keep the n largest-contiguous set: drop weakest ends until n remain.
        while len(idx) > n:
            if abs(err[idx[0]]) < abs(err[idx[-1]]):
                idx.pop(0)
            else:
                idx.pop()
        if len(idx) < n:
            break  # converged to numerical limits
        # Refine each extremum locally with a golden-section search.
        newref = []
        for k in idx:
            lo = xs[max(k - 1, 0)]
            hi = xs[min(k + 1, grid - 1)]
            sgn = 1 if err[k] >= 0 else -1

            def f(z, sgn=sgn, coeffs=coeffs):
                return -sgn * w(z) * (mp.polyval(coeffs[::-1], z) - g(z))

            try:
                z = mp.findroot(lambda z: mp.diff(f, z), (lo + hi) / 2) if 0 < k < grid - 1 else xs[k]
                if not (lo <= z <= hi):
                    z = xs[k]
            except Exception:
                z = xs[k]
            newref.append(z)
        maxerr = max(abs(e) for e in err)
        if verbose:
            print(f"  iter {it}: levelled {mp.nstr(E, 5)} max {mp.nstr(maxerr, 5)}")
        if abs(maxerr - E) < E * mp.mpf("1e-6"):
            break
        ref = newref
    return coeffs, E


def remez_rounded(g, w, a, b, degree, pin=2):
    """Fit, then round the leading (largest, most error-sensitive) low-order
    coefficients to double one at a time and refit the rest around them, so
    that rounding c0/c1 does not cost accuracy at the wide end of the range."""
    fixed = []
    for _ in range(pin):
        c, _ = remez(g, w, a, b, degree, fixed=fixed)
        fixed.append(float(c[len(fixed)]))
    return remez(g, w, a, b, degree, fixed=fixed)


def rounded_error(g, w, a, b, coeffs_d, samples=20000):
    zs = [mp.mpf(a) + (mp.mpf(b) - a) * mp.mpf(i) / (samples - 1) for i in range(samples)]
    c = [mp.mpf(float(x)) for x in coeffs_d]
    return max(abs(w(z) * (mp.polyval(c[::-1], z) - g(z))) for z in zs)


def report(name, coeffs, E, g, w, a, b):
    cd = [float(c) for c in coeffs]
    re = rounded_error(g, w, a, b, cd)
    print(f"{name}: degree {len(cd) - 1} on [{mp.nstr(mp.mpf(a), 8)}, {mp.nstr(mp.mpf(b), 8)}]")
    print(
        f"  minimax error {mp.nstr(E, 4)} (2^{float(mp.log(E, 2)):.1f}); "
        f"with double coefficients {mp.nstr(re, 4)} (2^{float(mp.log(re, 2)):.1f})"
    )
    for i, c in enumerate(cd):
        print(f"  c{i} = {c!r}  # {float(c).hex()}")
    return cd


def fit_cbrt(degree):
    # Initial guess for m^(-1/3), m in [1, 2], relative error.
    def g(m):
        return mp.cbrt(m) ** -1

    def w(m):
        return mp.cbrt(m)

    c, E = remez_rounded(g, w, 1, 2, degree)
    return report("rcbrt", c, E, g, w, 1, 2)


def fit_asin(degree):
    # asin(x) = x + x^3 P(x^2), x in [0, 1/2]; P minimises the relative error
    # of asin.  Near z=0 use the series limit 1/6.
    def g(z):
        if z == 0:
            return mp.mpf(1) / 6
        s = mp.sqrt(z)
        return (mp.asin(s) - s) / (z * s)

    def w(z):
        if z == 0:
            return mp.mpf(0)  # the correction term vanishes at r = 0
        s = mp.sqrt(z)
        return z * s / mp.asin(s)

    c, E = remez_rounded(g, w, ZMIN, mp.mpf(1) / 4, degree)
    return report("asin", c, E, g, w, 0, mp.mpf(1) / 4)


# The relative-error weight vanishes like z at the origin, so the reference
# set must not sit exactly on z = 0 (its equation would have 1/w = inf).
ZMIN = mp.mpf("1e-30")

SIN_RMAX = mp.pi / 2 + mp.mpf("1e-3")


def fit_sin(degree):
    # sin(r) = r + r^3 S(r^2), |r| <= pi/2 (+ margin for the reduction).
    def g(z):
        if z == 0:
            return -mp.mpf(1) / 6
        s = mp.sqrt(z)
        return (mp.sin(s) - s) / (z * s)

    def w(z):
        if z == 0:
            return mp.mpf(0)  # the correction term vanishes at r = 0
        s = mp.sqrt(z)
        return z * s / mp.sin(s)

    c, E = remez_rounded(g, w, ZMIN, SIN_RMAX**2, degree)
    return report("sin", c, E, g, w, 0, SIN_RMAX**2)


if __name__ == "__main__":
    what = sys.argv[1] if len(sys.argv) > 1 else "all"
    degs = [int(a) for a in sys.argv[2:]]
    if what in ("cbrt", "all"):
        for d in degs or [5]:
            fit_cbrt(d)
    if what in ("asin", "all"):
        for d in degs or [10]:
            fit_asin(d)
    if what in ("sin", "all"):
        for d in degs or [8]:
            fit_sin(d)
