// The shifted derivative and its outer roots (`cubic_stage` and the Halley
// steps of outer_roots.h) over `count` vectors at a time in AVX2, operation
// for operation as the portable forms, with the same bits. Where the
// portable form multiplies by 2 this adds x + x, the same number; no fused
// multiply-add.
#pragma once

#if defined(__x86_64__)

#include <cstdint>

#include "solver/argmin/argmin_kernel.h"
#include "solver/argmin/avx2_lanes.h"

namespace tarvex::argmin::avx2 {

// `cubic_stage` for lanes [i, i + 4·count).
template <int count>
TARVEX_AVX2_STAGE void cubic_vectors(std::int64_t i, const double* A, const double* B,
                                     const double* C, const double* D, double* w, double* r,
                                     double* P, double* e_left, double* e_right,
                                     double* per_linear) {
    __m256d beta[count], gamma[count], delta[count], p[count], q[count], root[count];
#pragma GCC unroll 8
    for (int v = 0; v < count; ++v) {
        const std::int64_t j = i + lanes * v;
        const __m256d inverse = _mm256_div_pd(doubles(1.0), load(A + j));
        beta[v] = _mm256_mul_pd(load(B + j), inverse);
        gamma[v] = _mm256_mul_pd(load(C + j), inverse);
        delta[v] = _mm256_mul_pd(load(D + j), inverse);
    }
#pragma GCC unroll 8
    for (int v = 0; v < count; ++v) {
        store(w + i + lanes * v, _mm256_mul_pd(doubles(-0.25), beta[v]));
        const __m256d beta2 = _mm256_mul_pd(beta[v], beta[v]);
        p[v] = _mm256_sub_pd(_mm256_mul_pd(doubles(0.5), gamma[v]),
                             _mm256_mul_pd(doubles(0.1875), beta2));
        const __m256d q2 =
            _mm256_sub_pd(_mm256_mul_pd(doubles(0.25), delta[v]),
                          _mm256_mul_pd(doubles(0.125), _mm256_mul_pd(beta[v], gamma[v])));
        q[v] = _mm256_add_pd(q2, _mm256_mul_pd(doubles(0.03125), _mm256_mul_pd(beta2, beta[v])));
        // -p · (1/3): rounding is symmetric, so p · (-1/3) is the same number.
        root[v] = _mm256_sqrt_pd(positive_part(_mm256_mul_pd(p[v], doubles(-1.0 / 3.0))));
    }
#pragma GCC unroll 8
    for (int v = 0; v < count; ++v) {
        const std::int64_t j = i + lanes * v;
        const __m256d vP = positive_part(p[v]);
        const __m256d cube = _mm256_mul_pd(_mm256_mul_pd(root[v], root[v]), root[v]);
        const __m256d twice_cube = _mm256_add_pd(cube, cube);
        store(r + j, root[v]);
        store(P + j, vP);
        store(e_left + j, positive_part(_mm256_add_pd(twice_cube, q[v])));
        store(e_right + j, positive_part(_mm256_sub_pd(twice_cube, q[v])));
        const __m256d linear =
            _mm256_blendv_pd(vP, _mm256_mul_pd(doubles(3.0), root[v]), is_positive(root[v]));
        const __m256d divisor = _mm256_blendv_pd(doubles(1.0), linear, is_positive(linear));
        store(per_linear + j, _mm256_div_pd(doubles(1.0), divisor));
    }
}

// One `halley_step` on lanes [i, i + 4·count) of both sides. 3r comes
// precomputed, the same product the portable step forms; and 6r = 2·(3r)
// exactly, because 3r is 0 or normal (r is a square root, so r >= 2^-537).
template <int count>
TARVEX_AVX2_STAGE void halley_vectors(std::int64_t i, const double* e_left, const double* e_right,
                                      const double* r, const double* thrice_r, const double* P,
                                      double* s_left, double* s_right) {
    constexpr int chains = 2 * count;  // left and right of each vector
    __m256d s[chains], f[chains], slope[chains], numerator[chains], denominator[chains];
#pragma GCC unroll 16
    for (int c = 0; c < chains; ++c) {
        const std::int64_t j = i + lanes * (c / 2);
        s[c] = load((c % 2 == 0 ? s_left : s_right) + j);
        const __m256d r3 = load(thrice_r + j), vP = load(P + j);
        const __m256d e = load((c % 2 == 0 ? e_left : e_right) + j);
        f[c] = _mm256_sub_pd(
            _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(s[c], r3), s[c]), vP), s[c]),
            e);
        slope[c] = _mm256_add_pd(
            _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(doubles(3.0), s[c]), _mm256_add_pd(r3, r3)),
                          s[c]),
            vP);
    }
#pragma GCC unroll 16
    for (int c = 0; c < chains; ++c) {
        const std::int64_t j = i + lanes * (c / 2);
        const __m256d bend = _mm256_mul_pd(doubles(6.0), _mm256_add_pd(s[c], load(r + j)));
        const __m256d slope2 = _mm256_mul_pd(slope[c], slope[c]);
        denominator[c] = _mm256_sub_pd(_mm256_add_pd(slope2, slope2), _mm256_mul_pd(f[c], bend));
        const __m256d product = _mm256_mul_pd(f[c], slope[c]);
        numerator[c] = _mm256_add_pd(product, product);
    }
#pragma GCC unroll 16
    for (int c = 0; c < chains; ++c) {
        const std::int64_t j = i + lanes * (c / 2);
        const __m256d next = _mm256_sub_pd(s[c], _mm256_div_pd(numerator[c], denominator[c]));
        store((c % 2 == 0 ? s_left : s_right) + j,
              _mm256_blendv_pd(s[c], next, is_positive(denominator[c])));
    }
}

}  // namespace tarvex::argmin::avx2

#endif
