// The bounded choice (solver/argmin/bounded_choice.h: `bounded_candidates`,
// `second_lower`, `bounded_step`, then the polishing step) over `count`
// vectors at a time in AVX2, operation for operation as the portable forms,
// with the same bits; no fused multiply-add.
//
// The portable forms make their masks from sign bits (`negative`) and
// select by whole 64-bit masks (`on_mask`). Here a mask is any vector whose
// sign bits are the portable mask's: the difference whose sign the portable
// form takes stands for the mask itself, the bitwise operations combine sign
// bits as they combine whole masks, and blendv reads only the sign bit. So
// every -0, NaN or infinity picks what it picks there, at no cost.
#pragma once

#if defined(__x86_64__)

#include <cstdint>

#include "solver/argmin/argmin_kernel.h"
#include "solver/argmin/avx2_lanes.h"
#include "solver/argmin/bounded_choice.h"

namespace tarvex::argmin::avx2 {

// `on_mask`, for a mask in the sign bits. Written out, because GCC turns
// the intrinsic into a selection by `mask < 0` and then rebuilds that
// mask with a compare before each blend (measured 5% of the stage).
TARVEX_AVX2_STAGE __m256d on_sign(__m256d mask, __m256d when_set, __m256d when_clear) {
    __m256d out;
    asm("vblendvpd %3, %2, %1, %0" : "=x"(out) : "x"(when_clear), "x"(when_set), "x"(mask));
    return out;
}

TARVEX_AVX2_STAGE __m256d either(__m256d x, __m256d y) { return _mm256_or_pd(x, y); }
TARVEX_AVX2_STAGE __m256d both(__m256d x, __m256d y) { return _mm256_and_pd(x, y); }
// x & ~y.
TARVEX_AVX2_STAGE __m256d but_not(__m256d x, __m256d y) { return _mm256_andnot_pd(y, x); }

TARVEX_AVX2_STAGE __m256d abs_of(__m256d x) { return _mm256_andnot_pd(doubles(-0.0), x); }

// `value_at`.
TARVEX_AVX2_STAGE __m256d value_at(__m256d A, __m256d B, __m256d C, __m256d D, __m256d y) {
    const __m256d cubic = _mm256_add_pd(_mm256_mul_pd(A, y), B);
    const __m256d square = _mm256_add_pd(_mm256_mul_pd(cubic, y), C);
    return _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(square, y), D), y);
}

// `slope_at` from the coefficients 4A, 3B and 2C, as the portable form
// forms them.
TARVEX_AVX2_STAGE __m256d slope_from(__m256d a4, __m256d b3, __m256d c2, __m256d D, __m256d y) {
    const __m256d cubic = _mm256_add_pd(_mm256_mul_pd(a4, y), b3);
    return _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(cubic, y), c2), y), D);
}

// What one pass of the choice leaves for the next, lane by lane: masks in
// the sign bits, as above.
struct BoundedLanes {
    alignas(64) double global[tile_size], other[tile_size], right_lower[tile_size];
    alignas(64) double on_right[tile_size], not_global_inside[tile_size];
    alignas(64) double other_inside[tile_size], second_lower[tile_size], unreliable[tile_size];
    alignas(64) double right_side[tile_size], other_rough[tile_size];
};

