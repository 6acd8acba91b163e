// The choice between the two outer minima and the Newton step that polishes
// it (`choose_stage`, with `right_is_lower` and one step of `polish`) over
// `count` vectors at a time in AVX2, operation for operation as the portable
// forms, with the same bits; no fused multiply-add.
#pragma once

#if defined(__x86_64__)

#include <cstdint>

#include "solver/argmin/argmin_kernel.h"
#include "solver/argmin/avx2_lanes.h"

namespace tarvex::argmin::avx2 {

// `slope_at` from the coefficients 4A, 3B and 2C.
TARVEX_AVX2_STAGE __m256d slope_at(__m256d a4, __m256d b3, __m256d c2, __m256d D, __m256d y) {
    const __m256d cubic = _mm256_add_pd(_mm256_mul_pd(a4, y), b3);
    return _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(cubic, y), c2), y), D);
}

TARVEX_AVX2_STAGE __m256d magnitude(__m256d x) { return _mm256_andnot_pd(doubles(-0.0), x); }

// `choose_stage` for lanes [i, i + 4·count). The products 2C and 6B of
// `polish` are formed as C + C and 3B + 3B: doubling is exact, and
// 2·RN(3B) = RN(6B) because 3B is either normal (rounding commutes with
// doubling) or subnormal and then exact (and 6B with it).
template <int count>
TARVEX_AVX2_STAGE void choose_vectors(std::int64_t i, const double* A, const double* B,
                                      const double* C, const double* D, const double* w,
                                      const double* r, const double* s_left, const double* s_right,
                                      double* y) {
    __m256d left[count], right[count], sum[count], right_lower[count];
#pragma GCC unroll 8
    for (int v = 0; v < count; ++v) {
        const std::int64_t j = i + lanes * v;
        const __m256d vw = load(w + j), vr = load(r + j);
        left[v] = _mm256_sub_pd(vw, _mm256_add_pd(vr, load(s_left + j)));
        right[v] = _mm256_add_pd(vw, _mm256_add_pd(vr, load(s_right + j)));
        sum[v] = _mm256_add_pd(right[v], left[v]);
    }
    // `right_is_lower`.
#pragma GCC unroll 8
    for (int v = 0; v < count; ++v) {
        const std::int64_t j = i + lanes * v;
        const __m256d l2 = _mm256_mul_pd(left[v], left[v]);
        const __m256d r2 = _mm256_mul_pd(right[v], right[v]);
        const __m256d lr = _mm256_mul_pd(left[v], right[v]);
        const __m256d cubic = _mm256_mul_pd(_mm256_add_pd(r2, l2), sum[v]);
        const __m256d square = _mm256_add_pd(_mm256_add_pd(r2, lr), l2);
        const __m256d upper =
            _mm256_add_pd(_mm256_mul_pd(load(A + j), cubic), _mm256_mul_pd(load(B + j), square));
        const __m256d bracket =
            _mm256_add_pd(_mm256_add_pd(upper, _mm256_mul_pd(load(C + j), sum[v])), load(D + j));
        right_lower[v] = _mm256_and_pd(_mm256_cmp_pd(right[v], left[v], _CMP_GT_OQ),
                                       _mm256_cmp_pd(bracket, _mm256_setzero_pd(), _CMP_LT_OQ));
    }
    // `polish`, one step.
    __m256d start[count], edge[count], a4[count], b3[count], c2[count], g[count], h[count];
#pragma GCC unroll 8
    for (int v = 0; v < count; ++v) {
        const std::int64_t j = i + lanes * v;
        const __m256d vw = load(w + j), vr = load(r + j), vA = load(A + j), vC = load(C + j);
        start[v] = _mm256_blendv_pd(left[v], right[v], right_lower[v]);
        edge[v] = _mm256_blendv_pd(_mm256_sub_pd(vw, vr), _mm256_add_pd(vw, vr), right_lower[v]);
        a4[v] = _mm256_mul_pd(doubles(4.0), vA);
        b3[v] = _mm256_mul_pd(doubles(3.0), load(B + j));
        c2[v] = _mm256_add_pd(vC, vC);
        g[v] = slope_at(a4[v], b3[v], c2[v], load(D + j), start[v]);
        const __m256d a12 = _mm256_mul_pd(doubles(12.0), vA);
        const __m256d b6 = _mm256_add_pd(b3[v], b3[v]);
        h[v] = _mm256_add_pd(
            _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(a12, start[v]), b6), start[v]), c2[v]);
    }
#pragma GCC unroll 8
    for (int v = 0; v < count; ++v) {
        const std::int64_t j = i + lanes * v;
        const __m256d step = _mm256_sub_pd(start[v], _mm256_div_pd(g[v], h[v]));
        __m256d next = _mm256_blendv_pd(start[v], step, is_positive(h[v]));
        // Not past the edge: maxpd(edge, next) is next < edge ? edge : next,
        // minpd(edge, next) is next > edge ? edge : next, NaN included.
        next = _mm256_blendv_pd(_mm256_min_pd(edge[v], next), _mm256_max_pd(edge[v], next),
                                right_lower[v]);
        const __m256d g_next = slope_at(a4[v], b3[v], c2[v], load(D + j), next);
        const __m256d better = _mm256_cmp_pd(magnitude(g_next), magnitude(g[v]), _CMP_LT_OQ);
        store(y + j, _mm256_blendv_pd(start[v], next, better));
    }
}

}  // namespace tarvex::argmin::avx2

#endif
