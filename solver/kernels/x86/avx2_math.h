// The single-precision kernels of ../ written out in AVX2 with fused
// multiply-adds, eight floats to a vector and several vectors at a time.
//
// Each function gives, for every one of the 2^32 float inputs, the same bits
// as its portable counterpart (tools/kernel_equivalence checks all of them):
// the portable kernels are correctly rounded, the double-precision cores
// here differ from theirs only where a fused multiply-add skips an
// intermediate rounding (in cbrt also in the float first guess, which the
// double-precision correction then refines, and in a series one term
// shorter), and that moves the double result by an ulp or two at 2^-53,
// far inside the distance that every float result keeps from a rounding
// boundary (the exhaustive check is what says so). acos reaches the same
// correctly rounded float by a shorter way in nearly every lane (see there).
//
// AVX2 has neither mask registers nor getexp, getmant, scalef or fpclass:
// the masks are vectors of all-ones lanes, and the exponent work is the
// portable kernels' integer arithmetic on the bits.
//
// Every function takes `count` vectors and advances them step by step, all
// of them through one step before the next: a vector's polynomial is a chain
// of dependent operations sixty cycles and more long, and Zen 3's scheduler
// holds too few waiting operations to overlap chains written one after the
// other (measured on Zen 3, cycles per element for one, two and four
// vectors: cbrt 4.1, 3.6, 2.9; acos 5.7, 5.6, 5.4; cos 3.8, 3.7, 3.5).
//
// Compiled only into the AVX2 variant of the tile loop, which inlines
// everything (flatten), so these carry the variant's target.
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>
#include <initializer_list>

#include "solver/kernels/acos.h"
#include "solver/kernels/cbrt.h"
#include "solver/kernels/cos.h"
#include "solver/simd_targets.h"

#define TARVEX_AVX2_FUNCTION __attribute__((target(TARVEX_TARGET_V3))) inline

namespace tarvex {
namespace kernels {
namespace avx2 {

TARVEX_AVX2_FUNCTION __m256d low_half(__m256 x) {
    return _mm256_cvtps_pd(_mm256_castps256_ps128(x));
}

TARVEX_AVX2_FUNCTION __m256d high_half(__m256 x) {
    return _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1));
}

// Rounds two vectors of doubles to one of floats (low half first).
TARVEX_AVX2_FUNCTION __m256 to_floats(__m256d low, __m256d high) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high),
                                1);
}

TARVEX_AVX2_FUNCTION __m256i broadcast(std::uint32_t bits) {
    return _mm256_set1_epi32(static_cast<int>(bits));
}

TARVEX_AVX2_FUNCTION __m256 canonical_nans() { return _mm256_castsi256_ps(broadcast(0x7fc00000u)); }

TARVEX_AVX2_FUNCTION __m256 abs_value(__m256 x) {
    return _mm256_and_ps(x, _mm256_castsi256_ps(broadcast(0x7fffffffu)));
}

