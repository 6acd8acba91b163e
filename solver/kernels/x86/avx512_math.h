// The single-precision kernels of ../ written out in AVX-512 with fused
// multiply-adds, sixteen floats to a vector and several vectors at a time.
//
// Each function gives, for every one of the 2^32 float inputs, the same bits
// as its portable counterpart (tools/kernel_equivalence checks all of them):
// the portable kernels are correctly rounded, the double-precision cores
// here differ from theirs only in where a fused multiply-add skips an
// intermediate rounding (in cbrt also in the float first guess, which the
// double-precision correction then refines), and that moves the double
// result by an ulp or two at 2^-53, far inside the distance that every
// float result keeps from a rounding boundary (the exhaustive check is what
// says so).
//
// The portable kernels are bound by latency, not by the arithmetic units:
// one vector's polynomial is a chain of dependent operations a hundred
// cycles long. Every function here therefore takes `count` vectors and
// advances all of them step by step, so that the independent chains fill
// each other's waits.
//
// Compiled only into the AVX-512 variant of the tile loop, which inlines
// everything (flatten), so these carry the variant's target.
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

#include "solver/kernels/acos.h"
#include "solver/kernels/cbrt.h"
#include "solver/kernels/cos.h"

#define TARVEX_AVX512_FUNCTION __attribute__((target("arch=x86-64-v4"))) inline

namespace tarvex {
namespace kernels {
namespace avx512 {

TARVEX_AVX512_FUNCTION __m512d low_half(__m512 x) {
    return _mm512_cvtps_pd(_mm512_castps512_ps256(x));
}

TARVEX_AVX512_FUNCTION __m512d high_half(__m512 x) {
    return _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(x), 1)));
}

// Rounds two vectors of doubles to one of floats (low half first).
TARVEX_AVX512_FUNCTION __m512 to_floats(__m512d low, __m512d high) {
    const __m256 lo = _mm512_cvtpd_ps(low);
    const __m256 hi = _mm512_cvtpd_ps(high);
    return _mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(lo)), _mm256_castps_pd(hi), 1));
}

TARVEX_AVX512_FUNCTION __m512 canonical_nans() {
    return _mm512_castsi512_ps(_mm512_set1_epi32(0x7fc00000));
}

TARVEX_AVX512_FUNCTION __m512 abs_value(__m512 x) {
    return _mm512_castsi512_ps(
        _mm512_and_si512(_mm512_castps_si512(x), _mm512_set1_epi32(0x7fffffff)));
}

// kernels::cbrt on each of the `count` vectors x[k].
template <int count>
TARVEX_AVX512_FUNCTION void cbrt(const __m512* x, __m512* out) {
    using namespace cbrt_detail;
    const __m512i abs_mask = _mm512_set1_epi32(0x7fffffff);
    __m512i sign[count];
    __mmask16 passthrough[count];
    __m512 third_of_exponent[count];
    __m512 a[count];
    __m512 guess[count];
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        sign[k] = _mm512_andnot_si512(abs_mask, _mm512_castps_si512(x[k]));
        passthrough[k] = _mm512_fpclass_ps_mask(x[k], 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x80);
        // x = m · 2^e with m in [1, 2), subnormals included, and e = 3q + rem
        // with rem in {0, 1, 2}: floor((2e + 1) / 6) is q, and the float
        // evaluation is off by far less than the 1/6 that (2e + 1) / 6 keeps
        // from a whole number. In the passthrough lanes the values below are
        // meaningless and discarded.
        const __m512 m = _mm512_getmant_ps(x[k], _MM_MANT_NORM_1_2, _MM_MANT_SIGN_zero);
        const __m512 e = _mm512_getexp_ps(x[k]);
        third_of_exponent[k] = _mm512_roundscale_ps(
            _mm512_fmadd_ps(e, _mm512_set1_ps(1.0f / 3.0f), _mm512_set1_ps(1.0f / 6.0f)),
            _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m512 rem = _mm512_fnmadd_ps(third_of_exponent[k], _mm512_set1_ps(3.0f), e);
        a[k] = _mm512_scalef_ps(m, rem);
        __m512 poly = _mm512_fmadd_ps(m, _mm512_set1_ps(kR4), _mm512_set1_ps(kR3));
        poly = _mm512_fmadd_ps(m, poly, _mm512_set1_ps(kR2));
        poly = _mm512_fmadd_ps(m, poly, _mm512_set1_ps(kR1));
        poly = _mm512_fmadd_ps(m, poly, _mm512_set1_ps(kR0));
        const __m512 scales = _mm512_setr_ps(1.0f, kTwoM13, kTwoM23, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                             1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        guess[k] = _mm512_mul_ps(poly, _mm512_permutexvar_ps(_mm512_cvtps_epi32(rem), scales));
    }
    __m512d y[2 * count];
#pragma GCC unroll 16
    for (int h = 0; h < 2 * count; ++h) {
        const int k = h / 2;
        const __m512d r = (h % 2 == 0) ? low_half(guess[k]) : high_half(guess[k]);
        const __m512d ad = (h % 2 == 0) ? low_half(a[k]) : high_half(a[k]);
        const __m512d y0 = _mm512_mul_pd(ad, _mm512_mul_pd(r, r));
        const __m512d e = _mm512_fnmadd_pd(y0, r, _mm512_set1_pd(1.0));
        __m512d corr = _mm512_fmadd_pd(e, _mm512_set1_pd(kS4), _mm512_set1_pd(kS3));
        corr = _mm512_fmadd_pd(e, corr, _mm512_set1_pd(kS2));
        corr = _mm512_fmadd_pd(e, corr, _mm512_set1_pd(kS1));
        corr = _mm512_mul_pd(e, corr);
        y[h] = _mm512_fmadd_pd(y0, corr, y0);
    }
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        // The cube root of a lies in [1, 2) and 2^q in [2^-50, 2^42]: the
        // scaling is exact.
        const __m512 rounded = to_floats(y[2 * k], y[2 * k + 1]);
        const __m512i res = _mm512_or_si512(
            _mm512_castps_si512(_mm512_scalef_ps(rounded, third_of_exponent[k])), sign[k]);
        out[k] = _mm512_mask_mov_ps(_mm512_castsi512_ps(res), passthrough[k], x[k]);
    }
}

