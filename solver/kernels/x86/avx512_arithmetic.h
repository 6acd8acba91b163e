// Division by a small constant and rounding half away from zero, sixteen
// floats at a time in AVX-512, with the same bits as the portable forms
// (tools/kernel_equivalence checks every float).
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

#include "solver/kernels/x86/avx512_math.h"

namespace tarvex {
namespace kernels {
namespace avx512 {

// x / divisor correctly rounded, as the single-precision division gives it,
// for x = ±0, NaN and every |x| from 2^-100 up to the largest float,
// without the divider.
//
// q0 = x · RN(1/divisor) is within an ulp of the quotient, so the negated
// remainder q0 · divisor − x is a float and one fused multiply-add gives it
// exactly; q0 − remainder · RN(1/divisor), rounded once, is then the
// correctly rounded quotient for these divisors (3, 6, 9, 27, 100000)
// whenever nothing underflows, which the exhaustive check confirms for every
// float of that range. Written with the negated remainder, a zero keeps its
// sign: −0 gives −0 · d − (−0) = +0 and −(+0 · r) + (−0) = −0.
template <int divisor>
TARVEX_AVX512_FUNCTION __m512 divide_ordinary(__m512 x) {
    const __m512 rcp = _mm512_set1_ps(1.0f / divisor);
    const __m512 q0 = _mm512_mul_ps(x, rcp);
    const __m512 negated_remainder =
        _mm512_fmsub_ps(q0, _mm512_set1_ps(static_cast<float>(divisor)), x);
    return _mm512_fnmadd_ps(negated_remainder, rcp, q0);
}

// x / divisor correctly rounded for every float x: divide_ordinary, and the
// plain division for the rare lanes outside its range (nonzero |x| below
// 2^-100, infinities), which the solver meets only with extreme
// coefficients.
template <int divisor>
TARVEX_AVX512_FUNCTION __m512 divide_exactly(__m512 x) {
    constexpr std::uint32_t smallest_ordinary = 0x0d800000u;  // 2^-100
    const __m512 q = divide_ordinary<divisor>(x);
    const __m512i abits = _mm512_castps_si512(abs_value(x));
    // Unsigned, so that zero wraps round to the top and is not tiny.
    const __mmask16 tiny = _mm512_cmp_epu32_mask(
        _mm512_sub_epi32(abits, _mm512_set1_epi32(1)),
        _mm512_set1_epi32(static_cast<int>(smallest_ordinary - 1)), _MM_CMPINT_LT);
    const __mmask16 unusual = static_cast<__mmask16>(tiny | _mm512_fpclass_ps_mask(x, 0x08 | 0x10));
    if (__builtin_expect(unusual != 0, 0))
        return _mm512_mask_div_ps(q, unusual, x, _mm512_set1_ps(static_cast<float>(divisor)));
    return q;
}

// kernels::round_half_away on sixteen floats: truncation of x plus the
// float just below one half, with the sign of x. Every float of magnitude
// n + f (n whole, 0 <= f < 1) with f below one half lies at least an ulp
// below n + 1/2, so the sum rounds to below n + 1 and truncates to n; with f
// at least one half the sum is at least n + 1 − 2^-25 and rounds to n + 1
// (a tie goes to the even n + 1). From 2^23 up the half is less than half
// an ulp, so x comes back unchanged, infinities included; truncation keeps
// the sign of a zero. A NaN keeps its bits through the final blend, since
// the addition would quieten a signalling one; a caller that knows x is not
// a NaN drops the blend (keep_nans false), which changes nothing else.
template <bool keep_nans = true>
TARVEX_AVX512_FUNCTION __m512 round_half_away(__m512 x) {
    const __m512i below_half = _mm512_castps_si512(_mm512_set1_ps(0x1.fffffep-2f));
    // (sign of x) | below_half in one ternary logic operation.
    const __m512i signed_half = _mm512_ternarylogic_epi32(
        _mm512_castps_si512(x), _mm512_set1_epi32(static_cast<int>(0x80000000u)), below_half, 0xea);
    const __m512 sum = _mm512_add_ps(x, _mm512_castsi512_ps(signed_half));
    // The masked form with every lane set: the plain one passes GCC 12 an
    // undefined vector that it then warns about.
    const __m512 t = _mm512_mask_roundscale_ps(sum, static_cast<__mmask16>(0xffff), sum,
                                               _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    if (!keep_nans) return t;
    return _mm512_mask_mov_ps(t, _mm512_cmp_ps_mask(x, x, _CMP_UNORD_Q), x);
}

}  // namespace avx512
}  // namespace kernels
}  // namespace tarvex

#endif  // defined(__x86_64__)