// cbrt's arithmetic on magnitudes: for each of the `count` vectors, from
// the bits of a normal float `normal[k]` and n[k] = the unbiased exponent
// of the magnitude it stands for + 150 (in [1, 277]), the bits of that
// magnitude's correctly rounded cube root. cbrt and cbrt_normal below add
// the sign and, for cbrt, the special values.
template <int count>
TARVEX_AVX2_FUNCTION void cbrt_of_magnitudes(const __m256i* normal, const __m256i* n,
                                             __m256i* result) {
    using namespace cbrt_detail;
    __m256i third_of_exponent[count];
    __m256i rem[count];
    __m256 m[count];
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        // n = 3q + rem by the multiply-shift, exact for 0 <= n < 2048 (as
        // in the portable kernel).
        third_of_exponent[k] = _mm256_srli_epi32(_mm256_mullo_epi32(n[k], broadcast(683)), 11);
        rem[k] = _mm256_sub_epi32(
            n[k], _mm256_add_epi32(third_of_exponent[k],
                                   _mm256_add_epi32(third_of_exponent[k], third_of_exponent[k])));
        m[k] = _mm256_castsi256_ps(_mm256_or_si256(
            _mm256_and_si256(normal[k], broadcast(0x007fffffu)), broadcast(0x3f800000u)));
    }
    // The float guess with fused steps: it differs from the portable
    // guess by an ulp or so, which the double correction below absorbs (the
    // correction's series holds for any guess within 2^-13).
    __m256 poly[count];
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k)
        poly[k] = _mm256_fmadd_ps(m[k], _mm256_set1_ps(kR4), _mm256_set1_ps(kR3));
    for (const float coefficient : {kR2, kR1, kR0}) {
#pragma GCC unroll 8
        for (int k = 0; k < count; ++k)
            poly[k] = _mm256_fmadd_ps(m[k], poly[k], _mm256_set1_ps(coefficient));
    }
    __m256 a[count];
    __m256 guess[count];
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        // a = m · 2^rem, exact: m lies in [1, 2), so rem adds to its
        // exponent field without a carry (an integer addition keeps the
        // multiply pipes, the busy ones, free).
        a[k] = _mm256_castsi256_ps(
            _mm256_add_epi32(_mm256_castps_si256(m[k]), _mm256_slli_epi32(rem[k], 23)));
        // The guess scale 1, 2^(−1/3) or 2^(−2/3) for rem = 0, 1, 2, looked
        // up within each 128-bit half by the low bits of rem.
        const __m256 scales =
            _mm256_setr_ps(1.0f, kTwoM13, kTwoM23, 1.0f, 1.0f, kTwoM13, kTwoM23, 1.0f);
        guess[k] = _mm256_mul_ps(poly[k], _mm256_permutevar_ps(scales, rem[k]));
    }
    constexpr int halves = 2 * count;
    __m256d y0[halves];
    __m256d h[halves];
    __m256d corr[halves];
#pragma GCC unroll 16
    for (int j = 0; j < halves; ++j) {
        const int k = j / 2;
        const __m256d r = (j % 2 == 0) ? low_half(guess[k]) : high_half(guess[k]);
        const __m256d ad = (j % 2 == 0) ? low_half(a[k]) : high_half(a[k]);
        y0[j] = _mm256_mul_pd(ad, _mm256_mul_pd(r, r));
        // 1 − y0 · r in one rounding; the portable kernel's subtraction is
        // exact and its product rounded, a difference at 2^-53 of h.
        h[j] = _mm256_fnmadd_pd(y0[j], r, _mm256_set1_pd(1.0));
        // The series of the portable kernel without its h^4 term: with
        // |h| < 2^-13 the term is below 2^-53.5 of the result, the size of
        // the double rounding itself, and the exhaustive check shows every
        // float result unchanged without it (one fused step less per lane).
        corr[j] = _mm256_fmadd_pd(h[j], _mm256_set1_pd(kS3), _mm256_set1_pd(kS2));
    }
    for (const double coefficient : {kS1}) {
#pragma GCC unroll 16
        for (int j = 0; j < halves; ++j)
            corr[j] = _mm256_fmadd_pd(h[j], corr[j], _mm256_set1_pd(coefficient));
    }
#pragma GCC unroll 16
    for (int j = 0; j < halves; ++j)
        corr[j] = _mm256_fmadd_pd(y0[j], _mm256_mul_pd(h[j], corr[j]), y0[j]);  // cbrt(a)
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        // cbrt(a) rounds to [1, 2] and the scale 2^(q − 50) lies in
        // [2^-50, 2^42], so the product is a normal float and scaling is
        // adding q − 50 to the exponent field, as an integer.
        const __m256i rounded = _mm256_castps_si256(to_floats(corr[2 * k], corr[2 * k + 1]));
        result[k] = _mm256_add_epi32(
            rounded, _mm256_slli_epi32(_mm256_sub_epi32(third_of_exponent[k], broadcast(50)), 23));
    }
}

