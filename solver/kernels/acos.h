// Arc cosine in single precision.
#pragma once

#include <cstdint>

#include "common.h"

namespace tarvex {
namespace kernels {
namespace acos_detail {

// asin(s) = s + s z P(z), z = s^2, s in [0, 1/2]: P is the degree-11 minimax
// polynomial for the relative error of asin on z in [0, 1/4]
// (fit_coefficients.py asin 11); relative error of asin 2^-55.9 with these
// double coefficients, i.e. well below the double rounding of the evaluation.
constexpr double kA0 = 0x1.5555555555390p-3;
constexpr double kA1 = 0x1.333333336e82bp-4;
constexpr double kA2 = 0x1.6db6db42787ecp-5;
constexpr double kA3 = 0x1.f1c72c39b8a79p-6;
constexpr double kA4 = 0x1.6e89f42b84521p-6;
constexpr double kA5 = 0x1.1c6be2ff65970p-6;
constexpr double kA6 = 0x1.c6fda4d3ac8e9p-7;
constexpr double kA7 = 0x1.8ec3c69ac8667p-7;
constexpr double kA8 = 0x1.abc829e81a034p-8;
constexpr double kA9 = 0x1.3ff9d162ccf71p-6;
constexpr double kA10 = -0x1.09db937077de9p-6;
constexpr double kA11 = 0x1.057069b4866cdp-5;
// pi and pi/2 as double + tail, so the constant contributes no error at the
// precision that matters for the final rounding.
constexpr double kPiHi = 0x1.921fb54442d18p+1;
constexpr double kPiLo = 0x1.1a62633145c07p-53;
constexpr double kPio2Hi = 0x1.921fb54442d18p+0;
constexpr double kPio2Lo = 0x1.1a62633145c07p-54;

}  // namespace acos_detail

// Returns the arc cosine of x, in [0, pi].
// Valid for x in [-1, 1].  Maximum error: 0.5 ulp, i.e. correctly rounded
// (round to nearest even) for every float in [-1, 1], as measured by
// tools/check_math_accuracy.py.  |x| > 1, +-inf and NaN return the quiet NaN
// 0x7fc00000.  acos(1) = +0, acos(+-0) = float(pi/2), acos(-1) = float(pi).
//
// Method (in double): for |x| <= 1/2, acos x = pi/2 - asin x; for |x| > 1/2,
// with s = sqrt((1 - |x|) / 2), acos x = 2 asin s (x > 0) or pi - 2 asin s
// (x < 0).  Both reduce to one polynomial on s in [0, 1/2], so every lane
// evaluates the same code and a select picks the constants.  1 - |x| and the
// halving are exact for float x in [1/2, 1].
inline float acos(float x) {
    using namespace acos_detail;
    const double xd = static_cast<double>(x);
    const double ax = __builtin_fabs(xd);
    const bool far = ax > 0.5;
    const double zf = (1.0 - ax) * 0.5;
    const double z = far ? zf : xd * xd;  // x*x is exact: 48 significant bits
    const double s = far ? __builtin_sqrt(zf) : xd;
    const double p =
        kA0 +
        z * (kA1 +
             z * (kA2 +
                  z * (kA3 +
                       z * (kA4 +
                            z * (kA5 +
                                 z * (kA6 +
                                      z * (kA7 +
                                           z * (kA8 + z * (kA9 + z * (kA10 + z * kA11))))))))));
    const bool neg = xd < 0.0;
    const double k_hi = far ? (neg ? kPiHi : 0.0) : kPio2Hi;
    const double k_lo = far ? (neg ? kPiLo : 0.0) : kPio2Lo;
    const double mul = far ? (neg ? -2.0 : 2.0) : -1.0;
    // acos x = k + mul * (s + s z P).  The leading k + mul*s is summed exactly
    // (Fast2Sum: |k_hi| >= |mul s| in every branch, and mul * s is exact) and
    // the rest is carried as a separate small term, so that the result is
    // rounded to float once from hi + lo.  Two inputs near pi/2 need this:
    // acos(0x1.110b46p-26f) and acos(0x1.04c444p-12f) lie within 2^-54 and
    // 2^-57 (relative) of a float midpoint.
    const double ms = mul * s;
    const double hi = k_hi + ms;
    const double lo = ((k_hi - hi) + ms) + (k_lo + mul * (s * (z * p)));
    const float res = detail::round_sum_to_float(hi, lo);
    return ax <= 1.0 ? res : detail::canonical_nan();
}

}  // namespace kernels
}  // namespace tarvex