// The choice in two passes over the tile, each over `count` vectors at a
// time: the candidates and their comparison, then the step and the polish.
// (One pass over it all measured the same on Zen 3; in two, each body's
// values stay within the registers. The comparison goes with the
// candidates, so that only its sign bit passes between the two, not the
// candidates and their two masks.)
// `bounded_candidates` and `second_lower` for lanes [i, i + 4·count).
template <int count>
TARVEX_AVX2_STAGE void candidates_vectors(std::int64_t i, const double* A, const double* B,
                                          const double* C, const double* D, const double* k,
                                          const double* w, const double* r, const double* s_left,
                                          const double* s_right, const double* c, const double* d,
                                          const double* lo, const double* hi, BoundedLanes& t) {
    const __m256d zero = _mm256_setzero_pd();
    // `bounded_candidates`, first the outer points and which is lower
    // (`lowering`, its sign with -0 made +0).
    __m256d global[count], other[count], right_lower[count];
#pragma GCC unroll 8
    for (int v = 0; v < count; ++v) {
        const std::int64_t j = i + lanes * v;
        const __m256d vw = load(w + j), vr = load(r + j);
        const __m256d left = _mm256_sub_pd(vw, _mm256_add_pd(vr, load(s_left + j)));
        const __m256d right = _mm256_add_pd(vw, _mm256_add_pd(vr, load(s_right + j)));
        const __m256d l2 = _mm256_mul_pd(left, left);
        const __m256d r2 = _mm256_mul_pd(right, right);
        const __m256d lr = _mm256_mul_pd(left, right);
        const __m256d sum = _mm256_add_pd(right, left);
        const __m256d cubic = _mm256_mul_pd(_mm256_add_pd(r2, l2), sum);
        const __m256d square = _mm256_add_pd(_mm256_add_pd(r2, lr), l2);
        const __m256d upper =
            _mm256_add_pd(_mm256_mul_pd(load(A + j), cubic), _mm256_mul_pd(load(B + j), square));
        const __m256d bracket =
            _mm256_add_pd(_mm256_add_pd(upper, _mm256_mul_pd(load(C + j), sum)), load(D + j));
        // right > left ? bracket : 0.0, then + 0.0.
        const __m256d lowering = both(_mm256_cmp_pd(right, left, _CMP_GT_OQ), bracket);
        right_lower[v] = _mm256_add_pd(lowering, zero);
        global[v] = on_sign(right_lower[v], right, left);
        store(t.global + j, global[v]);
        store(t.right_lower + j, right_lower[v]);
        other[v] = on_sign(right_lower[v], left, right);
        const __m256d s_other = on_sign(right_lower[v], load(s_left + j), load(s_right + j));
        store(t.other_rough + j, _mm256_sub_pd(s_other, _mm256_mul_pd(doubles(0x1p-10), vr)));
    }
    // Where the candidates lie, and which lanes the fixed steps cannot
    // settle.
#pragma GCC unroll 8
    for (int v = 0; v < count; ++v) {
        const std::int64_t j = i + lanes * v;
        const __m256d small = doubles(small_y);
        const __m256d vA = load(A + j), vB = load(B + j), vC = load(C + j), vD = load(D + j);
        // Where d is not 0 (NaN included), the complement of zero_mask(d);
        // where c is 0, zero_mask(c).
        const __m256d d_nonzero = _mm256_cmp_pd(load(d + j), zero, _CMP_NEQ_UQ);
        const __m256d c_zero = _mm256_cmp_pd(load(c + j), zero, _CMP_EQ_OQ);
        // The complement of zero_root.
        const __m256d no_zero_root = either(d_nonzero, _mm256_sub_pd(abs_of(vC), doubles(0x1p-10)));
        const __m256d global_small = _mm256_sub_pd(abs_of(global[v]), small);
        // Not where r = 0 (`one_root`).
        const __m256d one_root = _mm256_cmp_pd(load(r + j), zero, _CMP_EQ_OQ);
        // `slope_at_zero`: c = 0, B and right_lower of one sign, and D of
        // theirs too or d = 0.
        const __m256d signs_differ =
            either(_mm256_xor_pd(vB, right_lower[v]), both(_mm256_xor_pd(vB, vD), d_nonzero));
        const __m256d slope_at_zero = but_not(c_zero, signs_differ);
        const __m256d other_small =
            but_not(_mm256_sub_pd(abs_of(other[v]), small), either(one_root, slope_at_zero));
        other[v] = on_sign(but_not(other_small, no_zero_root), zero, other[v]);
        store(t.other + j, other[v]);

        // k clamped to [-900, 900]: minpd(900, k) is 900 < k ? 900 : k,
        // maxpd(-900, m) is -900 > m ? -900 : m, NaN included.
        const __m256d vk = load(k + j);
        const __m256d clamped = _mm256_max_pd(doubles(-900.0), _mm256_min_pd(doubles(900.0), vk));
        // `pow2_normal(-k)`: -k + (2^52 + 1023) is the exact integer (2^52 +
        // 1023) - k, and the shift leaves only its low 11 bits, in place.
        const __m256d to_scale = from_bits(
            _mm256_slli_epi64(bits_of(_mm256_sub_pd(doubles(0x1p52 + 1023.0), clamped)), 52));
        const __m256d y_lo = _mm256_mul_pd(load(lo + j), to_scale);
        const __m256d y_hi = _mm256_mul_pd(load(hi + j), to_scale);
        const __m256d on_right_v = _mm256_sub_pd(global[v], y_lo);
        const __m256d not_global_inside_v = either(on_right_v, _mm256_sub_pd(y_hi, global[v]));
        const __m256d other_inside_v =
            but_not(both(_mm256_sub_pd(y_lo, other[v]), _mm256_sub_pd(other[v], y_hi)), one_root);

        const __m256d f = on_sign(on_right_v, y_lo, on_sign(other_inside_v, other[v], y_lo));
        const __m256d s = on_sign(on_right_v, on_sign(other_inside_v, other[v], y_hi), y_hi);
        const __m256d first_far_v = but_not(_mm256_add_pd(f, doubles(bounded_reach)), on_right_v);
        const __m256d second_far_v = both(on_right_v, _mm256_sub_pd(doubles(bounded_reach), s));
        // x > -8 ? x : -8 is maxpd(x, -8); x < 8 ? x : 8 is minpd(x, 8).
        const __m256d first_v = _mm256_min_pd(_mm256_max_pd(f, doubles(-8.0)), doubles(8.0));
        const __m256d second_v = _mm256_min_pd(_mm256_max_pd(s, doubles(-8.0)), doubles(8.0));

        // |first| > |second| ? |first| : |second|.
        const __m256d y_far = _mm256_max_pd(abs_of(first_v), abs_of(second_v));
        const __m256d unresolved = either(both(either(global_small, other_small), no_zero_root),
                                          _mm256_sub_pd(y_far, small));
        const __m256d extreme = _mm256_sub_pd(doubles(900.5), abs_of(vk));
        const __m256d near_zero =
            both(_mm256_sub_pd(y_lo, small), _mm256_sub_pd(doubles(-small_y), y_hi));
        const __m256d unreliable_v =
            either(extreme, both(both(not_global_inside_v, near_zero), unresolved));
        store(t.on_right + j, on_right_v);
        store(t.not_global_inside + j, not_global_inside_v);
        store(t.other_inside + j, other_inside_v);
        store(t.unreliable + j, unreliable_v);

        // `second_lower`.
        const __m256d inf = doubles(__builtin_inf());
        const __m256d first_value = on_sign(first_far_v, inf, value_at(vA, vB, vC, vD, first_v));
        const __m256d second_value = on_sign(second_far_v, inf, value_at(vA, vB, vC, vD, second_v));
        store(t.second_lower + j, _mm256_add_pd(_mm256_sub_pd(second_value, first_value), zero));
    }
}

