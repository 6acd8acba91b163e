// Cube root in single precision, correctly rounded.
#pragma once

#include <cstdint>

#include "common.h"

namespace tarvex {
namespace kernels {
namespace cbrt_detail {

// Initial guess for m^(-1/3), m in [1, 2): degree-4 minimax polynomial in the
// relative error, coefficients rounded to float (fit_coefficients.py cbrt 4).
// Relative error 2^-14.7, so h below stays under 2^-13.
constexpr float kR0 = 0x1.ab8590p+0f;
constexpr float kR1 = -0x1.2c41e2p+0f;
constexpr float kR2 = 0x1.641650p-1f;
constexpr float kR3 = -0x1.c51862p-3f;
constexpr float kR4 = 0x1.d46f7ep-6f;
// 2^(-1/3) and 2^(-2/3) in float: move the guess from m to m * 2^rem.  Their
// rounding error only enlarges h slightly.
constexpr float kTwoM13 = 0x1.965feap-1f;
constexpr float kTwoM23 = 0x1.428a30p-1f;
// Taylor coefficients of (1 - h)^(-2/3) = 1 + 2/3 h + 5/9 h^2 + 40/81 h^3 +
// 110/243 h^4 + ...; with |h| < 2^-13 the first omitted term is < 2^-66.
constexpr double kS1 = 0x1.5555555555555p-1;
constexpr double kS2 = 0x1.1c71c71c71c72p-1;
constexpr double kS3 = 0x1.f9add3c0ca458p-2;
constexpr double kS4 = 0x1.cf8a021b64151p-2;

}  // namespace cbrt_detail

// Returns the real cube root of x.
// Valid for every float.  Maximum error: 0.5 ulp, i.e. correctly rounded
// (round to nearest even) for all 2^32 inputs, as measured by
// tools/check_math_accuracy.py.  cbrt(-x) == -cbrt(x) bitwise; +-0 -> +-0,
// +-inf -> +-inf, NaN -> the same NaN; subnormal inputs are exact-scaled, not
// flushed.
//
// Method: x = m * 2^(3q + rem), m in [1, 2), rem in {0, 1, 2}, a = m * 2^rem.
// A float polynomial gives r ~ a^(-1/3); then with y0 = a r^2 and
// h = 1 - a r^3 (both in double), cbrt(a) = y0 (1 - h)^(-2/3) is summed as a
// short series.  No division and no iteration count depending on the data.
// The rounding errors of y0 and h partly cancel, leaving ~2.4 * 2^-53
// relative error before the single rounding to float.  A double rounding
// could in principle still land on a float midpoint; the exhaustive check
// shows it never does for cbrt (acos needed round_sum_to_float for this).
inline float cbrt(float x) {
    using namespace cbrt_detail;
    const std::uint32_t bits = detail::bits_of(x);
    const std::uint32_t sign = bits & detail::kSignMask;
    const std::uint32_t abits = bits & detail::kAbsMask;
    // cbrt is the identity on 0, inf and NaN; work on 1.0f in those lanes so the
    // exponent arithmetic below never sees them.
    const bool passthrough = (abits == 0) | (abits >= detail::kExpMask);
    const std::uint32_t work = passthrough ? 0x3f800000u : abits;
    // A subnormal times 2^24 is normal and exact; its exponent is corrected below.
    const bool subnormal = work < 0x00800000u;
    const std::uint32_t nb = subnormal ? detail::bits_of(detail::float_of(work) * 0x1p24f) : work;
    // n = unbiased exponent + 150, in [1, 277].  150 = 3 * 50 keeps n >= 0 so
    // the division by 3 can be a multiply-shift, exact for 0 <= n < 2048.
    const std::int32_t n =
        static_cast<std::int32_t>(nb >> 23) + (subnormal ? 150 - 127 - 24 : 150 - 127);
    const std::int32_t q = (n * 683) >> 11;
    const std::int32_t rem = n - 3 * q;
    const float m = detail::float_of((nb & 0x007fffffu) | 0x3f800000u);
    const float a = m * detail::float_of(static_cast<std::uint32_t>(rem + 127) << 23);  // exact
    const float poly = kR0 + m * (kR1 + m * (kR2 + m * (kR3 + m * kR4)));
    const float guess_scale = rem == 0 ? 1.0f : (rem == 1 ? kTwoM13 : kTwoM23);

    const double r = static_cast<double>(poly * guess_scale);
    const double ad = static_cast<double>(a);
    const double y0 = ad * (r * r);
    const double h = 1.0 - y0 * r;  // exact subtraction: y0 * r is within 2^-12 of 1
    const double corr = h * (kS1 + h * (kS2 + h * (kS3 + h * kS4)));
    const double y = y0 + y0 * corr;  // cbrt(a), in [1, 2)
    // Round y once, then scale by 2^(q - 50), q - 50 in [-50, 42]: the result
    // stays a normal float, so the scaling is exact and can be done in float
    // (half the lanes' worth of conversions of scaling in double).
    const float out_scale = detail::float_of(static_cast<std::uint32_t>(q - 50 + 127) << 23);
    const float res = static_cast<float>(y) * out_scale;
    const float signed_res = detail::float_of(detail::bits_of(res) | sign);
    return passthrough ? x : signed_res;
}

}  // namespace kernels
}  // namespace tarvex
