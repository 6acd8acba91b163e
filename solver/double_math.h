// cbrt, acos and cos in double precision from IEEE arithmetic alone.
#pragma once

#include <cmath>

namespace tarvex {
namespace double_math {

// Written out rather than taken from the C library, whose last bits differ
// between libraries and between architectures (and, where two outer roots
// give equal values, the last bit can choose between them): these use only
// +, −, ×, ÷, √ and exact scalings by powers of two, each rounded as IEEE
// prescribes and never fused (the build forbids contraction), so they give
// the same bits everywhere. A few units in the last place of a double from
// the correctly rounded value, far below the float32 result they feed.

// π/2 split into a head with zeros in its low bits and a tail, so that k·head
// is exact for the small k of the cosine's argument reduction.
constexpr double half_pi_head = 1.5707963267341256;
constexpr double half_pi_tail = 6.077100506506192e-11;
constexpr double half_pi = 1.5707963267948966;
constexpr double half_pi_low = 6.123233995736766e-17;  // π/2 − half_pi

// Taylor series of cos and sin on |r| ≤ π/4, to r¹⁸ and r¹⁹: the next terms
// are below 10⁻²⁰.
inline double cos_near_zero(double r) {
    const double r2 = r * r;
    double p = -1.0 / 6402373705728000.0;  // −1/18!
    const double denominators[] = {20922789888000.0, 87178291200.0, 479001600.0, 3628800.0,
                                   40320.0,          720.0,         24.0,        2.0};
    double sign = 1.0;
    for (const double n : denominators) {
        p = p * r2 + sign / n;
        sign = -sign;
    }
    return p * r2 + 1.0;
}

inline double sin_near_zero(double r) {
    const double r2 = r * r;
    double p = -1.0 / 121645100408832000.0;  // −1/19!
    const double denominators[] = {355687428096000.0, 1307674368000.0, 6227020800.0, 39916800.0,
                                   362880.0,          5040.0,          120.0,        6.0};
    double sign = 1.0;
    for (const double n : denominators) {
        p = p * r2 + sign / n;
        sign = -sign;
    }
    return (p * r2) * r + r;
}

// cos(x) for 0 ≤ x < 8, enough for the angles (θ + 12.5663708)/3 < 5.3.
inline double cos(double x) {
    const double k = std::floor(x * (1.0 / half_pi) + 0.5);
    const double r = (x - k * half_pi_head) - k * half_pi_tail;
    switch (static_cast<int>(k) & 3) {
        case 0:
            return cos_near_zero(r);
        case 1:
            return -sin_near_zero(r);
        case 2:
            return -cos_near_zero(r);
        default:
            return sin_near_zero(r);
    }
}

// asin(s) for |s| ≤ 1/2 by its Taylor series Σ c_k·s^(2k+1), with
// c_k = (2k)! / (4^k·(k!)²·(2k+1)); 26 terms leave less than 10⁻¹⁸.
inline double asin_small(double s) {
    constexpr int terms = 26;
    double c[terms];
    double central = 1.0;  // (2k)! / (4^k·(k!)²)
    for (int k = 0; k < terms; ++k) {
        if (k > 0) central = central * (2.0 * k - 1.0) / (2.0 * k);
        c[k] = central / (2.0 * k + 1.0);
    }
    const double s2 = s * s;
    double p = c[terms - 1];
    for (int k = terms - 2; k >= 0; --k) p = p * s2 + c[k];
    return p * s;
}

// acos(c) for −1 ≤ c ≤ 1; near ±1 through the half-angle identities, whose
// 1 ∓ c is exact there.
inline double acos(double c) {
    if (c > 0.5) return 2.0 * asin_small(std::sqrt((1.0 - c) * 0.5));
    if (c < -0.5)
        return (2.0 * half_pi - 2.0 * asin_small(std::sqrt((1.0 + c) * 0.5))) + 2.0 * half_pi_low;
    return (half_pi - asin_small(c)) + half_pi_low;
}

// The real cube root, by Newton's iteration on the mantissa scaled into
// [1/2, 4), from a linear first guess (six steps: the error squares each).
inline double cbrt(double v) {
    if (v == 0.0 || !std::isfinite(v)) return v;
    const double magnitude = std::fabs(v);
    int exponent = 0;
    const double mantissa = std::frexp(magnitude, &exponent);
    const int rest = ((exponent % 3) + 3) % 3;
    const double m = std::ldexp(mantissa, rest);  // [1/2, 4)
    double y = 0.6 + 0.25 * m;
    for (int step = 0; step < 6; ++step) y = y - (y * y * y - m) / (3.0 * y * y);
    const double root = std::ldexp(y, (exponent - rest) / 3);
    return v < 0.0 ? -root : root;
}

}  // namespace double_math
}  // namespace tarvex