// kernels::cbrt on each of the `count` vectors x[k].
// Every float: correctly rounded (0.5 ulp), cbrt(−x) = −cbrt(x) bit for bit,
// ±0, ±inf and NaN (payload and all) returned as they are, subnormals scaled
// exactly rather than flushed.
template <int count>
TARVEX_AVX2_FUNCTION void cbrt(const __m256* x, __m256* out) {
    const __m256i abs_mask = broadcast(0x7fffffffu);
    __m256i passthrough[count];
    __m256i normal_bits[count];
    __m256i n[count];
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        const __m256i abits = _mm256_and_si256(_mm256_castps_si256(x[k]), abs_mask);
        // 0, inf and NaN pass through; the exponent arithmetic works on 1.0f
        // in their lanes so that it never meets them.
        passthrough[k] = _mm256_or_si256(_mm256_cmpeq_epi32(abits, _mm256_setzero_si256()),
                                         _mm256_cmpgt_epi32(abits, broadcast(0x7f7fffffu)));
        const __m256i work = _mm256_blendv_epi8(abits, broadcast(0x3f800000u), passthrough[k]);
        normal_bits[k] = work;
        n[k] = _mm256_add_epi32(_mm256_srli_epi32(work, 23), broadcast(150 - 127));
        // A subnormal times 2^24 is normal and exact; its exponent is
        // corrected by the 24. Only vectors that hold a subnormal take this
        // branch: the solver's arguments R ± √disc are zero or at least an
        // ulp of 1e-5, never subnormal.
        const __m256i subnormal = _mm256_cmpgt_epi32(broadcast(0x00800000u), work);
        if (__builtin_expect(!_mm256_testz_si256(subnormal, subnormal), 0)) {
            const __m256i scaled = _mm256_castps_si256(
                _mm256_mul_ps(_mm256_castsi256_ps(work), _mm256_set1_ps(0x1p24f)));
            normal_bits[k] = _mm256_blendv_epi8(work, scaled, subnormal);
            n[k] = _mm256_add_epi32(
                _mm256_srli_epi32(normal_bits[k], 23),
                _mm256_blendv_epi8(broadcast(150 - 127), broadcast(150 - 127 - 24), subnormal));
        }
    }
    __m256i magnitude[count];
    cbrt_of_magnitudes<count>(normal_bits, n, magnitude);
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        const __m256i res =
            _mm256_or_si256(magnitude[k], _mm256_andnot_si256(abs_mask, _mm256_castps_si256(x[k])));
        out[k] =
            _mm256_blendv_ps(_mm256_castsi256_ps(res), x[k], _mm256_castsi256_ps(passthrough[k]));
    }
}

// Whether every lane of the `count` vectors x[k] holds a normal float
// (2^-126 <= |x| <= the largest float). On the bits, u = |x| − 2^-126 is
// negative for zeros and subnormals, and u + 2^24 reaches 2^31 for
// infinities and NaNs; for a normal float neither has its sign bit set.
template <int count>
TARVEX_AVX2_FUNCTION bool all_normal(const __m256* x) {
    __m256i outside = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        const __m256i above_smallest =
            _mm256_sub_epi32(_mm256_castps_si256(abs_value(x[k])), broadcast(0x00800000u));
        outside = _mm256_or_si256(
            outside, _mm256_or_si256(above_smallest,
                                     _mm256_add_epi32(above_smallest, broadcast(0x01000000u))));
    }
    return _mm256_testz_ps(_mm256_castsi256_ps(outside), _mm256_castsi256_ps(outside));
}

