// The global minimiser of one quartic, in double precision.
#pragma once

#include <cstdint>
#include <limits>

#include "solver/argmin/binary64.h"
#include "solver/argmin/outer_roots.h"
#include "solver/argmin/polish.h"
#include "solver/argmin/scaled_quartic.h"

namespace tarvex::argmin {

// Of the quartic a·x⁴ + b·x³ + c·x² + d·x, returns:
// - a > 0: the position of its global minimum. Of two minima with equal
//   values, the smaller x. Error: within a few units in the last place of
//   the exact minimiser of the polynomial with these coefficients where the
//   minimum is not flat; where it is, a point whose value is within a few
//   units in the last place of the minimum value.
// - a = b = 0, c > 0: -d / 2c, correctly rounded.
// - NaN for every other finite quartic (no global minimum: a < 0, a = 0
//   with b != 0, or a = b = 0 with c <= 0) and for any NaN or infinite
//   coefficient.
// - ±inf where the minimiser lies beyond the double range; correctly
//   rounded subnormals or 0 where it lies below.
// Straight-line code with fixed step counts: no branch depends on the data
// (selections only), so a loop over it vectorises, and only +, -, ×, ÷ and
// sqrt are used, correctly rounded everywhere: the same bits on every
// machine and vector width. The one exception, a minimiser very close to 0
// at its quartic's scale, is left for `polish_small` (see `rare_case`).
struct ArgminResult {
    double x;
    double y;  // the position at the quartic's own scale; NaN unless a > 0
};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Positions |y| below this (at a scale where the critical points are of
// order 1) have not yet got every correct digit after the fixed steps.
constexpr double small_y = 0x1p-24;

// The kernel in stages, each a simple loop body on its own (GCC's
// vectoriser gives up on the whole as one loop body, and short bodies let
// the processor overlap many lanes): see `solve_tile`.

// Stage 1: the scaled quartic; a lane that is no quartic with a > 0 gets
// the harmless x⁴ and is overwritten in stage 3.
inline ScaledQuartic scale_stage(double a, double b, double c, double d) {
    // NaN for any NaN or infinite coefficient.
    const double finite_check = ((a - a) + (b - b)) + ((c - c) + (d - d));
    const bool quartic = (finite_check == 0 ? a : nan) > 0;
    return scale_quartic(quartic ? a : 1.0, quartic ? b : 0.0, quartic ? c : 0.0,
                         quartic ? d : 0.0);
}

// Stage 2, the minimiser at the quartic's own scale, in three steps:
// the shifted derivative (`cubic_stage`), its outer roots (the start and
// Halley's steps of outer_roots.h), then `choose_stage`.
inline OuterCubic cubic_stage(const ScaledQuartic& f) {
    const double inverse = 1.0 / f.A;
    return outer_cubic(f.B * inverse, f.C * inverse, f.D * inverse);
}

// The outer roots w - (r + s_left) and w + (r + s_right) are accurate to
// rounding already, so their values tell the basins apart (an error δ in
// position changes a value by f''·δ²/2); one step on f' itself then
// polishes the winner: it squares the relative error the shifts and
// roundings of the start left (some units in the last place of the
// quartic's scale) and is down to the rounding of f' for every |y| from
// 2^-24 up.
inline double choose_stage(const ScaledQuartic& f, double w, double r, double s_left,
                           double s_right) {
    const double left = w - (r + s_left);
    const double right = w + (r + s_right);
    const bool right_lower = right_is_lower(f, left, right);
    return polish(f, right_lower ? right : left, right_lower ? w + r : w - r,
                  right_lower ? 1.0 : -1.0, 1);
}

// Stage 3: back to the caller's scale; NaN for the quartics that are
// none, which `rare_case` then sorts out.
inline ArgminResult finish_stage(double a, double b, double c, double d, double y, double k) {
    const double finite_check = ((a - a) + (b - b)) + ((c - c) + (d - d));
    const bool quartic = (finite_check == 0 ? a : nan) > 0;
    ArgminResult result;
    result.x = quartic ? scale_by_pow2(y, k) : nan;
    result.y = quartic ? y : nan;
    return result;
}

// a = b = 0, c > 0: the vertex of the parabola, -d/2c; else NaN. 2c
// overflows only for c above 2^1023, and then halving d instead is exact
// unless d is subnormal, where the quotient is 0 either way.
inline double vertex(double a, double b, double c, double d) {
    if (!(a == 0 && b == 0 && c > 0 && c - c == 0 && d - d == 0)) return nan;
    return c > 0x1p1023 ? -((0.5 * d) / c) : -(d / (2.0 * c));
}

// Whether a lane needs more than the three stages: a minimiser below 2^-24
// at the quartic's scale, or at exactly 0 although f'(0) = d is not 0 (the
// coefficient that would move it fell below the double range there), both
// for `polish_small`; or a = 0, for `vertex`.
// `rare_measure` is positive exactly where it does: a sum of single
// selections, each term positive exactly when its case holds (y is NaN for
// a lane that is no quartic), which vectorises where boolean logic does not.
inline double rare_measure(double y, double a, double d) {
    const double size = __builtin_fabs(y);
    const double small = size < small_y ? size : 0.0;
    const double zero_y = y == 0 ? __builtin_fabs(d) : 0.0;
    const double no_quartic = a == 0 ? 1.0 : 0.0;
    return (small + zero_y) + no_quartic;
}

inline bool rare_case(double y, double a, double d) { return rare_measure(y, a, d) > 0; }

// The minimiser near 0 again, at its own scale: with x = 2^j·z, j the
// exponent of the estimate, and the quartic divided by a power of two that
// brings its largest term at |z| = 1 to order 1, every coefficient that can
// move this root is a normal double (one that underflows is 2^1000 times
// smaller than the terms it would have to balance). Then safeguarded Newton
// steps on f' from the estimate, kept while they lower |f'| (at most 80;
// from a relative error of 2^-24 or a first guess within a factor of two,
// some ten do). A y of exactly 0 starts from -d/2c, the root of the
// quadratic part, when c > 0; otherwise the estimate stands.
inline double polish_small(double a, double b, double c, double d, double y, double k) {
    double x = scale_by_pow2(y, k);
    if (y == 0) {
        if (!(c > 0)) return x;
        x = (-0.5 * d) / c;
        if (!(x - x == 0) || x == 0) return scale_by_pow2(y, k);
    }
    const Split sx = split(x);
    const double j = sx.exponent;
    const Split s[4] = {split(a), split(b), split(c), split(d)};
    double top = -1e9;
    for (int i = 0; i < 4; ++i) {
        const double e = s[i].exponent + (4 - i) * j;
        top = s[i].exponent > -50000 && e > top ? e : top;
    }
    double scaled[4];
    for (int i = 0; i < 4; ++i) {
        const double shift = s[i].exponent + (4 - i) * j - top;
        scaled[i] =
            s[i].exponent > -50000 ? s[i].mantissa * pow2(shift < -1100 ? -1100.0 : shift) : 0.0;
    }
    const ScaledQuartic f{scaled[0], scaled[1], scaled[2], scaled[3], j};
    double z = sx.mantissa;
    double g = slope_at(f, z);
    for (int step = 0; step < 80; ++step) {
        const double h = curvature_at(f, z);
        if (!(h > 0)) break;
        const double next = z - g / h;
        const double g_next = slope_at(f, next);
        if (!(__builtin_fabs(g_next) < __builtin_fabs(g))) break;
        z = next;
        g = g_next;
    }
    return scale_by_pow2(z, j);
}

}  // namespace tarvex::argmin
