// Cosine in single precision on a bounded range.
#pragma once

#include <cstdint>

#include "common.h"

namespace tarvex {
namespace kernels {
namespace cos_detail {

// sin(r) = r + r z S(z), z = r^2, |r| <= pi/2 + 1e-3: S is the degree-7
// minimax polynomial for the relative error of sin (fit_coefficients.py
// sin 7); relative error 2^-60.6 with these double coefficients.
constexpr double kS0 = -0x1.5555555555555p-3;
constexpr double kS1 = 0x1.11111111110c8p-7;
constexpr double kS2 = -0x1.a01a01a014d6fp-13;
constexpr double kS3 = 0x1.71de3a52a0a90p-19;
constexpr double kS4 = -0x1.ae6454d46d4dcp-26;
constexpr double kS5 = 0x1.6123cd047b93ap-33;
constexpr double kS6 = -0x1.ae43836ae7fb3p-41;
constexpr double kS7 = 0x1.8832834b7888cp-49;
// pi/2 = kC1 + kC2 (+ ~1.5e-33).  kC1 has 50 significant bits, so kC1 and
// 3 * kC1 are exact doubles and |x| - k kC1 is exact for every float |x| >= pi/4
// (both are multiples of 2^-49 and the difference is below 2).
constexpr double kC1 = 0x1.921fb54442d18p+0;
constexpr double kC2 = 0x1.1a62633145c07p-54;
constexpr double k3C1 = 3.0 * kC1;
constexpr double k3C2 = 3.0 * kC2;
// Below this use cos x = -sin(x - pi/2), from it cos x = sin(x - 3pi/2); it is
// float(pi), and either side keeps |r| <= pi/2 + 1e-7.
constexpr float kSplit = 0x1.921fb6p+1f;
// Largest |x| handled: float(2 pi) rounded up, where r = 1.5707965.
constexpr float kMaxArg = 0x1.921fb6p+2f;

}  // namespace cos_detail

// Returns the cosine of x (radians).
// Valid for |x| <= 6.2831855 (2 pi rounded up); the solver needs [0, 5.3].
// Maximum error: 0.5 ulp, i.e. correctly rounded (round to nearest even) for
// every float in that range, as measured by tools/check_math_accuracy.py.
// Outside it -- |x| > 6.2831855, +-inf, NaN -- the result is the quiet NaN
// 0x7fc00000; nothing traps, loops or reads memory out of range.
//
// Method (in double): cos is even, so work on |x|.  cos x = -sin(|x| - pi/2)
// below pi and sin(|x| - 3pi/2) from pi on, so one polynomial for sin on
// |r| <= pi/2 serves every lane.  The reduction is Cody-Waite with a two-part
// pi/2: the first subtraction is exact, and the rounding error of the second
// is recovered (Fast2Sum: |d| >> |k C2|) and fed back in, which keeps the
// relative error small next to the zeros at pi/2 and 3pi/2.
inline float cos(float x) {
    using namespace cos_detail;
    const float axf = detail::float_of(detail::bits_of(x) & detail::kAbsMask);
    const double ax = static_cast<double>(axf);
    const bool upper = axf >= kSplit;
    const double c1 = upper ? k3C1 : kC1;
    const double c2 = upper ? k3C2 : kC2;
    const double d = ax - c1;
    const double r = d - c2;
    const double r_lo = (d - r) - c2;
    const double z = r * r;
    const double p =
        kS0 + z * (kS1 + z * (kS2 + z * (kS3 + z * (kS4 + z * (kS5 + z * (kS6 + z * kS7))))));
    const double sin_r = r + (r_lo + r * (z * p));
    const double res = upper ? sin_r : -sin_r;
    return axf <= kMaxArg ? static_cast<float>(res) : detail::canonical_nan();
}

}  // namespace kernels
}  // namespace tarvex
