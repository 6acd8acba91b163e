// The tile passes written out in AVX-512 with fused multiply-adds: the
// reduction and the transcendental functions, the two places where the
// portable tile loop spends most of its time. Same operations on the same
// values as the portable passes, so the same bits.
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>
#include <initializer_list>

#include "solver/kernels/x86/avx512_arithmetic.h"
#include "solver/kernels/x86/avx512_math.h"
#include "solver/tiles/compress_packing.h"
#include "solver/tiles/select_roots.h"
#include "solver/tiles/tile_scratch.h"

namespace tarvex {
namespace tiles {
namespace avx512_tiles {

namespace v = kernels::avx512;

// Above this float, and only above it, the discriminant exceeds the double
// 1e-05 that decides the branch: the float nearest 1e-05 lies below it.
constexpr float kThreeRootLimit = 0x1.4f8b58p-17f;
static_assert(static_cast<double>(kThreeRootLimit) <= 1e-05 &&
                  static_cast<double>(0x1.4f8b5ap-17f) > 1e-05,
              "kThreeRootLimit is the largest float not above 1e-05");

TARVEX_AVX512_FUNCTION __mmask16 non_finite(__m512 x) {
    return _mm512_fpclass_ps_mask(x, 0x01 | 0x08 | 0x10 | 0x80);  // NaN, +inf, -inf
}

// Whether every live lane's B, C and D keep each constant division below
// away from the range where divide_ordinary may differ from the division:
// B and C zero or within 2^±33 (so B³, B², C·B and C lie between 2^-99 and
// 2^99), |D| at most 2^100 (so 100000·R stays finite; Q and R are then
// finite, and rounded to whole numbers they are zero or at least 1). Random
// coefficients of moderate size always are.
TARVEX_AVX512_FUNCTION bool tame(__m512 B, __m512 C, __m512 D, __mmask16 live) {
    const __m512i low = _mm512_set1_epi32(0x2f000000);                // 2^-33
    const __m512i span = _mm512_set1_epi32(0x50000000 - 0x2f000000);  // up to 2^33
    const __m512i b = _mm512_castps_si512(v::abs_value(B));
    const __m512i c = _mm512_castps_si512(v::abs_value(C));
    const __m512i zero = _mm512_setzero_si512();
    // The masks are combined in mask registers: each compare takes the
    // previous result as its write mask, which ands them for free.
    const __mmask16 b_tame =
        _kor_mask16(_mm512_mask_cmp_epu32_mask(live, _mm512_sub_epi32(b, low), span, _MM_CMPINT_LE),
                    _mm512_mask_cmpeq_epi32_mask(live, b, zero));
    const __mmask16 c_tame = _kor_mask16(
        _mm512_mask_cmp_epu32_mask(b_tame, _mm512_sub_epi32(c, low), span, _MM_CMPINT_LE),
        _mm512_mask_cmpeq_epi32_mask(b_tame, c, zero));
    const __mmask16 all_tame =
        _mm512_mask_cmp_epu32_mask(c_tame, _mm512_castps_si512(v::abs_value(D)),
                                   _mm512_set1_epi32(0x71800000), _MM_CMPINT_LE);  // 2^100
    return _kxor_mask16(all_tame, live) == 0;
}

template <bool checked, int divisor>
TARVEX_AVX512_FUNCTION __m512 divide(__m512 x) {
    return checked ? v::divide_exactly<divisor>(x) : v::divide_ordinary<divisor>(x);
}

// Q and R of reduce_cubics, quantised to five decimals, from B, C and D;
// and B / 3, which the closing pass subtracts from every root.
template <bool checked>
TARVEX_AVX512_FUNCTION void quantised_q_and_r(__m512 B, __m512 C, __m512 D, __m512& Q, __m512& R,
                                              __m512& shift) {
    shift = divide<checked, 3>(B);
    const __m512 five_places = _mm512_set1_ps(100000.0f);
    const __m512 BB = _mm512_mul_ps(B, B);
    const __m512 q = _mm512_sub_ps(divide<checked, 3>(C), divide<checked, 9>(BB));
    const __m512 p = _mm512_sub_ps(divide<checked, 6>(_mm512_mul_ps(C, B)),
                                   divide<checked, 27>(_mm512_mul_ps(BB, B)));
    const __m512 r = _mm512_fmadd_ps(D, _mm512_set1_ps(-0.5f), p);
    // Tame lanes give finite products, so their rounding need not keep NaNs.
    Q = divide<checked, 100000>(v::round_half_away<checked>(_mm512_mul_ps(five_places, q)));
    R = divide<checked, 100000>(v::round_half_away<checked>(_mm512_mul_ps(five_places, r)));
}

// A run's length rounded up to whole vectors, which is how evaluate reads
// it; reduce_and_pack fills the excess (see there). No run is longer than a
// tile, and a tile is a whole number of vectors.
constexpr std::int32_t whole_vectors(std::int32_t count) { return (count + 15) / 16 * 16; }

// Asks for the line one tile after `at`. The address is formed as an
// integer because past the end of the batch it points outside the array; a
// prefetch there touches nothing and never faults.
TARVEX_AVX512_FUNCTION void prefetch_next_tile(const float* at) {
    const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(at) + tile_size * sizeof(float);
    _mm_prefetch(reinterpret_cast<const char*>(next), _MM_HINT_T0);
}

// Lanes whose cosine R / √(−Q³), rounded as the solver rounds it, surely
// lies in [−1, 1]: −Q³ positive and R² < (1 − 2^-20)·(−Q³), both products
// rounded. Each rounding is relative, at most 2^-24 (Q and R are zero or at
// least about 1e-5 after the five-decimal rounding, so nothing underflows),
// and then R² < (1 − 2^-20)(1 + 2^-24)/(1 − 2^-24)·(−Q³) < (1 − 2^-24)²·(−Q³)
// ≤ RN(√(−Q³))², so |R| < RN(√(−Q³)) and the rounded quotient is at most 1
// in magnitude. With −Q³ infinite, R² is finite (the strict comparison
// fails for infinity) and the quotient zero. A lane outside this mask is
// decided by the division itself.
TARVEX_AVX512_FUNCTION __mmask16 surely_defined(__m512 RR, __m512 neg_q_cubed) {
    const __m512 bound = _mm512_mul_ps(neg_q_cubed, _mm512_set1_ps(0x1.ffffep-1f));  // 1 − 2^-20
    return static_cast<__mmask16>(_mm512_cmp_ps_mask(neg_q_cubed, _mm512_setzero_ps(), _CMP_GT_OQ) &
                                  _mm512_cmp_ps_mask(RR, bound, _CMP_LT_OQ));
}

// Appends the lanes of x that `lanes` selects to the run ending at `end`.
// Register compress plus a full store: the memory form of compress is
// microcoded on several cores. The store writes sixteen floats; the run
// arrays carry a vector of padding for the excess.
TARVEX_AVX512_FUNCTION void pack(float* end, __mmask16 lanes, __m512 x) {
    _mm512_storeu_ps(end, _mm512_maskz_compress_ps(lanes, x));
}

// The lane numbers that `lanes` selects, first to last, for pack_in_order.
TARVEX_AVX512_FUNCTION __m512i packing_order(__mmask16 lanes) {
    return _mm512_maskz_compress_epi32(
        lanes, _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// pack for a run that takes several vectors of the same lanes: with the
// order compressed once, each vector is one permutation, a single
// micro-operation against a compress's two on the same port. The lanes past
// the selected ones hold copies instead of zeros, which the padding of the
// run's end overwrites as it does any excess.
TARVEX_AVX512_FUNCTION void pack_in_order(float* end, __m512i order, __m512 x) {
    _mm512_storeu_ps(end, _mm512_permutexvar_ps(order, x));
}

// What reduce_vector makes of a MonicVector: Q and R quantised, B / 3, −Q³,
// R² and the discriminant (and B, for the rare finiteness test).
struct ReducedVector {
    __mmask16 live;
    __m512 B;
    __m512 Q;
    __m512 R;
    __m512 shift;
    __m512 neg_q_cubed;
    __m512 RR;
    __m512 disc;
};

// The monic derivative cubic's B, C and D of the vector at index i.
struct MonicVector {
    __mmask16 live;
    __m512 B;
    __m512 C;
    __m512 D;
};

TARVEX_AVX512_FUNCTION MonicVector monic_vector(std::int32_t len, std::int32_t i,
                                                const float* __restrict a,
                                                const float* __restrict b,
                                                const float* __restrict c,
                                                const float* __restrict d) {
    MonicVector v;
    v.live = CompressPacking::live_lanes(len, i);
    const __m512 av = _mm512_maskz_loadu_ps(v.live, a + i);
    v.B = _mm512_mul_ps(_mm512_div_ps(_mm512_maskz_loadu_ps(v.live, b + i), av),
                        _mm512_set1_ps(0.75f));
    v.C = _mm512_mul_ps(_mm512_div_ps(_mm512_maskz_loadu_ps(v.live, c + i), av),
                        _mm512_set1_ps(0.5f));
    v.D = _mm512_mul_ps(_mm512_div_ps(_mm512_maskz_loadu_ps(v.live, d + i), av),
                        _mm512_set1_ps(0.25f));
    return v;
}

TARVEX_AVX512_FUNCTION ReducedVector reduce_vector(const MonicVector& m) {
    ReducedVector v;
    v.live = m.live;
    v.B = m.B;
    if (tame(m.B, m.C, m.D, m.live))
        quantised_q_and_r<false>(m.B, m.C, m.D, v.Q, v.R, v.shift);
    else
        quantised_q_and_r<true>(m.B, m.C, m.D, v.Q, v.R, v.shift);
    // −Q³ in one rounding, from a fused multiply-subtract of zero (which
    // keeps the sign of a zero product negated), and R² + Q³ as R² − (−Q³),
    // the same operation.
    v.neg_q_cubed = _mm512_fnmsub_ps(_mm512_mul_ps(v.Q, v.Q), v.Q, _mm512_setzero_ps());
    v.RR = _mm512_mul_ps(v.R, v.R);
    v.disc = _mm512_sub_ps(v.RR, v.neg_q_cubed);
    return v;
}

// reduce_cubics, prepare_branches and the packing in one pass: the monic
// derivative cubic, Q, R and the discriminant (reduce_vector), the branch of
// each quartic and the arguments of its transcendental functions,
// compressed into the branches' runs (for the trigonometric branch R and
// −Q³, whose quotient evaluate forms, and what its closing arithmetic
// reads). The same operations on the same values as those passes.
//
// One pass instead of three keeps the intermediate values in registers
// rather than in the scratch. The divisions by constants go around the
// divider (see divide_exactly), which then has the three divisions by a and
// the square root of the discriminant. The subtraction that the portable
// pass carries out in double is one fused multiply-add here: p − D/2
// rounded once to float equals it rounded to double and then to float,
// since double has more than 2·24 + 2 bits.
//
// Each vector's way from its loads to its packing is a chain of dependent
// operations longer than the out-of-order core holds in waiting; so the
// next vector's reduce_vector is issued before this one's packing, and the
// two overlap.
TARVEX_AVX512_FUNCTION void reduce_and_pack(std::int32_t len, const float* __restrict a,
                                            const float* __restrict b, const float* __restrict c,
                                            const float* __restrict d, const float* out,
                                            TileScratch& __restrict s, std::int32_t& cardano_count,
                                            std::int32_t& trig_count) {
    const __m512 zero = _mm512_setzero_ps();
    std::int32_t m = 0;
    std::int32_t t = 0;
    MonicVector after_next = monic_vector(len, len > 16 ? 16 : 0, a, b, c, d);
    ReducedVector next = reduce_vector(monic_vector(len, 0, a, b, c, d));
    for (std::int32_t i = 0; i < len; i += 16) {
        // One request per stream per vector, spread over the pass: the tile
        // loop's burst of eighty requests ahead of each tile measured no
        // faster than none. The output's line too, so that the closing
        // pass's stores find it in the cache (a few per cent faster at ten
        // million quartics than the inputs alone).
        prefetch_next_tile(a + i);
        prefetch_next_tile(b + i);
        prefetch_next_tile(c + i);
        prefetch_next_tile(d + i);
        prefetch_next_tile(out + i);
        const ReducedVector v = next;
        if (i + 16 < len) {
            next = reduce_vector(after_next);
            if (i + 32 < len) after_next = monic_vector(len, i + 32, a, b, c, d);
        }
        const __mmask16 live = v.live;
        _mm512_store_ps(s.shift + i, v.shift);

        const __mmask16 one_root =
            _mm512_cmp_ps_mask(v.disc, _mm512_set1_ps(kThreeRootLimit), _CMP_NLE_UQ);
        __mmask16 cardano = static_cast<__mmask16>(live & one_root);
        // The division R / √(−Q³) waits for the packed run (see evaluate):
        // here a lane needs only whether its cosine would be defined, which
        // surely_defined says without it for nearly every lane.
        const __mmask16 doubtful =
            static_cast<__mmask16>(live & ~one_root & ~surely_defined(v.RR, v.neg_q_cubed));
        if (__builtin_expect(doubtful != 0, 0)) {
            const __m512 cos_theta = _mm512_div_ps(v.R, _mm512_sqrt_ps(v.neg_q_cubed));
            const __mmask16 trigonometric_defined = static_cast<__mmask16>(
                _mm512_cmp_ps_mask(v.neg_q_cubed, zero, _CMP_GT_OQ) &
                _mm512_cmp_ps_mask(v::abs_value(cos_theta), _mm512_set1_ps(1.0f), _CMP_LE_OQ));
            // Quartics of neither form are rare: only for them does
            // finiteness decide.
            const __mmask16 undecided = static_cast<__mmask16>(doubtful & ~trigonometric_defined);
            const __mmask16 any_non_finite =
                static_cast<__mmask16>(non_finite(_mm512_maskz_loadu_ps(live, a + i)) |
                                       non_finite(_mm512_maskz_loadu_ps(live, b + i)) |
                                       non_finite(_mm512_maskz_loadu_ps(live, c + i)) |
                                       non_finite(_mm512_maskz_loadu_ps(live, d + i)) |
                                       non_finite(v.B) | non_finite(v.Q) | non_finite(v.R));
            cardano = static_cast<__mmask16>(cardano | (undecided & ~any_non_finite));
        }
        const __mmask16 trig = static_cast<__mmask16>(live & ~cardano);
        // max_ps returns its second operand for a NaN or a pair of zeros, so
        // a NaN and −0 pass as they are and only a negative value becomes 0.
        const __m512 root_disc = _mm512_sqrt_ps(_mm512_max_ps(zero, v.disc));
        _mm512_store_si512(s.one_root + i, _mm512_maskz_mov_epi32(cardano, _mm512_set1_epi32(1)));
        pack(s.packed_plus + m, cardano, _mm512_add_ps(v.R, root_disc));
        pack(s.packed_minus + m, cardano, _mm512_sub_ps(v.R, root_disc));
        const __m512i trig_order = packing_order(trig);
        pack_in_order(s.packed_cos_theta + t, trig_order, v.R);
        pack_in_order(s.packed_neg_q_cubed + t, trig_order, v.neg_q_cubed);
        pack_in_order(s.packed_shift + t, trig_order, v.shift);
        pack_in_order(s.packed_q + t, trig_order, v.Q);
        // The coefficients again, from the cache: this vector's registers
        // went to the next one's reduction.
        pack_in_order(s.packed_a + t, trig_order, _mm512_maskz_loadu_ps(live, a + i));
        pack_in_order(s.packed_b + t, trig_order, _mm512_maskz_loadu_ps(live, b + i));
        pack_in_order(s.packed_c + t, trig_order, _mm512_maskz_loadu_ps(live, c + i));
        pack_in_order(s.packed_d + t, trig_order, _mm512_maskz_loadu_ps(live, d + i));
        m += __builtin_popcount(cardano);
        t += __builtin_popcount(trig);
    }
    // Past each run's end, up to a whole vector, arguments that take every
    // function down its ordinary path (cube roots of 1, the cosine 0 / √1)
    // and zeros for the closing arithmetic, so that nothing reads what no
    // tile wrote.
    const __m512 one = _mm512_set1_ps(1.0f);
    _mm512_storeu_ps(s.packed_plus + m, one);
    _mm512_storeu_ps(s.packed_minus + m, one);
    _mm512_storeu_ps(s.packed_neg_q_cubed + t, one);
    for (float* run : {s.packed_cos_theta, s.packed_shift, s.packed_q, s.packed_a, s.packed_b,
                       s.packed_c, s.packed_d})
        _mm512_storeu_ps(run + t, zero);
    cardano_count = m;
    trig_count = t;
}

// Angles θ in [kMiddleLow, kMiddleHigh] put the root of cos((θ + 12.5663708)
// / 3) strictly between the other two: cos(θ / 3) is above 0.5002, the
// cosine of (θ + 6.2831854) / 3 below -0.5002 and this one between them, by
// more than any rounding of the angles moves a cosine
// (tools/kernel_equivalence checks every float angle of the range). The
// closing arithmetic takes only the largest and the smallest root, so for
// such θ the middle one need not be computed: a copy of the smallest sorts
// to the same place and gives the same bits.
constexpr float kMiddleLow = 0.001f;
constexpr float kMiddleHigh = 3.1405926f;  // π − 0.001

// The larger and the smaller of upper and lower as compare_exchange leaves
// them: max and min with these operand orders return the second operand
// for a NaN, as its strict comparison does.
TARVEX_AVX512_FUNCTION void compare_exchange(__m512& upper, __m512& lower) {
    const __m512 new_upper = _mm512_max_ps(lower, upper);
    lower = _mm512_min_ps(upper, lower);
    upper = new_upper;
}

// choose_minima's trigonometric branch on the packed quartics from index
// `at`, given their three cosines: the three roots, sorted, and whichever of
// the largest and the smallest the quartic's values say is its minimum.
TARVEX_AVX512_FUNCTION __m512 three_root_minimum(const TileScratch& __restrict s, std::int32_t at,
                                                 __m512 cos1, __m512 cos2, __m512 cos3) {
    const __m512 k = _mm512_load_ps(s.packed_shift + at);
    const __m512 half_scale =
        _mm512_sqrt_ps(_mm512_xor_ps(_mm512_load_ps(s.packed_q + at), _mm512_set1_ps(-0.0f)));
    const __m512 root_scale = _mm512_add_ps(half_scale, half_scale);
    __m512 root1 = _mm512_sub_ps(_mm512_mul_ps(root_scale, cos1), k);
    __m512 root2 = _mm512_sub_ps(_mm512_mul_ps(cos2, root_scale), k);
    __m512 root3 = _mm512_sub_ps(_mm512_mul_ps(cos3, root_scale), k);
    compare_exchange(root1, root2);
    compare_exchange(root2, root3);
    compare_exchange(root1, root2);
    const __m512 h = root1;
    const __m512 l = root3;
    const __m512 h2 = _mm512_mul_ps(h, h);
    const __m512 h3 = _mm512_mul_ps(h2, h);
    const __m512 h4 = _mm512_mul_ps(h3, h);
    const __m512 l2 = _mm512_mul_ps(l, l);
    const __m512 l3 = _mm512_mul_ps(l2, l);
    const __m512 l4 = _mm512_mul_ps(l3, l);
    const __m512 t4 = _mm512_mul_ps(_mm512_sub_ps(h4, l4), _mm512_load_ps(s.packed_a + at));
    const __m512 t3 = _mm512_mul_ps(_mm512_sub_ps(h3, l3), _mm512_load_ps(s.packed_b + at));
    const __m512 t2 = _mm512_mul_ps(_mm512_sub_ps(h2, l2), _mm512_load_ps(s.packed_c + at));
    const __m512 t1 = _mm512_mul_ps(_mm512_sub_ps(h, l), _mm512_load_ps(s.packed_d + at));
    const __m512 v = _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(t4, t3), t2), t1);
    return _mm512_mask_mov_ps(l, _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_LE_OQ), h);
}

// The cosines of the trigonometric branch for `vectors` vectors of angles
// θ from packed index j: cos(θ / 3) and cos((θ + 6.2831854) / 3), and the
// third only for a vector with an angle outside [kMiddleLow, kMiddleHigh];
// then the branch's result, in place of the angles.
template <int vectors>
TARVEX_AVX512_FUNCTION void cosines_of_angles(TileScratch& __restrict s, std::int32_t j) {
    __m512 theta[vectors];
    __m512d lo[vectors];
    __m512d hi[vectors];
    __m512 args[2 * vectors];
    for (int k = 0; k < vectors; ++k) {
        theta[k] = _mm512_load_ps(s.packed_cos_theta + j + 16 * k);
        // The shifts are the decimal constants of evaluate_branches, added
        // in double and rounded to float.
        lo[k] = v::low_half(theta[k]);
        hi[k] = v::high_half(theta[k]);
        const __m512 w2 = v::to_floats(_mm512_add_pd(lo[k], _mm512_set1_pd(6.2831854)),
                                       _mm512_add_pd(hi[k], _mm512_set1_pd(6.2831854)));
        // θ is zero or at least 3.4e-4 (acos(1 − 2^-24)), so the fused
        // division is exact for it and for the shifted ones.
        args[2 * k] = v::divide_ordinary<3>(theta[k]);
        args[2 * k + 1] = v::divide_ordinary<3>(w2);
    }
    __m512 cosines[2 * vectors];
    v::cos<2 * vectors>(args, cosines);
    for (int k = 0; k < vectors; ++k) {
        const std::int32_t at = j + 16 * k;
        const __mmask16 middle = static_cast<__mmask16>(
            _mm512_cmp_ps_mask(theta[k], _mm512_set1_ps(kMiddleLow), _CMP_GE_OQ) &
            _mm512_cmp_ps_mask(theta[k], _mm512_set1_ps(kMiddleHigh), _CMP_LE_OQ));
        __m512 cos3 = cosines[2 * k + 1];
        if (__builtin_expect(middle != 0xffff, 0)) {
            const __m512 w3 = v::to_floats(_mm512_add_pd(lo[k], _mm512_set1_pd(12.5663708)),
                                           _mm512_add_pd(hi[k], _mm512_set1_pd(12.5663708)));
            const __m512 arg3 = v::divide_ordinary<3>(w3);
            v::cos<1>(&arg3, &cos3);
        }
        _mm512_store_ps(s.packed_cos_theta + at,
                        three_root_minimum(s, at, cosines[2 * k], cosines[2 * k + 1], cos3));
    }
}

// The cube roots and cosines of evaluate_branches, and the trigonometric
// branch's result (see cosines_of_angles). Each step hands the kernels
// several independent vectors: the two cube roots of two vectors of
// quartics, two vectors of arc cosines, two cosines of two vectors of
// quartics.
TARVEX_AVX512_FUNCTION void evaluate(std::int32_t cardano_count, std::int32_t trig_count,
                                     TileScratch& __restrict s) {
    // The cosines R / √(−Q³) of the trigonometric run, ahead of the cube
    // roots so that the out-of-order core overlaps the divider's work with
    // theirs.
    cardano_count = whole_vectors(cardano_count);
    trig_count = whole_vectors(trig_count);
    for (std::int32_t j = 0; j < trig_count; j += 16)
        _mm512_store_ps(s.packed_cos_theta + j,
                        _mm512_div_ps(_mm512_load_ps(s.packed_cos_theta + j),
                                      _mm512_sqrt_ps(_mm512_load_ps(s.packed_neg_q_cubed + j))));
    std::int32_t i = 0;
    for (; i + 32 <= cardano_count; i += 32) {
        const __m512 args[4] = {
            _mm512_load_ps(s.packed_plus + i), _mm512_load_ps(s.packed_minus + i),
            _mm512_load_ps(s.packed_plus + i + 16), _mm512_load_ps(s.packed_minus + i + 16)};
        __m512 roots[4];
        v::cbrt<4>(args, roots);
        _mm512_store_ps(s.packed_plus + i, _mm512_add_ps(roots[0], roots[1]));
        _mm512_store_ps(s.packed_plus + i + 16, _mm512_add_ps(roots[2], roots[3]));
    }
    if (i < cardano_count) {
        const __m512 args[2] = {_mm512_load_ps(s.packed_plus + i),
                                _mm512_load_ps(s.packed_minus + i)};
        __m512 roots[2];
        v::cbrt<2>(args, roots);
        _mm512_store_ps(s.packed_plus + i, _mm512_add_ps(roots[0], roots[1]));
    }
    std::int32_t j = 0;
    for (; j + 32 <= trig_count; j += 32) {
        const __m512 args[2] = {_mm512_load_ps(s.packed_cos_theta + j),
                                _mm512_load_ps(s.packed_cos_theta + j + 16)};
        __m512 theta[2];
        v::acos<2>(args, theta);
        _mm512_store_ps(s.packed_cos_theta + j, theta[0]);
        _mm512_store_ps(s.packed_cos_theta + j + 16, theta[1]);
    }
    if (j < trig_count) {
        const __m512 arg = _mm512_load_ps(s.packed_cos_theta + j);
        __m512 theta;
        v::acos<1>(&arg, &theta);
        _mm512_store_ps(s.packed_cos_theta + j, theta);
    }
    j = 0;
    for (; j + 32 <= trig_count; j += 32) cosines_of_angles<2>(s, j);
    if (j < trig_count) cosines_of_angles<1>(s, j);
}

// unpack_branches and choose_minima in one pass: each vector's results are
// expanded from the packed runs straight into registers rather than through
// the unpacked arrays; the trigonometric branch's come finished from
// cosines_of_angles. Says whether any result is not finite.
TARVEX_AVX512_FUNCTION bool unpack_and_choose(std::int32_t len, const TileScratch& __restrict s,
                                              float* __restrict out) {
    std::int32_t m = 0;
    std::int32_t t = 0;
    __mmask16 non_finite_results = 0;
    for (std::int32_t i = 0; i < len; i += 16) {
        const __mmask16 live = CompressPacking::live_lanes(len, i);
        const __mmask16 cardano = CompressPacking::cardano_lanes(s, i, live);
        const __mmask16 trig = static_cast<__mmask16>(live & ~cardano);
        // An expand reads only as many packed values as its mask has lanes
        // set, so nothing past a run's padding is touched.
        const __m512 cube_root_sum = _mm512_maskz_expandloadu_ps(cardano, s.packed_plus + m);
        const __m512 x_three = _mm512_maskz_expandloadu_ps(trig, s.packed_cos_theta + t);
        m += __builtin_popcount(cardano);
        t += __builtin_popcount(trig);
        const __m512 x_one = _mm512_sub_ps(cube_root_sum, _mm512_maskz_load_ps(live, s.shift + i));
        const __m512 x = _mm512_mask_mov_ps(x_three, cardano, x_one);
        _mm512_mask_storeu_ps(
            out + i, live,
            _mm512_mask_mov_ps(x, _mm512_cmp_ps_mask(x, x, _CMP_UNORD_Q), v::canonical_nans()));
        non_finite_results = static_cast<__mmask16>(non_finite_results | (live & non_finite(x)));
    }
    return non_finite_results != 0;
}

}  // namespace avx512_tiles

// The AVX-512 variant of the tile: the three passes above. Its reduction
// asks for the next tile's inputs as it goes (see reduce_and_pack), so the
// tile loop's burst of prefetches is off.
struct Avx512Steps : CompressPacking {
    static constexpr bool prefetch = false;

    // Solves a tile and says whether any of its results is not finite.
    TARVEX_AVX512_FUNCTION static bool solve_tile(std::int32_t len, const float* a, const float* b,
                                                  const float* c, const float* d, TileScratch& s,
                                                  float* out) {
        std::int32_t cardano_count = 0;
        std::int32_t trig_count = 0;
        avx512_tiles::reduce_and_pack(len, a, b, c, d, out, s, cardano_count, trig_count);
        avx512_tiles::evaluate(cardano_count, trig_count, s);
        return avx512_tiles::unpack_and_choose(len, s, out);
    }
};

}  // namespace tiles
}  // namespace tarvex

#endif  // defined(__x86_64__)