// kernels::cos on each of the `count` vectors x[k].
template <int count>
TARVEX_AVX512_FUNCTION void cos(const __m512* x, __m512* out) {
    using namespace cos_detail;
    __m512 axf[count];
    __mmask16 upper[count];
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        axf[k] = abs_value(x[k]);
        upper[k] = _mm512_cmp_ps_mask(axf[k], _mm512_set1_ps(kSplit), _CMP_GE_OQ);
    }
    __m512d res[2 * count];
#pragma GCC unroll 16
    for (int h = 0; h < 2 * count; ++h) {
        const int k = h / 2;
        const __m512d ax = (h % 2 == 0) ? low_half(axf[k]) : high_half(axf[k]);
        const __mmask8 up = static_cast<__mmask8>(h % 2 == 0 ? upper[k] : upper[k] >> 8);
        const __m512d c1 = _mm512_mask_mov_pd(_mm512_set1_pd(kC1), up, _mm512_set1_pd(k3C1));
        const __m512d c2 = _mm512_mask_mov_pd(_mm512_set1_pd(kC2), up, _mm512_set1_pd(k3C2));
        const __m512d d = _mm512_sub_pd(ax, c1);
        const __m512d r = _mm512_sub_pd(d, c2);
        const __m512d r_lo = _mm512_sub_pd(_mm512_sub_pd(d, r), c2);
        const __m512d z = _mm512_mul_pd(r, r);
        __m512d p = _mm512_fmadd_pd(z, _mm512_set1_pd(kS7), _mm512_set1_pd(kS6));
        p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(kS5));
        p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(kS4));
        p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(kS3));
        p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(kS2));
        p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(kS1));
        p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(kS0));
        const __m512d sin_r = _mm512_add_pd(r, _mm512_fmadd_pd(r, _mm512_mul_pd(z, p), r_lo));
        // Below the split the cosine is -sin r.
        res[h] = _mm512_castsi512_pd(_mm512_mask_xor_epi64(
            _mm512_castpd_si512(sin_r), static_cast<__mmask8>(~up), _mm512_castpd_si512(sin_r),
            _mm512_set1_epi64(static_cast<long long>(0x8000000000000000ull))));
    }
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        const __mmask16 in_range = _mm512_cmp_ps_mask(axf[k], _mm512_set1_ps(kMaxArg), _CMP_LE_OQ);
        out[k] =
            _mm512_mask_mov_ps(canonical_nans(), in_range, to_floats(res[2 * k], res[2 * k + 1]));
    }
}