// kernels::cbrt on each of the `count` vectors x[k] when every lane is a
// normal float (see all_normal): correctly rounded (0.5 ulp), the same bits
// as cbrt. Zeros, subnormals, infinities and NaNs give unspecified results;
// cbrt takes them. Leaving their handling out spares the solver's cube
// roots, whose arguments are nearly always normal, a tenth of their work.
template <int count>
TARVEX_AVX2_FUNCTION void cbrt_normal(const __m256* x, __m256* out) {
    const __m256i abs_mask = broadcast(0x7fffffffu);
    __m256i abits[count];
    __m256i n[count];
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        abits[k] = _mm256_and_si256(_mm256_castps_si256(x[k]), abs_mask);
        n[k] = _mm256_add_epi32(_mm256_srli_epi32(abits[k], 23), broadcast(150 - 127));
    }
    __m256i magnitude[count];
    cbrt_of_magnitudes<count>(abits, n, magnitude);
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k)
        out[k] = _mm256_castsi256_ps(_mm256_or_si256(
            magnitude[k], _mm256_andnot_si256(abs_mask, _mm256_castps_si256(x[k]))));
}

// cos and cos_below_split below, on each of the `count` vectors x[k]; with
// below_split, for 0 <= x < kSplit only.
template <int count, bool below_split>
TARVEX_AVX2_FUNCTION void cos_of_vectors(const __m256* x, __m256* out) {
    using namespace cos_detail;
    constexpr int halves = 2 * count;
    __m256 axf[count];
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) axf[k] = below_split ? x[k] : abs_value(x[k]);
    __m256d r[halves];
    __m256d r_lo[halves];
    __m256d z[halves];
    // Sign bits that turn sin r into the cosine: set below the split.
    __m256d negate[halves];
#pragma GCC unroll 16
    for (int j = 0; j < halves; ++j) {
        const int k = j / 2;
        const __m256d ax = (j % 2 == 0) ? low_half(axf[k]) : high_half(axf[k]);
        __m256d c1 = _mm256_set1_pd(kC1);
        __m256d c2 = _mm256_set1_pd(kC2);
        negate[j] = _mm256_set1_pd(-0.0);
        if (!below_split) {
            const __m256d upper =
                _mm256_cmp_pd(ax, _mm256_set1_pd(static_cast<double>(kSplit)), _CMP_GE_OQ);
            c1 = _mm256_blendv_pd(c1, _mm256_set1_pd(k3C1), upper);
            c2 = _mm256_blendv_pd(c2, _mm256_set1_pd(k3C2), upper);
            negate[j] = _mm256_andnot_pd(upper, negate[j]);
        }
        // Cody-Waite as in the portable kernel: d exact, the rounding of r
        // recovered in r_lo.
        const __m256d d = _mm256_sub_pd(ax, c1);
        r[j] = _mm256_sub_pd(d, c2);
        r_lo[j] = _mm256_sub_pd(_mm256_sub_pd(d, r[j]), c2);
        z[j] = _mm256_mul_pd(r[j], r[j]);
    }
    __m256d p[halves];
#pragma GCC unroll 16
    for (int j = 0; j < halves; ++j)
        p[j] = _mm256_fmadd_pd(z[j], _mm256_set1_pd(kS7), _mm256_set1_pd(kS6));
    for (const double coefficient : {kS5, kS4, kS3, kS2, kS1, kS0}) {
#pragma GCC unroll 16
        for (int j = 0; j < halves; ++j)
            p[j] = _mm256_fmadd_pd(z[j], p[j], _mm256_set1_pd(coefficient));
    }
    __m256d res[halves];
#pragma GCC unroll 16
    for (int j = 0; j < halves; ++j) {
        const __m256d tail = _mm256_fmadd_pd(r[j], _mm256_mul_pd(z[j], p[j]), r_lo[j]);
        // Below the split the cosine is −sin r = −(r + tail), that is
        // −r − tail (the rounding is symmetric).
        res[j] = below_split ? _mm256_sub_pd(_mm256_xor_pd(r[j], negate[j]), tail)
                             : _mm256_xor_pd(_mm256_add_pd(r[j], tail), negate[j]);
    }
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        out[k] = to_floats(res[2 * k], res[2 * k + 1]);
        if (!below_split) {
            const __m256 in_range = _mm256_cmp_ps(axf[k], _mm256_set1_ps(kMaxArg), _CMP_LE_OQ);
            out[k] = _mm256_blendv_ps(canonical_nans(), out[k], in_range);
        }
    }
}

