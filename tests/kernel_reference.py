"""What the solver's math kernels and exact divisions must return, from
arithmetic of higher precision: exact rationals where the function is
rational, mpmath at 200 bits otherwise, rounded once to float32 (ties to
even, subnormals included).

Used by tests/test_kernel_accuracy.py and by tools/make_kernel_hard_cases.py,
which writes the expected bits of tests/data/kernel_hard_cases.csv.
"""

import math
from fractions import Fraction

import mpmath
import numpy as np

CANONICAL_NAN = 0x7FC00000
COS_MAX_ARG = 0x40C90FDB  # bits of 6.2831855, the largest |x| cos accepts
# Bit patterns where the kernels switch methods or rounding is hard.
SIGN = 0x80000000
ONE = 0x3F800000
HALF = 0x3F000000
PI = 0x40490FDB  # float(pi), where cos switches reductions
HALF_PI = 0x3FC90FDB  # the nearest floats to the zeros of cos
THREE_HALVES_PI = 0x4096CBE4
SMALLEST_NORMAL = 0x00800000
DIVISORS = (3, 6, 9, 27, 100000)
# Below this magnitude (zero excepted) x / 100000 is subnormal and the exact
# division is not claimed.
DIVIDE_BY_100000_FLOOR = 2.0**-109
PRECISION = 200


def float_of(bits):
    return np.uint32(bits).view(np.float32)


def bits_of(x):
    return int(np.float32(x).view(np.uint32))


def boundary_distance(double):
    """For an array of doubles, how far each lies from the nearest float32
    rounding boundary (a midpoint between two floats), in its own units.
    Bit arithmetic on the magnitudes: np.nextafter on float32 is slow."""
    magnitude = np.abs(double)
    nearest = magnitude.astype(np.float32)
    bits = nearest.view(np.uint32).astype(np.int64)
    up = (bits + 1).astype(np.uint32).view(np.float32).astype(np.float64)
    down = np.maximum(bits - 1, 0).astype(np.uint32).view(np.float32).astype(np.float64)
    centre = nearest.astype(np.float64)
    with np.errstate(over="ignore", invalid="ignore"):
        return np.minimum(np.abs(magnitude - (centre + up) / 2), np.abs(magnitude - (centre + down) / 2))


def round_fraction(q):
    """The float32 nearest to the rational q (ties to even) and how far q is
    from the rounding boundary, in units of the result's spacing (0.5 means
    q is a float, 0 a tie)."""
    if q == 0:
        return 0.0, Fraction(1, 2)
    a = abs(q)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    k = max(e - 23, -149)
    scaled = a / Fraction(2) ** k
    n = math.floor(scaled)
    rest = scaled - n
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and n % 2 == 1):
        n += 1
    value = math.ldexp(n, k)
    if value >= 2.0**128:
        value = math.inf
    return math.copysign(value, q), abs(rest - Fraction(1, 2))


MPMATH_FUNCTIONS = {"acos": mpmath.acos, "cos": mpmath.cos, "cbrt": mpmath.cbrt}


def _high_precision(function, x):
    """acos, cos or cbrt of the float x at PRECISION bits, as a rational."""
    with mpmath.workprec(PRECISION):
        value = MPMATH_FUNCTIONS[function](mpmath.mpf(float(x)))
    man, exp = value.man_exp  # the magnitude's
    magnitude = Fraction(int(man)) * Fraction(2) ** int(exp) if man else Fraction(0)
    return -magnitude if value < 0 else magnitude


def _transcendental(function, x):
    result, distance = round_fraction(_high_precision(function, x))
    # The value is within 2^-195 relative of the true one; a true value this
    # close to a rounding boundary could lie on either side.
    if distance < Fraction(1, 2**120):
        raise ArithmeticError(f"{function}({x!r}) is too close to a float32 rounding boundary")
    return result


def rounding_margin(function, x):
    """How far acos, cos or cbrt of the float x (cbrt: x > 0) lies from the
    nearest float32 rounding boundary, in units of the result's spacing: 0.5
    for a result that is a float, near 0 for one that is hard to round."""
    return float(round_fraction(_high_precision(function, x))[1])


def expected_bits(function, x_bits):
    """The bits `function` must return for the float32 with bits x_bits, or
    None where nothing is claimed (a NaN's payload, or x / 100000 for tiny x)."""
    x = float_of(x_bits)
    finite = math.isfinite(x)
    if function == "round_half_away":
        if not finite or abs(x) >= 2.0**23:
            return x_bits  # integers, infinities and NaN (payload kept) pass through
        q = Fraction(float(x))
        n = math.floor(abs(q) + Fraction(1, 2))
        return bits_of(math.copysign(float(n), x))
    if function == "acos":
        return bits_of(_transcendental("acos", x)) if abs(x) <= 1 else CANONICAL_NAN
    if function == "cos":
        return bits_of(_transcendental("cos", x)) if (x_bits & 0x7FFFFFFF) <= COS_MAX_ARG else CANONICAL_NAN
    if function == "cbrt":
        if not finite or x == 0:
            return x_bits  # +-0, +-inf and NaN (payload kept) pass through
        return bits_of(math.copysign(_transcendental("cbrt", abs(x)), x))
    if function.startswith("divide_by_"):
        divisor = int(function.removeprefix("divide_by_"))
        if math.isnan(x) or (divisor == 100000 and 0 < abs(x) < DIVIDE_BY_100000_FLOOR):
            return None
        if not finite:
            return x_bits
        result, _ = round_fraction(Fraction(float(x)) / divisor)
        return bits_of(math.copysign(result, x))
    raise ValueError(f"no reference for {function!r}")
