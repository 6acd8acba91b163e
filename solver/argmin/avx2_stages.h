// The minimiser's stages over a tile in AVX2, four lanes to a vector, with
// the same bits as PortableStages (argmin_tile.h). The arithmetic stages
// (avx2_outer_roots.h, avx2_choose.h) are the portable operations in the
// portable order, over groups of vectors at a time. The stages that take
// numbers apart by their bits (scale, starts of the outer roots, finish)
// are here: the portable forms carry exponents as integer-valued doubles so
// that they vectorise at every x86-64 level, and pay for it with
// conversions and selections on every step; AVX2 has 64-bit integer lanes,
// so the exponents here stay integers from the bits to the powers of two
// built from them. Every floating-point operation is the portable form's
// own, in the same order (no fused multiply-add): the integer work only
// builds the same exact mantissas and powers of two.
//
// The ordinary lanes go this way; the rare ones take the portable form
// itself, which defines the bits: a subnormal coefficient (scale), a scale
// beyond the normal exponents (finish), and the tail of a tile that does
// not fill a vector.
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

#include "solver/argmin/argmin_kernel.h"
#include "solver/argmin/argmin_tile.h"
#include "solver/argmin/avx2_bounded.h"
#include "solver/argmin/avx2_choose.h"
#include "solver/argmin/avx2_lanes.h"
#include "solver/argmin/avx2_outer_roots.h"

namespace tarvex::argmin::avx2 {

// All four coefficients finite and a > 0, as `scale_stage` decides it
// (all-ones lanes).
TARVEX_AVX2_STAGE __m256d quartic_lanes(__m256d a, __m256d b, __m256d c, __m256d d) {
    const __m256d finite_check =
        _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(a, a), _mm256_sub_pd(b, b)),
                      _mm256_add_pd(_mm256_sub_pd(c, c), _mm256_sub_pd(d, d)));
    return _mm256_and_pd(_mm256_cmp_pd(finite_check, _mm256_setzero_pd(), _CMP_EQ_OQ),
                         _mm256_cmp_pd(a, _mm256_setzero_pd(), _CMP_GT_OQ));
}

// floor(n / 3) for integers |n| < 2^30 in sign-extended 64-bit lanes:
// n + 3·2^30 is a positive 32-bit integer, and for every such m,
// floor(m / 3) = (m · 0xAAAAAAAB) >> 33 exactly.
TARVEX_AVX2_STAGE __m256i floor_third(__m256i n) {
    const __m256i m = _mm256_add_epi64(n, int64s(std::int64_t{3} << 30));
    const __m256i q = _mm256_srli_epi64(_mm256_mul_epu32(m, int64s(0xAAAAAAABll)), 33);
    return _mm256_sub_epi64(q, int64s(std::int64_t{1} << 30));
}

// `split` for x that is normal or zero: the exponent as an integer, -100000
// for zero as there, and the mantissa in [1, 2) with x's sign. A subnormal x
// gets the exponent -1023 (its field's), which flags it for the caller,
// who sends it to the portable form.
struct Split {
    __m256i exponent;
    __m256d mantissa;
};

constexpr std::int64_t subnormal_exponent = -1023;

TARVEX_AVX2_STAGE Split split(__m256d x) {
    const __m256i magnitude = _mm256_andnot_si256(int64s(sign_bit), bits_of(x));
    const __m256i zero = _mm256_cmpeq_epi64(magnitude, _mm256_setzero_si256());
    const __m256i exponent = _mm256_sub_epi64(_mm256_srli_epi64(magnitude, 52), int64s(1023));
    Split s;
    s.exponent = _mm256_blendv_epi8(exponent, int64s(-100000), zero);
    s.mantissa = from_bits(_mm256_or_si256(
        _mm256_and_si256(bits_of(x), int64s(sign_bit | mantissa_bits)), int64s(exponent_one)));
    return s;
}

// `split` for x > 0.
TARVEX_AVX2_STAGE Split split_positive(__m256d x) {
    Split s;
    s.exponent = _mm256_sub_epi64(_mm256_srli_epi64(bits_of(x), 52), int64s(1023));
    s.mantissa = from_bits(
        _mm256_or_si256(_mm256_and_si256(bits_of(x), int64s(mantissa_bits)), int64s(exponent_one)));
    return s;
}