// kernels::cos on each of the `count` vectors x[k].
// |x| <= 6.2831855: correctly rounded (0.5 ulp). Larger |x|, ±inf and NaN:
// the quiet NaN 0x7fc00000.
template <int count>
TARVEX_AVX2_FUNCTION void cos(const __m256* x, __m256* out) {
    cos_of_vectors<count, false>(x, out);
}

// kernels::cos on each of the `count` vectors x[k] when every lane lies
// from 0 (or −0) to below cos's split, 0 <= x < kSplit (π rounded up to a
// float): correctly rounded (0.5 ulp), the same bits as cos. Any other x,
// NaN included: an unspecified result. Below the split the reduction
// always subtracts π/2 and negates, so the choice of its constants and of
// the sign, the absolute value and the range check drop out (measured on
// the 2-core EPYC, four vectors: 4.0 -> 2.8 cycles per element).
template <int count>
TARVEX_AVX2_FUNCTION void cos_below_split(const __m256* x, __m256* out) {
    cos_of_vectors<count, true>(x, out);
}

// detail::round_sum_to_float's first step on four lanes of double: hi + lo
// rounded to odd, so that the later rounding to float is a single correct
// one. Finite hi and lo with |lo| small next to |hi|.
TARVEX_AVX2_FUNCTION __m256d round_sum_to_odd(__m256d hi, __m256d lo) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d r = _mm256_add_pd(hi, lo);
    const __m256d err = _mm256_sub_pd(lo, _mm256_sub_pd(r, hi));
    const __m256i rb = _mm256_castpd_si256(r);
    const __m256i one = _mm256_set1_epi64x(1);
    // The odd neighbour away from zero when the lost part points away from
    // zero ((err > 0) == (r > 0)), else the odd one toward zero.
    const __m256d toward =
        _mm256_xor_pd(_mm256_cmp_pd(err, zero, _CMP_GT_OQ), _mm256_cmp_pd(r, zero, _CMP_GT_OQ));
    const __m256d odd = _mm256_blendv_pd(
        _mm256_castsi256_pd(_mm256_or_si256(rb, one)),
        _mm256_castsi256_pd(_mm256_or_si256(_mm256_sub_epi64(rb, one), one)), toward);
    return _mm256_blendv_pd(r, odd, _mm256_cmp_pd(err, zero, _CMP_NEQ_UQ));
}

// kernels::acos on each of the `count` vectors x[k].
// x in [−1, 1]: correctly rounded (0.5 ulp), acos(1) = +0, acos(±0) =
// float(π/2), acos(−1) = float(π). |x| > 1, ±inf and NaN: the quiet NaN
// 0x7fc00000.
static_assert(acos_detail::kPiHi == 2.0 * acos_detail::kPio2Hi &&
                  acos_detail::kPiLo == 2.0 * acos_detail::kPio2Lo,
              "acos's constants for π are twice those for π/2");

template <int count>
TARVEX_AVX2_FUNCTION void acos(const __m256* x, __m256* out) {
    using namespace acos_detail;
    constexpr int halves = 2 * count;
    const __m256d sign = _mm256_set1_pd(-0.0);
    __m256d z[halves];
    __m256d ms[halves];
    __m256d far[halves];
    __m256d negative[halves];
#pragma GCC unroll 16
    for (int j = 0; j < halves; ++j) {
        const int k = j / 2;
        const __m256d xd = (j % 2 == 0) ? low_half(x[k]) : high_half(x[k]);
        const __m256d ax = _mm256_andnot_pd(sign, xd);
        far[j] = _mm256_cmp_pd(ax, _mm256_set1_pd(0.5), _CMP_GT_OQ);
        // The sign bit stands for x < 0: they differ only at −0, which is
        // not far and so never reads it.
        negative[j] = _mm256_and_pd(xd, sign);
        const __m256d zf =
            _mm256_mul_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), ax), _mm256_set1_pd(0.5));
        z[j] = _mm256_blendv_pd(_mm256_mul_pd(xd, xd), zf, far[j]);
        // mul · s below, exact: −x near, ±2 √zf far (the sign of x).
        const __m256d root = _mm256_sqrt_pd(zf);
        ms[j] = _mm256_blendv_pd(_mm256_xor_pd(xd, sign),
                                 _mm256_xor_pd(_mm256_add_pd(root, root), negative[j]), far[j]);
    }
    __m256d p[halves];
