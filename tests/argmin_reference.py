"""The global minimum of a quartic to 50 digits, independently of Tarvex:
every real root of the derivative, bracketed by the roots of the second
derivative and refined by bisection and Newton steps in 400-bit arithmetic,
and the lowest of them kept."""

import math

import mpmath
import numpy as np

DIGITS = 50
PRECISION = 400  # bits, for the root search and the values, plus what the scales need


def _precision(*coefficients):
    """Enough bits that the terms of f' at its largest critical point, which
    may differ by the whole span of the coefficients' exponents several
    times over, still cancel with 400 bits to spare."""
    exponents = [math.frexp(float(v))[1] for v in coefficients if v != 0]
    span = max(exponents) - min(exponents) if exponents else 0
    return PRECISION + 3 * span


def _slope(a, b, c, d, x):
    return ((4 * a * x + 3 * b) * x + 2 * c) * x + d


def _curvature(a, b, c, d, x):
    return (12 * a * x + 6 * b) * x + 2 * c


def _root_in(a, b, c, d, lo, hi):
    """The root of the slope in [lo, hi], where the slope is monotone and
    changes sign: Newton steps, replaced by bisection whenever they would
    leave the shrinking bracket."""
    f_lo = _slope(a, b, c, d, lo)
    if f_lo == 0:
        return lo
    rising = f_lo < 0
    x = (lo + hi) / 2
    for _ in range(2000):
        f = _slope(a, b, c, d, x)
        if f == 0:
            return x
        if (f < 0) == rising:
            lo = x
        else:
            hi = x
        h = _curvature(a, b, c, d, x)
        nxt = x - f / h if h != 0 else lo
        if not lo < nxt < hi:
            nxt = (lo + hi) / 2
        if nxt == x:
            return x
        x = nxt
    return x


def _real_critical_points(a, b, c, d):
    """Real roots of 4a·x³ + 3b·x² + 2c·x + d, a > 0 (see _all_critical_points)."""
    return _all_critical_points(a, b, c, d)


def value(a, b, c, d, x):
    a, b, c, d, x = (mpmath.mpf(float(v)) if not isinstance(v, mpmath.mpf) else v for v in (a, b, c, d, x))
    return ((a * x + b) * x + c) * x * x + d * x


def term_scale(a, b, c, d, x):
    """Sum of the magnitudes of the terms at x: the size of f's rounding."""
    x = mpmath.mpf(x)
    return abs(a * x**4) + abs(b * x**3) + abs(c * x**2) + abs(d * x)


class Minimum:
    """The exact global minimum of a·x⁴ + b·x³ + c·x² + d·x for doubles
    a > 0, b, c, d, and every local minimum (for basin checks)."""

    def __init__(self, a, b, c, d):
        self.precision = _precision(a, b, c, d)
        with mpmath.workprec(self.precision):
            self.coeffs = [mpmath.mpf(float(v)) for v in (a, b, c, d)]
            points = _real_critical_points(*self.coeffs)
            values = [value(*self.coeffs, x) for x in points]
            order = sorted(range(len(points)), key=lambda i: (values[i], points[i]))
            self.x = points[order[0]]
            self.value = values[order[0]]
            self.points = points
            self.values = values
            self.scale = term_scale(*self.coeffs, self.x)

    def ulps(self, got, dtype=np.float64):
        """|got - x| in units in the last place of x in dtype."""
        with mpmath.workprec(self.precision):
            exact = self.x
            near = dtype(float(exact))
            # The spacing at 0 is the smallest subnormal, which stands in too
            # where x lies beyond the range (finfo has it only from NumPy 1.22).
            ulp = float(np.spacing(np.abs(near), dtype=dtype))
            if math.isinf(ulp) or ulp == 0:
                ulp = float(np.spacing(dtype(0), dtype=dtype))
            return float(abs(mpmath.mpf(float(got)) - exact) / ulp)

    def value_gap(self, got, dtype=np.float64):
        """f(got) - f(x) in units of dtype's eps times the size of f's terms at x."""
        with mpmath.workprec(self.precision):
            gap = value(*self.coeffs, mpmath.mpf(float(got))) - self.value
            if self.scale == 0:
                return 0.0 if gap == 0 else math.inf
            return float(gap / (self.scale * mpmath.mpf(float(np.finfo(dtype).eps))))


