// The minimiser's stages that take numbers apart by their bits (scale,
// starts of the outer roots, finish), eight lanes at a time in AVX-512, with
// the same bits as the portable `scale_stage`, `cubic_root_start` and
// `finish_stage`: the portable forms take an exponent, a mantissa or a power
// of two apart with some twenty bit operations and selections each, which
// AVX-512 does in one instruction (getexp, getmant, scalef), all exact or
// rounded once, as the portable forms are.
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

#include "solver/argmin/argmin_kernel.h"
#include "solver/argmin/argmin_tile.h"
#include "solver/kernels/x86/avx512_math.h"

namespace tarvex::argmin::avx512 {

// Lanes [i, i + 8) of [0, len): all of them, or the tail.
TARVEX_AVX512_FUNCTION __mmask8 lanes_from(std::int64_t i, std::int64_t len) {
    const std::int64_t left = len - i;
    return left >= 8 ? __mmask8(0xff) : __mmask8((1u << left) - 1);
}

// All four coefficients finite and a > 0, as `scale_stage` decides it.
TARVEX_AVX512_FUNCTION __mmask8 quartic_lanes(__m512d a, __m512d b, __m512d c, __m512d d) {
    const __m512d finite_check =
        _mm512_add_pd(_mm512_add_pd(_mm512_sub_pd(a, a), _mm512_sub_pd(b, b)),
                      _mm512_add_pd(_mm512_sub_pd(c, c), _mm512_sub_pd(d, d)));
    const __mmask8 finite = _mm512_cmp_pd_mask(finite_check, _mm512_setzero_pd(), _CMP_EQ_OQ);
    return _mm512_mask_cmp_pd_mask(finite, a, _mm512_setzero_pd(), _CMP_GT_OQ);
}

// `split`: the exponent (getexp normalises subnormals exactly as the
// portable form does; zero gets the "absent" exponent) and the mantissa,
// with x's sign, in [1, 2).
TARVEX_AVX512_FUNCTION __m512d exponent_of(__m512d x) {
    const __mmask8 zero = _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_EQ_OQ);
    return _mm512_mask_blend_pd(zero, _mm512_getexp_pd(x), _mm512_set1_pd(-100000.0));
}

TARVEX_AVX512_FUNCTION __m512d mantissa_of(__m512d x) {
    return _mm512_getmant_pd(x, _MM_MANT_NORM_1_2, _MM_MANT_SIGN_src);
}

// mantissa · 2^shift rounded once, for integer-valued shift <= 0, as
// `mantissa * pow2(max(shift, -1100))` gives it: pow2 is exact down to
// 2^-1074 and 0 below, so a shift below -1074 gives a zero of the
// mantissa's sign (scalef would round 1.5 · 2^-1075 up to 2^-1074). That
// zero is selected, not computed: a product that underflows to zero is
// slow (a microcode assist), and a zero coefficient (whose shift is far
// below) is common.
TARVEX_AVX512_FUNCTION __m512d scaled(__m512d mantissa, __m512d shift) {
    const __mmask8 vanishing = _mm512_cmp_pd_mask(shift, _mm512_set1_pd(-1074.0), _CMP_LT_OQ);
    const __m512d product =
        _mm512_scalef_pd(mantissa, _mm512_maskz_mov_pd(static_cast<__mmask8>(~vanishing), shift));
    const __m512d signed_zero = _mm512_and_pd(mantissa, _mm512_set1_pd(-0.0));
    return _mm512_mask_blend_pd(vanishing, product, signed_zero);
}