#pragma GCC unroll 16
    for (int j = 0; j < halves; ++j)
        p[j] = _mm256_fmadd_pd(z[j], _mm256_set1_pd(kA11), _mm256_set1_pd(kA10));
    for (const double coefficient : {kA9, kA8, kA7, kA6, kA5, kA4, kA3, kA2, kA1, kA0}) {
#pragma GCC unroll 16
        for (int j = 0; j < halves; ++j)
            p[j] = _mm256_fmadd_pd(z[j], p[j], _mm256_set1_pd(coefficient));
    }
    __m256d res[halves];
#pragma GCC unroll 16
    for (int j = 0; j < halves; ++j) {
        // acos x = k + mul · (s + s z P): (π/2, −1) near, (0, 2) far and
        // positive, (π, −2) far and negative. π is twice π/2 in both its
        // parts, so k is c · π/2 for c = 1, 0, 2, all exact: c is 1 plus,
        // far, −1 or 1 by the sign of x. A multiply per part in place of a
        // blend (on Zen 2 the blends are dearer; four vectors of acos:
        // 6.97 -> 6.48 cycles per element with ms above).
        const __m256d c =
            _mm256_add_pd(_mm256_set1_pd(1.0),
                          _mm256_and_pd(far[j], _mm256_xor_pd(_mm256_set1_pd(-1.0), negative[j])));
        const __m256d k_hi = _mm256_mul_pd(c, _mm256_set1_pd(kPio2Hi));
        const __m256d k_lo = _mm256_mul_pd(c, _mm256_set1_pd(kPio2Lo));
        const __m256d hi = _mm256_add_pd(k_hi, ms[j]);
        const __m256d tail = _mm256_fmadd_pd(ms[j], _mm256_mul_pd(z[j], p[j]), k_lo);
        const __m256d lo = _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(k_hi, hi), ms[j]), tail);
        // hi + lo rounded once to double and then to float is the float
        // nearest the exact sum, unless the double lands exactly on a point
        // halfway between two floats: float midpoints are doubles, so any
        // midpoint between the exact sum and its double would be a nearer
        // double. Only then is the sum rounded to odd first (the results
        // here are normal floats, whose midpoints are the doubles with the
        // 29 low bits 0x10000000).
        res[j] = _mm256_add_pd(hi, lo);
        const __m256i low_bits =
            _mm256_and_si256(_mm256_castpd_si256(res[j]), _mm256_set1_epi64x(0x1fffffff));
        const __m256i midpoint = _mm256_cmpeq_epi64(low_bits, _mm256_set1_epi64x(0x10000000));
        if (__builtin_expect(!_mm256_testz_si256(midpoint, midpoint), 0))
            res[j] = round_sum_to_odd(hi, lo);
    }
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        const __m256 in_domain = _mm256_cmp_ps(abs_value(x[k]), _mm256_set1_ps(1.0f), _CMP_LE_OQ);
        out[k] =
            _mm256_blendv_ps(canonical_nans(), to_floats(res[2 * k], res[2 * k + 1]), in_domain);
    }
}

}  // namespace avx2
}  // namespace kernels
}  // namespace tarvex

#endif  // defined(__x86_64__)
