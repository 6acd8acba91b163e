// Division by a small constant and rounding half away from zero, eight
// floats at a time in AVX2 with fused multiply-adds, with the same bits as
// the portable forms (tools/kernel_equivalence checks every float).
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

#include "solver/kernels/x86/avx2_math.h"

namespace tarvex {
namespace kernels {
namespace avx2 {

// 1/divisor rounded down to a float, the high part of the split
// reciprocals below: rounded down, it leaves a positive low part.
constexpr float reciprocal_rounded_down(int divisor) {
    float r = 1.0f / static_cast<float>(divisor);
    if (static_cast<double>(r) > 1.0 / divisor) {
        float ulp = 0x1p-23f;  // of a float in [1, 2), scaled down to r's binade
        for (float binade = 1.0f; binade > r; binade *= 0.5f) ulp *= 0.5f;
        r -= ulp;
    }
    return r;
}

// x / divisor correctly rounded, as the single-precision division gives it,
// for the divisors 3, 6, 9, 27 and 100000 and for x = ±0, NaN and every |x|
// from 2^-100 up to the largest float, without the divider. Outside that
// range (nonzero |x| below 2^-100, infinities) the result may differ: the
// AVX2 tile calls it only where its values stay inside (see TameBounds in
// tiles/vector_tile.h) and leaves other tiles to the portable loop.
//
// For 3, 6, 9 and 27, two operations: x · h + RN(x · l), rounded once, with
// h = 1/divisor rounded down and l = RN(1/divisor − h) > 0 carrying the
// reciprocal to about 48 bits, is within about 2^-47 of the quotient, and
// the quotient of a float by these divisors never lies that close to a
// point halfway between two floats (x − divisor · midpoint is a nonzero
// multiple of 2^-6 of an ulp of x or more); x · l stays normal over the
// range. Both products of −0 are −0, so a zero keeps its sign (with l
// negative, −0 would come back +0).
//
// For 100000, whose low part would make x · l subnormal, three: q0 = x ·
// RN(1/divisor) is within an ulp of the quotient, so the negated remainder
// q0 · divisor − x is a float and one fused multiply-add gives it exactly;
// q0 − remainder · RN(1/divisor), rounded once, is then the correctly
// rounded quotient whenever nothing underflows. Written with the negated
// remainder, a zero keeps its sign: −0 gives −0 · d − (−0) = +0 and
// −(+0 · r) + (−0) = −0. The exhaustive check confirms both forms for every
// float of the range.
template <int divisor>
TARVEX_AVX2_FUNCTION __m256 divide_ordinary(__m256 x) {
    if constexpr (divisor != 100000) {
        constexpr float high = reciprocal_rounded_down(divisor);
        constexpr float low = static_cast<float>(1.0 / divisor - static_cast<double>(high));
        static_assert(low > 0.0f, "the low part is positive");
        return _mm256_fmadd_ps(x, _mm256_set1_ps(high), _mm256_mul_ps(x, _mm256_set1_ps(low)));
    } else {
        const __m256 rcp = _mm256_set1_ps(1.0f / divisor);
        const __m256 q0 = _mm256_mul_ps(x, rcp);
        const __m256 negated_remainder =
            _mm256_fmsub_ps(q0, _mm256_set1_ps(static_cast<float>(divisor)), x);
        return _mm256_fnmadd_ps(negated_remainder, rcp, q0);
    }
}

// x / 100000 correctly rounded, as the single-precision division gives it,
// for every x that is a whole number (±0 and every finite float whose value
// is an integer), in two operations: x · h + RN(x · l), rounded once, where
// h = RN(1/100000) and l = RN(1e-5 − h) carry the reciprocal to about 48
// bits. The sum is within about 2^-47 of the quotient, and no quotient of
// a whole number below 2^24 lies that close to a point halfway between two
// floats (the exhaustive check runs all of them); larger whole numbers are
// such a one times a power of two, which the products and the rounding
// carry unchanged. Zeros keep their sign: −0 · h + (−0) = −0. The tile
// divides only rounded whole numbers by 100000; other x may give another
// rounding.
TARVEX_AVX2_FUNCTION __m256 divide_whole_by_100000(__m256 x) {
    constexpr float high = 1.0f / 100000;
    constexpr float low = static_cast<float>(1e-5 - static_cast<double>(high));
    return _mm256_fmadd_ps(x, _mm256_set1_ps(high), _mm256_mul_ps(x, _mm256_set1_ps(low)));
}

// kernels::round_half_away for every float but NaN (the tile calls it on
// finite values only; a NaN would come back quietened): truncation of x plus
// the float just below one half, with the sign of x. Every float of
// magnitude n + f (n whole, 0 <= f < 1) with f below one half lies at least
// an ulp below n + 1/2, so the sum rounds to below n + 1 and truncates to n;
// with f at least one half the sum is at least n + 1 − 2^-25 and rounds to
// n + 1 (a tie goes to the even n + 1). From 2^23 up the half is less than
// half an ulp, so x comes back unchanged, infinities included; truncation
// keeps the sign of a zero. Exact: 0 ulp.
TARVEX_AVX2_FUNCTION __m256 round_half_away(__m256 x) {
    // The half takes the sign of x in one blend, which picks by the sign
    // bit alone (an and and an or did the same in two operations).
    const __m256 signed_half =
        _mm256_blendv_ps(_mm256_set1_ps(0x1.fffffep-2f), _mm256_set1_ps(-0x1.fffffep-2f), x);
    return _mm256_round_ps(_mm256_add_ps(x, signed_half), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

}  // namespace avx2
}  // namespace kernels
}  // namespace tarvex

#endif  // defined(__x86_64__)
