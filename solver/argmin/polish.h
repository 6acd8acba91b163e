// Newton steps on the derivative of the scaled quartic itself, and the
// comparison of its values at two points.
#pragma once

#include "solver/argmin/scaled_quartic.h"

namespace tarvex::argmin {

// f'(y) and f''(y) of A·y⁴ + B·y³ + C·y² + D·y by Horner's rule. For
// |y| < 3 and the coefficient bounds of ScaledQuartic nothing overflows;
// the error of f' is a few units in the last place of the sum of the
// magnitudes of its terms.
inline double slope_at(const ScaledQuartic& f, double y) {
    return (((4.0 * f.A) * y + 3.0 * f.B) * y + 2.0 * f.C) * y + f.D;
}

inline double curvature_at(const ScaledQuartic& f, double y) {
    return ((12.0 * f.A) * y + 6.0 * f.B) * y + 2.0 * f.C;
}

// `steps` safeguarded Newton steps from y towards a root of f' that is a
// minimum of f and lies on the far side of `edge` (`side` +1: y >= edge,
// -1: y <= edge). A step is kept only if it lowers |f'|, and never crosses
// the edge, so a start on a flat stretch cannot be thrown into the other
// basin. Near a simple root each kept step doubles the correct digits until
// |f'| is down to its rounding error, which bounds the position error by
// that error over f''.
inline double polish(const ScaledQuartic& f, double y, double edge, double side, int steps) {
    double g = slope_at(f, y);
#pragma GCC unroll 4
    for (int step = 0; step < steps; ++step) {
        const double h = curvature_at(f, y);
        double next = h > 0 ? y - g / h : y;
        next = side > 0 ? (next < edge ? edge : next) : (next > edge ? edge : next);
        const double g_next = slope_at(f, next);
        const bool better = __builtin_fabs(g_next) < __builtin_fabs(g);
        y = better ? next : y;
        g = better ? g_next : g;
    }
    return y;
}

// Whether f(right) < f(left) for left <= right. The difference of values is
// (right - left) times the bracket below, whose terms are of the size of f's
// own; so the comparison errs only where the two values agree to within
// their rounding. Equal values keep the left point.
// `lowering` is negative exactly where right_is_lower holds.
inline double lowering(const ScaledQuartic& f, double left, double right) {
    const double l2 = left * left, r2 = right * right, lr = left * right;
    const double cubic = (r2 + l2) * (right + left);  // r³ + r²l + rl² + l³
    const double square = (r2 + lr) + l2;
    const double bracket = ((f.A * cubic + f.B * square) + f.C * (right + left)) + f.D;
    return right > left ? bracket : 0.0;
}

inline bool right_is_lower(const ScaledQuartic& f, double left, double right) {
    return lowering(f, left, right) < 0;
}

}  // namespace tarvex::argmin