// `bounded_step` for lanes [i, i + 4·count): y the point to polish, the end
// and the state.
template <int count>
TARVEX_AVX2_STAGE void step_vectors(std::int64_t i, const double* lo, const double* hi,
                                    BoundedLanes& t, double* y, double* end, double* state) {
    // `bounded_step`; side > 0 where `right_side` is set.
#pragma GCC unroll 8
    for (int v = 0; v < count; ++v) {
        const std::int64_t j = i + lanes * v;
        const __m256d lower = load(t.second_lower + j);
        const __m256d other_wins =
            but_not(load(t.other_inside + j), _mm256_xor_pd(load(t.on_right + j), lower));
        const __m256d away = both(load(t.not_global_inside + j), other_wins);
        const __m256d unreliable =
            either(load(t.unreliable + j), both(away, load(t.other_rough + j)));
        const __m256d at_other = but_not(away, unreliable);
        store(y + j, on_sign(at_other, load(t.other + j), load(t.global + j)));
        store(t.right_side + j, _mm256_xor_pd(load(t.right_lower + j), at_other));
        store(end + j, on_sign(lower, load(hi + j), load(lo + j)));
        const __m256d chosen =
            on_sign(load(t.not_global_inside + j),
                    on_sign(other_wins, doubles(other_point), doubles(interval_end)),
                    doubles(global_point));
        store(state + j, on_sign(unreliable, doubles(general_case), chosen));
    }
}

// `polish`, one step from y with edge w + side·r, for lanes [i, i + 4·count).
template <int count>
TARVEX_AVX2_STAGE void polish_vectors(std::int64_t i, const double* A, const double* B,
                                      const double* C, const double* D, const double* w,
                                      const double* r, const BoundedLanes& t, double* y) {
#pragma GCC unroll 8
    for (int v = 0; v < count; ++v) {
        const std::int64_t j = i + lanes * v;
        const __m256d at = load(y + j), right_side = load(t.right_side + j);
        const __m256d vA = load(A + j), vB = load(B + j), vC = load(C + j), vD = load(D + j);
        const __m256d side = on_sign(right_side, doubles(1.0), doubles(-1.0));
        const __m256d edge = _mm256_add_pd(load(w + j), _mm256_mul_pd(side, load(r + j)));
        const __m256d a4 = _mm256_mul_pd(doubles(4.0), vA);
        const __m256d b3 = _mm256_mul_pd(doubles(3.0), vB);
        const __m256d c2 = _mm256_mul_pd(doubles(2.0), vC);
        const __m256d g = slope_from(a4, b3, c2, vD, at);
        const __m256d a12 = _mm256_mul_pd(doubles(12.0), vA);
        const __m256d b6 = _mm256_mul_pd(doubles(6.0), vB);
        const __m256d h =
            _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(a12, at), b6), at), c2);
        const __m256d step = _mm256_sub_pd(at, _mm256_div_pd(g, h));
        __m256d next = _mm256_blendv_pd(at, step, is_positive(h));
        // Not past the edge: maxpd(edge, next) is next < edge ? edge : next,
        // minpd(edge, next) is next > edge ? edge : next, NaN included.
        next = on_sign(right_side, _mm256_max_pd(edge, next), _mm256_min_pd(edge, next));
        const __m256d g_next = slope_from(a4, b3, c2, vD, next);
        const __m256d better = _mm256_cmp_pd(abs_of(g_next), abs_of(g), _CMP_LT_OQ);
        store(y + j, _mm256_blendv_pd(at, next, better));
    }
}

}  // namespace tarvex::argmin::avx2

#endif
