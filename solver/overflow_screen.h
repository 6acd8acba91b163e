// A cheap test, from the exponents of the coefficients alone, that no
// single-precision value of the solve can overflow for a run of quartics.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tarvex {

// The extremes of the coefficients' magnitudes over a run of quartics, as
// the bits of |x| (which order like the magnitudes, NaN above infinity).
struct CoefficientBounds {
    std::int32_t a_min = 0x7fffffff;
    std::int32_t a_max = 0;
    std::int32_t b_max = 0;
    std::int32_t c_max = 0;
    std::int32_t d_max = 0;
};

namespace detail {
inline std::int32_t magnitude_bits(float x) {
    std::int32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits & 0x7fffffff;
}
}  // namespace detail

// Branch-free min and max over integers, so that the loop vectorises on
// every path; over a tile it costs a few per cent of the solve itself.
inline CoefficientBounds coefficient_bounds(std::int32_t len, const float* __restrict a,
                                            const float* __restrict b, const float* __restrict c,
                                            const float* __restrict d) {
    std::int32_t a_min = 0x7fffffff, a_max = 0, b_max = 0, c_max = 0, d_max = 0;
    for (std::int32_t i = 0; i < len; ++i) {
        const std::int32_t ai = detail::magnitude_bits(a[i]);
        a_min = std::min(a_min, ai);
        a_max = std::max(a_max, ai);
        b_max = std::max(b_max, detail::magnitude_bits(b[i]));
        c_max = std::max(c_max, detail::magnitude_bits(c[i]));
        d_max = std::max(d_max, detail::magnitude_bits(d[i]));
    }
    return {a_min, a_max, b_max, c_max, d_max};
}

// True only if, for every quartic whose coefficients lie within the bounds,
// every single-precision value of the solve is finite: the quotients by a,
// B, C, D, B², B³, C·B, Q, P, R, the scaled Q and R that are rounded, Q³,
// R², the discriminant, the square and cube roots and cosines of either
// branch, the roots, and each power, term and partial sum of V. False
// whenever a may be zero or subnormal or any coefficient may be infinite or
// NaN. Exact rounding behaviour is not needed: every bound below keeps a
// margin of a factor of two or more over the few roundings it absorbs.
//
// With |a| ≥ 2^ea and |a|, |b|, |c|, |d| below 2^fa, 2^fb, 2^fc, 2^fd, the
// quotients are |b/a| ≤ 2^u, |c/a| ≤ 2^v, |d/a| ≤ 2^w (u = fb − ea, and so
// on; rounding cannot pass a power of two). Let X = 2^K with K the least
// integer such that u ≤ K, v ≤ 2K and w ≤ 3K: then |B| ≤ 0.75·X,
// |C| ≤ 0.5·X², |D| ≤ 0.25·X³, so |Q| < 0.25·X² and |R| < 0.25·X³, and
// rounding them to five decimals adds at most 5.1e-6. With Y = max(X, 2^-5)
// that gives |Q| < 0.5·Y² and |R| < 0.5·Y³.
// - K ≤ 21 keeps the reduction finite: every value there is below
//   100000·X³ or 0.4·Y⁶, both under 2^127.
// - Cardano's branch then stays finite too: its square root is at most Y³.
// - The trigonometric roots are at most 2·√|Q| + |B|/3 < 1.7·Y, so
//   |h⁴ − l⁴| < 2^5·Y⁴, |h³ − l³| < 2^4·Y³, |h² − l²| < 2^3·Y², |h − l| <
//   2^2·Y. Since 2^fb ≤ 2^fa·Y, 2^fc ≤ 2^fa·Y² and 2^fd ≤ 2^fa·Y³, every
//   term of V and every partial sum is below 2^6·Y⁴·2^fa, which
//   4·max(K, −5) + fa ≤ 121 keeps under 2^127.
inline bool overflow_impossible(const CoefficientBounds& k) {
    const std::int32_t biased_a_min = k.a_min >> 23;
    const std::int32_t biased_a_max = k.a_max >> 23;
    const std::int32_t non_finite = 255;
    if (biased_a_min == 0 || biased_a_max == non_finite || (k.b_max >> 23) == non_finite ||
        (k.c_max >> 23) == non_finite || (k.d_max >> 23) == non_finite)
        return false;
    // A float of biased exponent E lies below 2^(E − 126) (zero and
    // subnormals too); a normal one is at least 2^(E − 127).
    const std::int32_t ea = biased_a_min - 127;
    const std::int32_t fa = biased_a_max - 126;
    const std::int32_t u = (k.b_max >> 23) - 126 - ea;
    const std::int32_t v = (k.c_max >> 23) - 126 - ea;
    const std::int32_t w = (k.d_max >> 23) - 126 - ea;
    const auto ceil_div = [](std::int32_t x, std::int32_t n) {
        return x >= 0 ? (x + n - 1) / n : -(-x / n);
    };
    const std::int32_t K = std::max({u, ceil_div(v, 2), ceil_div(w, 3)});
    return K <= 21 && 4 * std::max(K, -5) + fa <= 121;
}

}  // namespace tarvex