// 2^shift as `pow2(max(shift, -1100))` gives it, for integer shift <= 1023
// in sign-extended 64-bit lanes: exact from 2^-1074 up, +0 below. A normal
// power is its exponent field; a subnormal one is the single bit
// 2^(shift + 1074), which the variable shift also makes 0 below 2^-1074
// (it takes a negative count as a huge unsigned one).
TARVEX_AVX2_STAGE __m256d pow2(__m256i shift) {
    const __m256i t = _mm256_add_epi64(shift, int64s(1074));
    const __m256i normal = _mm256_slli_epi64(_mm256_sub_epi64(t, int64s(51)), 52);
    const __m256i subnormal = _mm256_sllv_epi64(int64s(1), t);
    return from_bits(_mm256_blendv_epi8(subnormal, normal, _mm256_cmpgt_epi64(t, int64s(51))));
}

// The integer-valued doubles |v| < 2^51 as integers, and back.
TARVEX_AVX2_STAGE __m256d to_doubles(__m256i n) {
    const double magic = 0x1.8p52;
    return _mm256_sub_pd(from_bits(_mm256_add_epi64(n, bits_of(doubles(magic)))), doubles(magic));
}

// `scale_stage` for lanes [i, i + 4·count) whose coefficients are normal or
// zero; returns false, writing nothing, where one is subnormal.
template <int count>
TARVEX_AVX2_STAGE bool scale_vectors(std::int64_t i, const double* a, const double* b,
                                     const double* c, const double* d, double* A, double* B,
                                     double* C, double* D, double* k) {
    Split sa[count], sb[count], sc[count], sd[count];
    __m256i subnormal = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int v = 0; v < count; ++v) {
        const std::int64_t j = i + lanes * v;
        const __m256d va = load(a + j), vb = load(b + j), vc = load(c + j), vd = load(d + j);
        // A lane that is no quartic with a > 0 gets x⁴.
        const __m256d quartic = quartic_lanes(va, vb, vc, vd);
        sa[v] = split_positive(_mm256_blendv_pd(doubles(1.0), va, quartic));
        sb[v] = split(_mm256_and_pd(quartic, vb));
        sc[v] = split(_mm256_and_pd(quartic, vc));
        sd[v] = split(_mm256_and_pd(quartic, vd));
        const __m256i flag = int64s(subnormal_exponent);
        subnormal = _mm256_or_si256(
            subnormal, _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi64(sa[v].exponent, flag),
                                                       _mm256_cmpeq_epi64(sb[v].exponent, flag)),
                                       _mm256_or_si256(_mm256_cmpeq_epi64(sc[v].exponent, flag),
                                                       _mm256_cmpeq_epi64(sd[v].exponent, flag))));
    }
    if (!_mm256_testz_si256(subnormal, subnormal)) return false;
#pragma GCC unroll 8
    for (int v = 0; v < count; ++v) {
        const std::int64_t j = i + lanes * v;
        const __m256i kb = _mm256_sub_epi64(sb[v].exponent, sa[v].exponent);
        const __m256i kc0 = _mm256_sub_epi64(sc[v].exponent, sa[v].exponent);
        const __m256i kd0 = _mm256_sub_epi64(sd[v].exponent, sa[v].exponent);
        // The lanes hold sign-extended 32-bit integers, whose 32-bit halves
        // the arithmetic shift and the maximum treat consistently: the upper
        // half is all sign bits before and after.
        const __m256i kc = _mm256_srai_epi32(kc0, 1);
        const __m256i kd = floor_third(kd0);
        __m256i scale = _mm256_max_epi32(_mm256_max_epi32(kb, kc), kd);
        scale = _mm256_andnot_si256(_mm256_cmpgt_epi64(int64s(-5000), scale), scale);
        const __m256i twice = _mm256_add_epi64(scale, scale);
        const __m256i thrice = _mm256_add_epi64(twice, scale);
        store(A + j, sa[v].mantissa);
        store(B + j, _mm256_mul_pd(sb[v].mantissa, pow2(_mm256_sub_epi64(kb, scale))));
        store(C + j, _mm256_mul_pd(sc[v].mantissa, pow2(_mm256_sub_epi64(kc0, twice))));
        store(D + j, _mm256_mul_pd(sd[v].mantissa, pow2(_mm256_sub_epi64(kd0, thrice))));
        store(k + j, to_doubles(scale));
    }
    return true;
}