TARVEX_AVX512_FUNCTION __m512d floor_of(__m512d v) {
    return _mm512_roundscale_pd(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

// `cube_root_bound`: the exponent split by getexp, the mantissa placed in
// [1, 8) and the result scaled by scalef, all exact; the tangents as in the
// portable form, in the same order.
TARVEX_AVX512_FUNCTION __m512d cube_root_bound(__m512d v) {
    const __m512d w = _mm512_max_pd(v, _mm512_set1_pd(0x1p-1000));  // v > 2^-1000 ? v : 2^-1000
    const __m512d e = _mm512_getexp_pd(w);
    const __m512d j =
        floor_of(_mm512_mul_pd(_mm512_add_pd(e, _mm512_set1_pd(0.5)), _mm512_set1_pd(1.0 / 3.0)));
    const __m512d rem = _mm512_sub_pd(e, _mm512_mul_pd(_mm512_set1_pd(3.0), j));
    const __m512d m = _mm512_scalef_pd(mantissa_of(w), rem);
    const __m512d low =
        _mm512_add_pd(_mm512_set1_pd(0.8), _mm512_mul_pd(m, _mm512_set1_pd(1.0 / 4.32)));
    const __m512d high =
        _mm512_add_pd(_mm512_set1_pd(1.2), _mm512_mul_pd(m, _mm512_set1_pd(1.0 / 9.72)));
    const __m512d root = _mm512_min_pd(low, high);  // low < high ? low : high
    const __mmask8 ordinary = _mm512_cmp_pd_mask(v, _mm512_set1_pd(0x1p1000), _CMP_LT_OQ);
    return _mm512_mask_blend_pd(ordinary, v, _mm512_scalef_pd(root, j));
}

// `cubic_root_start`, with r > 0 and the linear coefficient as masks.
TARVEX_AVX512_FUNCTION __m512d cubic_root_start(__m512d e, __mmask8 r_positive,
                                                __mmask8 linear_positive, __m512d per_linear) {
    const __m512d ratio = _mm512_mul_pd(e, per_linear);
    const __m512d root = _mm512_mask_sqrt_pd(ratio, r_positive, ratio);
    const __m512d other =
        _mm512_mask_blend_pd(linear_positive, _mm512_set1_pd(__builtin_inf()), root);
    const __mmask8 e_positive = _mm512_cmp_pd_mask(e, _mm512_setzero_pd(), _CMP_GT_OQ);
    const __m512d cube = _mm512_maskz_mov_pd(e_positive, cube_root_bound(e));
    return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(other, cube, _CMP_LT_OQ), cube, other);
}

// The arithmetic stages are the portable loops, which the compiler
// vectorises for AVX-512.
struct Stages : PortableStages {
    // `scale_stage` over [0, len).
    TARVEX_AVX512_FUNCTION static void scale(std::int64_t len, const double* a, const double* b,
                                             const double* c, const double* d, double* A, double* B,
                                             double* C, double* D, double* k) {
        for (std::int64_t i = 0; i < len; i += 8) {
            const __mmask8 lanes = lanes_from(i, len);
            const __m512d va = _mm512_maskz_loadu_pd(lanes, a + i);
            const __m512d vb = _mm512_maskz_loadu_pd(lanes, b + i);
            const __m512d vc = _mm512_maskz_loadu_pd(lanes, c + i);
            const __m512d vd = _mm512_maskz_loadu_pd(lanes, d + i);
            // A lane that is no quartic with a > 0 gets x⁴.
            const __mmask8 quartic = quartic_lanes(va, vb, vc, vd);
            const __m512d qa = _mm512_mask_blend_pd(quartic, _mm512_set1_pd(1.0), va);
            const __m512d qb = _mm512_maskz_mov_pd(quartic, vb);
            const __m512d qc = _mm512_maskz_mov_pd(quartic, vc);
            const __m512d qd = _mm512_maskz_mov_pd(quartic, vd);
            const __m512d ea = _mm512_getexp_pd(qa);  // a > 0 here
            const __m512d kb = _mm512_sub_pd(exponent_of(qb), ea);
            const __m512d kc0 = _mm512_sub_pd(exponent_of(qc), ea);
            const __m512d kd0 = _mm512_sub_pd(exponent_of(qd), ea);
            const __m512d kc = floor_of(_mm512_mul_pd(kc0, _mm512_set1_pd(0.5)));
            const __m512d kd = floor_of(
                _mm512_mul_pd(_mm512_add_pd(kd0, _mm512_set1_pd(0.5)), _mm512_set1_pd(1.0 / 3.0)));
            __m512d scale = _mm512_max_pd(_mm512_max_pd(kb, kc), kd);
            const __mmask8 no_scale =
                _mm512_cmp_pd_mask(scale, _mm512_set1_pd(-5000.0), _CMP_LT_OQ);
            scale = _mm512_maskz_mov_pd(static_cast<__mmask8>(~no_scale), scale);
            const __m512d twice = _mm512_add_pd(scale, scale);
            const __m512d thrice = _mm512_add_pd(twice, scale);
            _mm512_mask_storeu_pd(A + i, lanes, mantissa_of(qa));
            _mm512_mask_storeu_pd(B + i, lanes, scaled(mantissa_of(qb), _mm512_sub_pd(kb, scale)));
            _mm512_mask_storeu_pd(C + i, lanes, scaled(mantissa_of(qc), _mm512_sub_pd(kc0, twice)));
            _mm512_mask_storeu_pd(D + i, lanes,
                                  scaled(mantissa_of(qd), _mm512_sub_pd(kd0, thrice)));
            _mm512_mask_storeu_pd(k + i, lanes, scale);
        }
    }

    // `cubic_root_start` for both sides over [0, len).
    TARVEX_AVX512_FUNCTION static void starts(std::int64_t len, const double* e_left,
                                              const double* e_right, const double* r,
                                              const double* P, const double* per_linear,
                                              double* s_left, double* s_right) {
        for (std::int64_t i = 0; i < len; i += 8) {
            const __mmask8 lanes = lanes_from(i, len);
            const __m512d vr = _mm512_maskz_loadu_pd(lanes, r + i);
            const __m512d vP = _mm512_maskz_loadu_pd(lanes, P + i);
            const __mmask8 r_positive = _mm512_cmp_pd_mask(vr, _mm512_setzero_pd(), _CMP_GT_OQ);
            const __m512d linear =
                _mm512_mask_blend_pd(r_positive, vP, _mm512_mul_pd(_mm512_set1_pd(3.0), vr));
            const __mmask8 linear_positive =
                _mm512_cmp_pd_mask(linear, _mm512_setzero_pd(), _CMP_GT_OQ);
            const __m512d pl = _mm512_maskz_loadu_pd(lanes, per_linear + i);
            _mm512_mask_storeu_pd(s_left + i, lanes,
                                  cubic_root_start(_mm512_maskz_loadu_pd(lanes, e_left + i),
                                                   r_positive, linear_positive, pl));
            _mm512_mask_storeu_pd(s_right + i, lanes,
                                  cubic_root_start(_mm512_maskz_loadu_pd(lanes, e_right + i),
                                                   r_positive, linear_positive, pl));
        }
    }

    // `finish_stage` over [0, len): x = y · 2^k (scalef rounds once, as
    // `scale_by_pow2` does), y and x NaN for the lanes that are no quartic.
    TARVEX_AVX512_FUNCTION static void finish(std::int64_t len, const double* a, const double* b,
                                              const double* c, const double* d, double* y,
                                              const double* k, double* x) {
        const __m512d nans = _mm512_set1_pd(nan);
        for (std::int64_t i = 0; i < len; i += 8) {
            const __mmask8 lanes = lanes_from(i, len);
            const __mmask8 quartic = quartic_lanes(
                _mm512_maskz_loadu_pd(lanes, a + i), _mm512_maskz_loadu_pd(lanes, b + i),
                _mm512_maskz_loadu_pd(lanes, c + i), _mm512_maskz_loadu_pd(lanes, d + i));
            const __m512d vy =
                _mm512_mask_blend_pd(quartic, nans, _mm512_maskz_loadu_pd(lanes, y + i));
            const __m512d vx = _mm512_scalef_pd(vy, _mm512_maskz_loadu_pd(lanes, k + i));
            _mm512_mask_storeu_pd(y + i, lanes, vy);
            _mm512_mask_storeu_pd(x + i, lanes, vx);
        }
    }
};

}  // namespace tarvex::argmin::avx512

#endif
