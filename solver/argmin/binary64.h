// Bit-level access to doubles: exponents, mantissas and exact powers of two.
// Exponents are carried as integer-valued doubles, so that a loop over
// these functions needs no conversion between integer and floating-point
// vectors and vectorises on every x86-64 level. Everything here is exact or
// a single correctly rounded product: the same bits on every machine.
#pragma once

#include <cstdint>
#include <cstring>

namespace tarvex::argmin {

inline std::uint64_t bits_of(double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline double from_bits(std::uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

constexpr std::uint64_t sign_bit = 0x8000000000000000ull;
constexpr std::uint64_t mantissa_bits = 0x000fffffffffffffull;
constexpr std::uint64_t exponent_one = 0x3ff0000000000000ull;  // the field of 1.0

// The biased exponent field of x (0 to 2047) as a double.
inline double exponent_field(double x) {
    return from_bits(((bits_of(x) >> 52) & 0x7ff) | 0x4330000000000000ull) - 0x1p52;
}

// floor(v) for |v| < 2^50.
inline double floor_small(double v) {
    const double nearest = (v + 0x1.8p52) - 0x1.8p52;
    return nearest > v ? nearest - 1.0 : nearest;
}

// 2^n for n in [-1022, 1023] given as an integer-valued double: the field
// is built from the low bits of n + 2^52 + 1023.
inline double pow2_normal(double n) {
    return from_bits((bits_of(n + (0x1p52 + 1023.0)) & 0x7ff) << 52);
}

// 2^n, exactly, for integer-valued n in [-1074, 1023]; rounded to 0 below
// (-1075 and less). Below the normal range, a normal power times 2^-200.
inline double pow2(double n) {
    const double shifted = n < -1100 ? -900.0 : n + 200.0;
    const bool normal = n >= -1022;
    const double power = pow2_normal(normal ? n : shifted);
    return normal ? power : power * 0x1p-200;
}

// A finite double split as x = mantissa · 2^exponent with |mantissa| in
// [1, 2) and the sign of x; subnormals are normalised first (by an exact
// scaling), so the split is exact for every finite non-zero x. Zero gives
// mantissa ±1 and exponent -100000, which callers treat as "absent".
struct Split {
    double mantissa;
    double exponent;
};

inline Split split(double x) {
    const bool tiny = exponent_field(x) == 0;  // zero or subnormal
    const double normalised = tiny ? x * 0x1p64 : x;
    const double exponent = exponent_field(normalised) - (tiny ? 1023.0 + 64.0 : 1023.0);
    Split s;
    s.mantissa = from_bits((bits_of(normalised) & (sign_bit | mantissa_bits)) | exponent_one);
    s.exponent = x == 0 ? -100000.0 : exponent;
    return s;
}

// y · 2^k, correctly rounded (one rounding), for finite y and integer-valued
// k in [-3000, 3000]: exact powers of two are applied so that only the last
// product can leave the normal range.
inline double scale_by_pow2(double y, double k) {
    const bool up = k > 1023;
    const bool down = k < -1022;
    const double k_up = k - 1023 > 1023 ? 1023.0 : k - 1023;
    const double k_up_rest = k - 1023 - k_up;
    const double k_down = k + 1022 < -1022 ? -1022.0 : k + 1022;
    const double first = up ? k_up : down ? k_down : k;
    const double f1 = pow2_normal(first);
    const double f2 = up ? 0x1p1023 : down ? 0x1p-1022 : 1.0;
    const double f3 = up ? pow2_normal(k_up_rest > 1023 ? 1023.0 : k_up_rest) : 1.0;
    return ((y * f1) * f2) * f3;
}

}  // namespace tarvex::argmin