// `cube_root_bound`, for v >= 0 or NaN with the same result: w's exponent
// field F gives j = floor((F - 1023) / 3) = floor(F / 3) - 341, and taking
// 3j off the field leaves the mantissa scaled into [1, 8), both exact; the
// tangents as in the portable form, in its order.
TARVEX_AVX2_STAGE __m256d cube_root_bound(__m256d v) {
    const __m256d w = _mm256_max_pd(v, doubles(0x1p-1000));  // v > 2^-1000 ? v : 2^-1000
    const __m256i third = floor_third(_mm256_srli_epi64(bits_of(w), 52));  // w > 0
    const __m256i thrice = _mm256_add_epi64(_mm256_add_epi64(third, third), third);
    const __m256d m = from_bits(_mm256_sub_epi64(
        bits_of(w), _mm256_slli_epi64(_mm256_sub_epi64(thrice, int64s(1023)), 52)));
    const __m256d power = from_bits(_mm256_slli_epi64(_mm256_add_epi64(third, int64s(682)), 52));
    const __m256d low = _mm256_add_pd(doubles(0.8), _mm256_mul_pd(m, doubles(1.0 / 4.32)));
    const __m256d high = _mm256_add_pd(doubles(1.2), _mm256_mul_pd(m, doubles(1.0 / 9.72)));
    const __m256d root = _mm256_min_pd(low, high);  // low < high ? low : high
    const __m256d ordinary = _mm256_cmp_pd(v, doubles(0x1p1000), _CMP_LT_OQ);
    return _mm256_blendv_pd(v, _mm256_mul_pd(root, power), ordinary);
}

// `cubic_root_start`, with r > 0 and the linear coefficient > 0 as masks.
// min_pd(x, y) is x < y ? x : y, NaN included.
TARVEX_AVX2_STAGE __m256d cubic_root_start(__m256d e, __m256d r_positive, __m256d linear_positive,
                                           __m256d per_linear) {
    const __m256d ratio = _mm256_mul_pd(e, per_linear);
    const __m256d root = _mm256_blendv_pd(ratio, _mm256_sqrt_pd(ratio), r_positive);
    const __m256d other = _mm256_blendv_pd(doubles(__builtin_inf()), root, linear_positive);
    const __m256d e_positive = _mm256_cmp_pd(e, _mm256_setzero_pd(), _CMP_GT_OQ);
    const __m256d cube = _mm256_and_pd(e_positive, cube_root_bound(e));
    return _mm256_min_pd(other, cube);
}

// `cubic_root_start` for both sides of lanes [i, i + 4). (Groups of vectors
// gain nothing here: the two square roots keep the unit busy.)
TARVEX_AVX2_STAGE void starts_lanes(std::int64_t i, const double* e_left, const double* e_right,
                                    const double* r, const double* P, const double* per_linear,
                                    double* s_left, double* s_right) {
    const __m256d vr = load(r + i);
    const __m256d r_positive = is_positive(vr);
    const __m256d linear =
        _mm256_blendv_pd(load(P + i), _mm256_mul_pd(doubles(3.0), vr), r_positive);
    const __m256d linear_positive = is_positive(linear);
    const __m256d pl = load(per_linear + i);
    store(s_left + i, cubic_root_start(load(e_left + i), r_positive, linear_positive, pl));
    store(s_right + i, cubic_root_start(load(e_right + i), r_positive, linear_positive, pl));
}

