// A quartic with a > 0 rewritten, exactly, at a scale where its
// coefficients are of order one.
#pragma once

#include <cstdint>

#include "solver/argmin/binary64.h"

namespace tarvex::argmin {

// With x = 2^k · y and the polynomial multiplied by 2^m,
//   a·x⁴ + b·x³ + c·x² + d·x = 2^-m · (A·y⁴ + B·y³ + C·y² + D·y).
// Domain: a > 0 finite, b, c, d finite. The powers of two are chosen from
// the exponents alone: A in [1, 2), |B| < 4, |C| < 8, |D| < 16, and the
// largest of |B|, |C|^(1/2), |D|^(1/3) is at least 1/2 unless b = c = d = 0.
// A is exact; B, C and D are exact unless they fall below 2^-1022 (then
// correctly rounded, as subnormals), which only happens to a coefficient at
// least 2^1000 times smaller than the one that sets the scale. So every
// critical point of the scaled quartic lies in |y| < 3, and nothing there
// overflows.
struct ScaledQuartic {
    double A, B, C, D;
    double k;  // x = 2^k · y, an integer
};

inline ScaledQuartic scale_quartic(double a, double b, double c, double d) {
    const Split sa = split(a), sb = split(b), sc = split(c), sd = split(d);
    // An absent coefficient has an exponent of -100000, far below any
    // present one, so it never sets the scale.
    const double kb = sb.exponent - sa.exponent;
    const double kc = floor_small((sc.exponent - sa.exponent) * 0.5);
    // (n + 1/2)/3 is at least 1/6 from an integer, far more than its rounding.
    const double kd = floor_small((sd.exponent - sa.exponent + 0.5) * (1.0 / 3.0));
    double k = kb > kc ? kb : kc;
    k = k > kd ? k : kd;
    k = k < -5000 ? 0.0 : k;  // b = c = d = 0: any scale will do
    ScaledQuartic q;
    q.k = k;
    q.A = sa.mantissa;
    // The shifts are at most 0; far below -1074 the product is 0 anyway.
    const double shift_b = sb.exponent - sa.exponent - k;
    const double shift_c = sc.exponent - sa.exponent - 2 * k;
    const double shift_d = sd.exponent - sa.exponent - 3 * k;
    q.B = sb.mantissa * pow2(shift_b < -1100 ? -1100.0 : shift_b);
    q.C = sc.mantissa * pow2(shift_c < -1100 ? -1100.0 : shift_c);
    q.D = sd.mantissa * pow2(shift_d < -1100 ? -1100.0 : shift_d);
    return q;
}

}  // namespace tarvex::argmin