def _all_critical_points(a, b, c, d):
    """Every real root of f' = 4a·x³ + 3b·x² + 2c·x + d for any leading
    coefficient, a = 0 included; None where f' is identically zero."""
    slope = [4 * a, 3 * b, 2 * c, d]
    while slope and slope[0] == 0:
        slope.pop(0)
    if not slope:
        return None
    if len(slope) == 1:
        return []
    lead = slope[0]
    bound = 1 + max(abs(v) for v in slope[1:]) / abs(lead)
    edges = [-bound]
    if len(slope) == 4:  # f'' = 12a·x² + 6b·x + 2c
        disc = 36 * b * b - 96 * a * c
        if disc > 0:
            root = mpmath.sqrt(disc)
            edges += sorted([(-6 * b - root) / (24 * a), (-6 * b + root) / (24 * a)])
    elif len(slope) == 3:  # f'' = 6b·x + 2c
        edges.append(-c / (3 * b))
    edges.append(bound)
    points = []
    for lo, hi in zip(edges, edges[1:]):
        s_lo, s_hi = _slope(a, b, c, d, lo), _slope(a, b, c, d, hi)
        if s_lo == 0:
            points.append(lo)
        elif s_lo * s_hi < 0:
            points.append(_root_in(a, b, c, d, lo, hi))
    if _slope(a, b, c, d, edges[-1]) == 0:
        points.append(edges[-1])
    return points


class BoundedMinimum:
    """The exact lowest point of a·x⁴ + b·x³ + c·x² + d·x on [lo, hi] for
    doubles, either end possibly infinite: the lowest of the finite ends and
    the critical points inside, the smallest x of equal values. `x` is None
    where no lowest point exists (a NaN, lo > hi, an interval with no real
    number, f falling without end towards an open side, or f constant with
    lo = -inf); infinite coefficients count as NaN."""

    def __init__(self, a, b, c, d, lo, hi):
        self.x = None
        values = [float(v) for v in (a, b, c, d, lo, hi)]
        if any(math.isnan(v) for v in values) or any(math.isinf(v) for v in values[:4]):
            return
        lo, hi = values[4], values[5]
        if not lo <= hi or lo == math.inf or hi == -math.inf:
            return
        self.precision = _precision(*values[:4], *(v for v in (lo, hi) if math.isfinite(v)))
        with mpmath.workprec(self.precision):
            self.coeffs = [mpmath.mpf(v) for v in values[:4]]
            points = _all_critical_points(*self.coeffs)
            degree = next((4 - i for i, v in enumerate(self.coeffs) if v != 0), 0)
            if degree == 0:
                if lo == -math.inf:
                    return
                points = []
            else:
                lead = self.coeffs[4 - degree]
                rises_right = lead > 0
                rises_left = rises_right == (degree % 2 == 0)
                if (hi == math.inf and not rises_right) or (lo == -math.inf and not rises_left):
                    return
            inside = [p for p in points if lo < p < hi]
            candidates = [mpmath.mpf(lo)] if lo != -math.inf else []
            candidates += inside
            if hi != math.inf:
                candidates.append(mpmath.mpf(hi))
            candidate_values = [value(*self.coeffs, x) for x in candidates]
            order = sorted(range(len(candidates)), key=lambda i: (candidate_values[i], candidates[i]))
            self.x = candidates[order[0]]
            self.value = candidate_values[order[0]]
            self.is_end = self.x in (lo, hi) and self.x not in inside
            self.candidates = candidates
            self.values = candidate_values
            self.scale = term_scale(*self.coeffs, self.x)

    # The same measure, from the same fields (precision, coeffs, value, scale).
    value_gap = Minimum.value_gap

    def runner_up_gap(self):
        """How far the second-lowest candidate lies above the lowest, in the
        same units: where it is large, only the lowest is a right answer."""
        with mpmath.workprec(self.precision):
            rest = sorted(v for x, v in zip(self.candidates, self.values) if x != self.x)
            if not rest:
                return math.inf
            if self.scale == 0:
                return math.inf
            return float((rest[0] - self.value) / (self.scale * mpmath.mpf(float(np.finfo(np.float64).eps))))