// `finish_stage` for four lanes whose scales k lie in [-1022, 1023], where
// `scale_by_pow2` is the single product y · 2^k (its other factors are 1);
// returns false, writing nothing, where one does not.
TARVEX_AVX2_STAGE bool finish_lanes(const double* a, const double* b, const double* c,
                                    const double* d, double* y, const double* k, double* x) {
    const __m256d vk = load(k);
    const __m256d outside = _mm256_or_pd(_mm256_cmp_pd(vk, doubles(1023.0), _CMP_GT_OQ),
                                         _mm256_cmp_pd(vk, doubles(-1022.0), _CMP_LT_OQ));
    if (_mm256_movemask_pd(outside) != 0) return false;
    const __m256d quartic = quartic_lanes(load(a), load(b), load(c), load(d));
    // The field of 2^k is the low bits of k + 2^52 + 1023, which the shift
    // brings into place and clears the rest.
    const __m256d power =
        from_bits(_mm256_slli_epi64(bits_of(_mm256_add_pd(vk, doubles(0x1p52 + 1023.0))), 52));
    const __m256d vy = _mm256_blendv_pd(doubles(nan), load(y), quartic);
    store(y, vy);
    store(x, _mm256_blendv_pd(doubles(nan), _mm256_mul_pd(vy, power), quartic));
    return true;
}

// Vectors at a time in each stage's groups (see avx2_lanes.h); the Halley
// steps count both sides of a vector, so two vectors make four chains.
constexpr int scale_group = 2;
constexpr int cubic_group = 4;
constexpr int halley_group = 2;
constexpr int choose_group = 4;
constexpr int bounded_group = 4;

// Each stage hides the portable one; a stage not written here would run
// the portable loop, vectorised by the compiler.
struct Stages : PortableStages {
    // `scale_stage` over [0, len).
    TARVEX_AVX2_STAGE static void scale(std::int64_t len, const double* a, const double* b,
                                        const double* c, const double* d, double* A, double* B,
                                        double* C, double* D, double* k) {
        std::int64_t i = 0;
        for (; i + scale_group * lanes <= len; i += scale_group * lanes) {
            if (scale_vectors<scale_group>(i, a, b, c, d, A, B, C, D, k)) continue;
            PortableStages::scale(scale_group * lanes, a + i, b + i, c + i, d + i, A + i, B + i,
                                  C + i, D + i, k + i);
        }
        for (; i + lanes <= len; i += lanes) {
            if (scale_vectors<1>(i, a, b, c, d, A, B, C, D, k)) continue;
            PortableStages::scale(lanes, a + i, b + i, c + i, d + i, A + i, B + i, C + i, D + i,
                                  k + i);
        }
        PortableStages::scale(len - i, a + i, b + i, c + i, d + i, A + i, B + i, C + i, D + i,
                              k + i);
    }

    // `cubic_stage` over [0, len).
    TARVEX_AVX2_STAGE static void cubic(std::int64_t len, const double* A, const double* B,
                                        const double* C, const double* D, const double* k,
                                        double* w, double* r, double* P, double* e_left,
                                        double* e_right, double* per_linear) {
        std::int64_t i = 0;
        for (; i + cubic_group * lanes <= len; i += cubic_group * lanes)
            cubic_vectors<cubic_group>(i, A, B, C, D, w, r, P, e_left, e_right, per_linear);
        for (; i + lanes <= len; i += lanes)
            cubic_vectors<1>(i, A, B, C, D, w, r, P, e_left, e_right, per_linear);
        PortableStages::cubic(len - i, A + i, B + i, C + i, D + i, k + i, w + i, r + i, P + i,
                              e_left + i, e_right + i, per_linear + i);
    }

    // `cubic_root_start` for both sides over [0, len).
    TARVEX_AVX2_STAGE static void starts(std::int64_t len, const double* e_left,
                                         const double* e_right, const double* r, const double* P,
                                         const double* per_linear, double* s_left,
                                         double* s_right) {
        std::int64_t i = 0;
        for (; i + lanes <= len; i += lanes)
            starts_lanes(i, e_left, e_right, r, P, per_linear, s_left, s_right);
        PortableStages::starts(len - i, e_left + i, e_right + i, r + i, P + i, per_linear + i,
                               s_left + i, s_right + i);
    }