// detail::round_sum_to_float on eight lanes of double.
TARVEX_AVX512_FUNCTION __m512d round_sum_to_odd(__m512d hi, __m512d lo) {
    const __m512d zero = _mm512_setzero_pd();
    const __m512d r = _mm512_add_pd(hi, lo);
    const __m512d err = _mm512_sub_pd(lo, _mm512_sub_pd(r, hi));
    const __m512i rb = _mm512_castpd_si512(r);
    const __m512i one = _mm512_set1_epi64(1);
    const __mmask8 away = _kxnor_mask8(_mm512_cmp_pd_mask(err, zero, _CMP_GT_OQ),
                                       _mm512_cmp_pd_mask(r, zero, _CMP_GT_OQ));
    const __m512i odd = _mm512_mask_mov_epi64(_mm512_or_si512(_mm512_sub_epi64(rb, one), one), away,
                                              _mm512_or_si512(rb, one));
    const __mmask8 inexact = _mm512_cmp_pd_mask(err, zero, _CMP_NEQ_UQ);
    return _mm512_mask_mov_pd(r, inexact, _mm512_castsi512_pd(odd));
}

// kernels::acos on each of the `count` vectors x[k].
template <int count>
TARVEX_AVX512_FUNCTION void acos(const __m512* x, __m512* out) {
    using namespace acos_detail;
    __m512d res[2 * count];
#pragma GCC unroll 16
    for (int h = 0; h < 2 * count; ++h) {
        const int k = h / 2;
        const __m512d xd = (h % 2 == 0) ? low_half(x[k]) : high_half(x[k]);
        const __m512d ax = _mm512_abs_pd(xd);
        const __mmask8 far = _mm512_cmp_pd_mask(ax, _mm512_set1_pd(0.5), _CMP_GT_OQ);
        const __mmask8 neg = _mm512_cmp_pd_mask(xd, _mm512_setzero_pd(), _CMP_LT_OQ);
        const __m512d zf =
            _mm512_mul_pd(_mm512_sub_pd(_mm512_set1_pd(1.0), ax), _mm512_set1_pd(0.5));
        const __m512d z = _mm512_mask_mov_pd(_mm512_mul_pd(xd, xd), far, zf);
        const __m512d s = _mm512_mask_sqrt_pd(xd, far, zf);
        __m512d p = _mm512_fmadd_pd(z, _mm512_set1_pd(kA11), _mm512_set1_pd(kA10));
        p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(kA9));
        p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(kA8));
        p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(kA7));
        p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(kA6));
        p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(kA5));
        p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(kA4));
        p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(kA3));
        p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(kA2));
        p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(kA1));
        p = _mm512_fmadd_pd(z, p, _mm512_set1_pd(kA0));
        // (pi, 2) for far negative x, (0, -2)... as in the portable kernel:
        // acos x = k + mul * (s + s z P).
        const __mmask8 far_neg = static_cast<__mmask8>(far & neg);
        const __mmask8 far_pos = static_cast<__mmask8>(far & ~neg);
        __m512d k_hi = _mm512_mask_mov_pd(_mm512_set1_pd(kPio2Hi), far, _mm512_setzero_pd());
        k_hi = _mm512_mask_mov_pd(k_hi, far_neg, _mm512_set1_pd(kPiHi));
        __m512d k_lo = _mm512_mask_mov_pd(_mm512_set1_pd(kPio2Lo), far, _mm512_setzero_pd());
        k_lo = _mm512_mask_mov_pd(k_lo, far_neg, _mm512_set1_pd(kPiLo));
        __m512d mul = _mm512_mask_mov_pd(_mm512_set1_pd(-1.0), far_pos, _mm512_set1_pd(2.0));
        mul = _mm512_mask_mov_pd(mul, far_neg, _mm512_set1_pd(-2.0));
        const __m512d ms = _mm512_mul_pd(mul, s);
        const __m512d hi = _mm512_add_pd(k_hi, ms);
        const __m512d tail = _mm512_fmadd_pd(ms, _mm512_mul_pd(z, p), k_lo);
        const __m512d lo = _mm512_add_pd(_mm512_add_pd(_mm512_sub_pd(k_hi, hi), ms), tail);
        res[h] = round_sum_to_odd(hi, lo);
    }
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        const __mmask16 in_domain =
            _mm512_cmp_ps_mask(abs_value(x[k]), _mm512_set1_ps(1.0f), _CMP_LE_OQ);
        out[k] =
            _mm512_mask_mov_ps(canonical_nans(), in_domain, to_floats(res[2 * k], res[2 * k + 1]));
    }
}

}  // namespace avx512
}  // namespace kernels
}  // namespace tarvex

#endif  // defined(__x86_64__)