    // The `halley_steps` steps on both sides over [0, len).
    TARVEX_AVX2_STAGE static void halley(std::int64_t len, const double* e_left,
                                         const double* e_right, const double* r, const double* P,
                                         double* s_left, double* s_right) {
        alignas(64) double thrice_r[tile_size];
        for (std::int64_t i = 0; i < len; ++i) thrice_r[i] = 3.0 * r[i];
        for (int step = 0; step < halley_steps; ++step) {
            std::int64_t i = 0;
            for (; i + halley_group * lanes <= len; i += halley_group * lanes)
                halley_vectors<halley_group>(i, e_left, e_right, r, thrice_r, P, s_left, s_right);
            for (; i + lanes <= len; i += lanes)
                halley_vectors<1>(i, e_left, e_right, r, thrice_r, P, s_left, s_right);
            for (; i < len; ++i) {
                s_left[i] = halley_step(s_left[i], e_left[i], r[i], P[i]);
                s_right[i] = halley_step(s_right[i], e_right[i], r[i], P[i]);
            }
        }
    }

    // `choose_stage` over [0, len).
    TARVEX_AVX2_STAGE static void choose(std::int64_t len, const double* A, const double* B,
                                         const double* C, const double* D, const double* k,
                                         const double* w, const double* r, const double* s_left,
                                         const double* s_right, double* y) {
        std::int64_t i = 0;
        for (; i + choose_group * lanes <= len; i += choose_group * lanes)
            choose_vectors<choose_group>(i, A, B, C, D, w, r, s_left, s_right, y);
        for (; i + lanes <= len; i += lanes)
            choose_vectors<1>(i, A, B, C, D, w, r, s_left, s_right, y);
        PortableStages::choose(len - i, A + i, B + i, C + i, D + i, k + i, w + i, r + i, s_left + i,
                               s_right + i, y + i);
    }

    // The choice on [lo, hi] over [0, len), as PortableStages::bounded.
    TARVEX_AVX2_STAGE static void bounded(std::int64_t len, const double* A, const double* B,
                                          const double* C, const double* D, const double* k,
                                          const double* w, const double* r, const double* s_left,
                                          const double* s_right, const double* c, const double* d,
                                          const double* lo, const double* hi, double* y,
                                          double* end, double* state) {
        BoundedLanes t;
        const std::int64_t whole = len - len % lanes;
        std::int64_t i = 0;
        for (; i + bounded_group * lanes <= whole; i += bounded_group * lanes)
            candidates_vectors<bounded_group>(i, A, B, C, D, k, w, r, s_left, s_right, c, d, lo, hi,
                                              t);
        for (; i < whole; i += lanes)
            candidates_vectors<1>(i, A, B, C, D, k, w, r, s_left, s_right, c, d, lo, hi, t);
        for (i = 0; i + bounded_group * lanes <= whole; i += bounded_group * lanes)
            step_vectors<bounded_group>(i, lo, hi, t, y, end, state),
                polish_vectors<bounded_group>(i, A, B, C, D, w, r, t, y);
        for (; i < whole; i += lanes)
            step_vectors<1>(i, lo, hi, t, y, end, state),
                polish_vectors<1>(i, A, B, C, D, w, r, t, y);
        PortableStages::bounded(len - i, A + i, B + i, C + i, D + i, k + i, w + i, r + i,
                                s_left + i, s_right + i, c + i, d + i, lo + i, hi + i, y + i,
                                end + i, state + i);
    }

    // `finish_stage` over [0, len).
    TARVEX_AVX2_STAGE static void finish(std::int64_t len, const double* a, const double* b,
                                         const double* c, const double* d, double* y,
                                         const double* k, double* x) {
        std::int64_t i = 0;
        for (; i + lanes <= len; i += lanes) {
            if (finish_lanes(a + i, b + i, c + i, d + i, y + i, k + i, x + i)) continue;
            PortableStages::finish(lanes, a + i, b + i, c + i, d + i, y + i, k + i, x + i);
        }
        PortableStages::finish(len - i, a + i, b + i, c + i, d + i, y + i, k + i, x + i);
    }
};

}  // namespace tarvex::argmin::avx2

#endif
