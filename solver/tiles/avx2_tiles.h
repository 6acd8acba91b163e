// The tile passes written out in AVX2 with fused multiply-adds, in the shape
// of the AVX-512 tile (avx512_tiles.h): the reduction, the branch decision
// and the packing fused into one pass, the transcendental functions on the
// packed runs with several vectors in flight, the trigonometric branch's
// closing arithmetic on its packed run, and one pass that unpacks and
// chooses. Same operations on the same values as the portable passes, so
// the same bits. AVX2 has no compress or expand: the packing permutes each
// vector by a table row that the vector's branch mask picks.
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "solver/kernels/x86/avx2_arithmetic.h"
#include "solver/kernels/x86/avx2_math.h"
#include "solver/overflow_screen.h"
#include "solver/tiles/avx2_scratch.h"
#include "solver/tiles/branch_limits.h"
#include "solver/tiles/select_roots.h"

namespace tarvex {
namespace tiles {
namespace avx2_tiles {

namespace v = kernels::avx2;

constexpr std::int32_t lanes = 8;

// For each 8-bit lane mask, the lane numbers it selects, first to last
// (compress: a permutation that moves them to the front), and for each lane
// its place among them (expand: the inverse). Built at compile time: 4 KB,
// read one row of eight bytes per vector and branch.
struct PermutationTables {
    std::uint8_t compress[256][lanes];
    std::uint8_t expand[256][lanes];
    constexpr PermutationTables() : compress(), expand() {
        for (int mask = 0; mask < 256; ++mask) {
            int taken = 0;
            for (int lane = 0; lane < lanes; ++lane)
                if ((mask >> lane) & 1) {
                    compress[mask][taken] = static_cast<std::uint8_t>(lane);
                    expand[mask][lane] = static_cast<std::uint8_t>(taken);
                    ++taken;
                }
        }
    }
};
alignas(64) inline constexpr PermutationTables permutation_tables{};

TARVEX_AVX2_FUNCTION __m256i permutation(const std::uint8_t (&row)[lanes]) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)));
}

// Appends the lanes that `order` (a compress row) puts first to the run
// ending at `end`. The store writes eight floats; the run arrays carry
// padding for the excess, which the next append or the run's end padding
// overwrites.
TARVEX_AVX2_FUNCTION void pack(float* end, __m256i order, __m256 x) {
    _mm256_storeu_ps(end, _mm256_permutevar8x32_ps(x, order));
}

// Lanes whose float is not finite (NaN or ±inf), as all-ones lanes.
TARVEX_AVX2_FUNCTION __m256i non_finite(__m256 x) {
    return _mm256_cmpgt_epi32(_mm256_castps_si256(v::abs_value(x)), v::broadcast(0x7f7fffffu));
}

// Whether every lane of a tile is tame: tame B, C and D keep every constant
// division of the reduction inside divide_ordinary's range. B and C zero or
// within 2^±33 (so B³, B², C·B and C lie between 2^-99 and 2^99), |D| at
// most 2^100 (so 100000·R stays finite; Q and R are then finite, and
// rounded to whole numbers they are zero or at least 1). Random
// coefficients of moderate size always are; a tile with any other lane goes
// to the portable passes whole. The magnitudes' bit patterns are gathered
// over the tile by unsigned minimum and maximum and judged once at its end:
// a check per vector cost a tenth of the pass. The minimum is taken of the
// pattern less one, which wraps a zero round to the largest value and so
// leaves it out; NaNs and infinities exceed every bound.
struct TameBounds {
    __m256i smallest_less_one;
    __m256i largest;
    __m256i largest_d;

    TARVEX_AVX2_FUNCTION TameBounds()
        : smallest_less_one(_mm256_set1_epi32(-1)),
          largest(_mm256_setzero_si256()),
          largest_d(_mm256_setzero_si256()) {}

    TARVEX_AVX2_FUNCTION void add(__m256 B, __m256 C, __m256 D) {
        const __m256i one = v::broadcast(1);
        const __m256i b = _mm256_castps_si256(v::abs_value(B));
        const __m256i c = _mm256_castps_si256(v::abs_value(C));
        smallest_less_one =
            _mm256_min_epu32(smallest_less_one,
                             _mm256_min_epu32(_mm256_sub_epi32(b, one), _mm256_sub_epi32(c, one)));
        largest = _mm256_max_epu32(largest, _mm256_max_epu32(b, c));
        largest_d = _mm256_max_epu32(largest_d, _mm256_castps_si256(v::abs_value(D)));
    }

    TARVEX_AVX2_FUNCTION bool all_tame() const {
        const __m256i too_small =
            _mm256_cmpgt_epi32(v::broadcast(0x2f000000u - 1u), smallest_less_one);  // 2^-33
        const __m256i too_large =
            _mm256_or_si256(_mm256_cmpgt_epi32(largest, v::broadcast(0x50000000u)),
                            _mm256_cmpgt_epi32(largest_d, v::broadcast(0x71800000u)));
        const __m256i bad = _mm256_or_si256(too_small, too_large);
        return _mm256_testz_si256(bad, bad);
    }
};

// Lanes whose cosine R / √(−Q³), rounded as the solver rounds it, surely
// lies in [−1, 1]: −Q³ positive and R² < (1 − 2^-20)·(−Q³), both products
// rounded. Each rounding is relative, at most 2^-24 (Q and R are zero or at
// least about 1e-5 after the five-decimal rounding, so nothing underflows),
// and then R² < (1 − 2^-20)(1 + 2^-24)/(1 − 2^-24)·(−Q³) < (1 − 2^-24)²·(−Q³)
// ≤ RN(√(−Q³))², so |R| < RN(√(−Q³)) and the rounded quotient is at most 1
// in magnitude. With −Q³ infinite, R² is finite (the strict comparison
// fails for infinity) and the quotient zero. A lane outside this mask is
// decided by the division itself.
TARVEX_AVX2_FUNCTION __m256 surely_defined(__m256 RR, __m256 neg_q_cubed) {
    const __m256 bound = _mm256_mul_ps(neg_q_cubed, _mm256_set1_ps(kSurelyDefined));
    return _mm256_and_ps(_mm256_cmp_ps(neg_q_cubed, _mm256_setzero_ps(), _CMP_GT_OQ),
                         _mm256_cmp_ps(RR, bound, _CMP_LT_OQ));
}

// The lanes of a vector that hold quartics of the tile: all eight but in
// the last vector of a tile whose length is not a multiple of eight.
TARVEX_AVX2_FUNCTION __m256i live_lanes(std::int32_t left) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Asks for the line one tile after `at`. The address is formed as an
// integer because past the end of the batch it points outside the array; a
// prefetch there touches nothing and never faults.
TARVEX_AVX2_FUNCTION void prefetch_next_tile(const float* at) {
    const std::uintptr_t next =
        reinterpret_cast<std::uintptr_t>(at) + avx2_tile_size * sizeof(float);
    _mm_prefetch(reinterpret_cast<const char*>(next), _MM_HINT_T0);
}

// One vector's coefficients. In the last, partial vector of a tile the
// lanes past its end read as a = 1 and b = c = d = 0, a quartic as tame as
// any, which the packing then leaves out.
struct Coefficients {
    __m256 a;
    __m256 b;
    __m256 c;
    __m256 d;
};

template <bool partial>
TARVEX_AVX2_FUNCTION Coefficients load_coefficients(__m256i live, const float* a, const float* b,
                                                    const float* c, const float* d) {
    if (!partial)
        return {_mm256_loadu_ps(a), _mm256_loadu_ps(b), _mm256_loadu_ps(c), _mm256_loadu_ps(d)};
    return {_mm256_blendv_ps(_mm256_set1_ps(1.0f), _mm256_maskload_ps(a, live),
                             _mm256_castsi256_ps(live)),
            _mm256_maskload_ps(b, live), _mm256_maskload_ps(c, live), _mm256_maskload_ps(d, live)};
}

// coefficient_bounds (overflow_screen.h) gathered by the reduction from the
// coefficients it loads anyway, in place of a pass of its own over the
// tile: the bits of the magnitudes, whose signed order is that of the
// magnitudes (NaN above infinity). Lanes past a partial vector's end are
// left out.
struct CoefficientExtremes {
    __m256i a_min;
    __m256i a_max;
    __m256i b_max;
    __m256i c_max;
    __m256i d_max;

    TARVEX_AVX2_FUNCTION CoefficientExtremes()
        : a_min(_mm256_set1_epi32(0x7fffffff)),
          a_max(_mm256_setzero_si256()),
          b_max(_mm256_setzero_si256()),
          c_max(_mm256_setzero_si256()),
          d_max(_mm256_setzero_si256()) {}

    template <bool partial>
    TARVEX_AVX2_FUNCTION void add(const Coefficients& in, __m256i live) {
        __m256i a_bits = _mm256_castps_si256(v::abs_value(in.a));
        // A partial vector reads a = 1 past the tile's end (b, c and d
        // read 0, which no maximum notices).
        a_min = _mm256_min_epi32(
            a_min,
            partial ? _mm256_blendv_epi8(_mm256_set1_epi32(0x7fffffff), a_bits, live) : a_bits);
        if (partial) a_bits = _mm256_and_si256(a_bits, live);
        a_max = _mm256_max_epi32(a_max, a_bits);
        b_max = _mm256_max_epi32(b_max, _mm256_castps_si256(v::abs_value(in.b)));
        c_max = _mm256_max_epi32(c_max, _mm256_castps_si256(v::abs_value(in.c)));
        d_max = _mm256_max_epi32(d_max, _mm256_castps_si256(v::abs_value(in.d)));
    }

    TARVEX_AVX2_FUNCTION static std::int32_t lane_min(__m256i x) {
        __m128i m = _mm_min_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
        m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
        m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtsi128_si32(m);
    }
    TARVEX_AVX2_FUNCTION static std::int32_t lane_max(__m256i x) {
        __m128i m = _mm_max_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
        m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
        m = _mm_max_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtsi128_si32(m);
    }

    TARVEX_AVX2_FUNCTION CoefficientBounds bounds() const {
        CoefficientBounds k;
        k.a_min = lane_min(a_min);
        k.a_max = lane_max(a_max);
        k.b_max = lane_max(b_max);
        k.c_max = lane_max(c_max);
        k.d_max = lane_max(d_max);
        return k;
    }
};

// The monic derivative cubic's B, C and D of `count` vectors from index i:
// the three divisions by a, the work of the divider.
template <int count>
struct MonicVectors {
    __m256 B[count];
    __m256 C[count];
    __m256 D[count];
};

template <int count, bool partial>
TARVEX_AVX2_FUNCTION MonicVectors<count> monic_vectors(std::int32_t len, std::int32_t i,
                                                       const float* __restrict a,
                                                       const float* __restrict b,
                                                       const float* __restrict c,
                                                       const float* __restrict d, const float* out,
                                                       CoefficientExtremes& extremes) {
    const __m256i live = live_lanes(len - i);
    MonicVectors<count> monic;
#pragma GCC unroll 4
    for (int k = 0; k < count; ++k) {
        const std::int32_t at = i + lanes * k;
        // One request per stream per cache line, spread over the pass: the
        // hardware prefetcher alone falls behind on five streams that each
        // tile touches for only sixteen lines.
        if (at % 16 == 0) {
            prefetch_next_tile(a + at);
            prefetch_next_tile(b + at);
            prefetch_next_tile(c + at);
            prefetch_next_tile(d + at);
            prefetch_next_tile(out + at);
        }
        const Coefficients in = load_coefficients<partial>(live, a + at, b + at, c + at, d + at);
        extremes.add<partial>(in, live);
        monic.B[k] = _mm256_mul_ps(_mm256_div_ps(in.b, in.a), _mm256_set1_ps(0.75f));
        monic.C[k] = _mm256_mul_ps(_mm256_div_ps(in.c, in.a), _mm256_set1_ps(0.5f));
        monic.D[k] = _mm256_mul_ps(_mm256_div_ps(in.d, in.a), _mm256_set1_ps(0.25f));
    }
    return monic;
}

// reduce_cubics for `count` vectors from index i, advanced step by step
// together so that their chains interleave (see avx2_math.h): B / 3 into
// the scratch's shift, Q and R rounded to five decimals into its q and r.
// The same operations on the same values as that pass: the divisions by
// constants go around the divider (divide_ordinary, on tame values only),
// and the subtraction that the portable pass carries out in double is one
// fused multiply-add, since p − D/2 rounded once to float equals it
// rounded to double and then to float (double has more than 2·24 + 2
// bits). Their B, C and D go into `bounds`, which reduce_and_pack judges at
// the tile's end: what these vectors compute is discarded unless every
// lane of the tile is tame.
template <int count, bool partial>
TARVEX_AVX2_FUNCTION void reduce_vectors(std::int32_t len, std::int32_t i,
                                         const float* __restrict a, const float* __restrict b,
                                         const float* __restrict c, const float* __restrict d,
                                         const float* out, Avx2Scratch& __restrict s,
                                         TameBounds& bounds, CoefficientExtremes& extremes) {
    const MonicVectors<count> monic =
        monic_vectors<count, partial>(len, i, a, b, c, d, out, extremes);
    const __m256* B = monic.B;
    const __m256* C = monic.C;
    const __m256* D = monic.D;
#pragma GCC unroll 4
    for (int k = 0; k < count; ++k) bounds.add(B[k], C[k], D[k]);

    __m256 BB[count];
    __m256 Q[count];
    __m256 R[count];
#pragma GCC unroll 4
    for (int k = 0; k < count; ++k) {
        _mm256_store_ps(s.shift + i + lanes * k, v::divide_ordinary<3>(B[k]));
        BB[k] = _mm256_mul_ps(B[k], B[k]);
    }
#pragma GCC unroll 4
    for (int k = 0; k < count; ++k)
        Q[k] = _mm256_sub_ps(v::divide_ordinary<3>(C[k]), v::divide_ordinary<9>(BB[k]));
#pragma GCC unroll 4
    for (int k = 0; k < count; ++k) {
        const __m256 p = _mm256_sub_ps(v::divide_ordinary<6>(_mm256_mul_ps(C[k], B[k])),
                                       v::divide_ordinary<27>(_mm256_mul_ps(BB[k], B[k])));
        R[k] = _mm256_fmadd_ps(D[k], _mm256_set1_ps(-0.5f), p);
    }
    // Q and R to five decimals. Tame lanes give finite products, so the
    // rounding need not keep NaNs, and what it gives are whole numbers,
    // which divide_whole_by_100000 divides in two operations.
    const __m256 five_places = _mm256_set1_ps(100000.0f);
#pragma GCC unroll 4
    for (int k = 0; k < count; ++k)
        _mm256_store_ps(
            s.q + i + lanes * k,
            v::divide_whole_by_100000(v::round_half_away(_mm256_mul_ps(five_places, Q[k]))));
#pragma GCC unroll 4
    for (int k = 0; k < count; ++k)
        _mm256_store_ps(
            s.r + i + lanes * k,
            v::divide_whole_by_100000(v::round_half_away(_mm256_mul_ps(five_places, R[k]))));
}

// prepare_branches and the packing for `count` vectors from index i, from
// the Q, R and shift that reduce_vectors left in the scratch.
template <int count, bool partial>
TARVEX_AVX2_FUNCTION void pack_vectors(std::int32_t len, std::int32_t i, const float* __restrict a,
                                       const float* __restrict b, const float* __restrict c,
                                       const float* __restrict d, Avx2Scratch& __restrict s,
                                       std::int32_t& m, std::int32_t& t) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256i live = live_lanes(len - i);
#pragma GCC unroll 4
    for (int k = 0; k < count; ++k) {
        const std::int32_t at = i + lanes * k;
        const __m256 Q = _mm256_load_ps(s.q + at);
        const __m256 R = _mm256_load_ps(s.r + at);
        // −Q³ in one rounding, from a fused multiply-subtract of zero (which
        // keeps the sign of a zero product negated), and R² + Q³ as
        // R² − (−Q³), the same operation.
        const __m256 neg_q_cubed = _mm256_fnmsub_ps(_mm256_mul_ps(Q, Q), Q, zero);
        const __m256 RR = _mm256_mul_ps(R, R);
        const __m256 disc = _mm256_sub_ps(RR, neg_q_cubed);
        const __m256 one_root = _mm256_cmp_ps(disc, _mm256_set1_ps(kThreeRootLimit), _CMP_NLE_UQ);
        // The division R / √(−Q³) waits for the packed run (see evaluate):
        // here a lane needs only whether its cosine would be defined, which
        // surely_defined says without it for nearly every lane.
        const __m256 decided = _mm256_or_ps(one_root, surely_defined(RR, neg_q_cubed));
        __m256 cardano = one_root;
        const Coefficients in = load_coefficients<partial>(live, a + at, b + at, c + at, d + at);
        if (__builtin_expect(_mm256_movemask_ps(decided) != 0xff, 0)) {
            const __m256 cos_theta = _mm256_div_ps(R, _mm256_sqrt_ps(neg_q_cubed));
            const __m256 trigonometric_defined = _mm256_and_ps(
                _mm256_cmp_ps(neg_q_cubed, zero, _CMP_GT_OQ),
                _mm256_cmp_ps(v::abs_value(cos_theta), _mm256_set1_ps(1.0f), _CMP_LE_OQ));
            // Quartics of neither form are rare: only for them does
            // finiteness decide, B's as reduce_vectors formed it.
            const __m256 undecided = _mm256_andnot_ps(_mm256_or_ps(decided, trigonometric_defined),
                                                      _mm256_castsi256_ps(_mm256_set1_epi32(-1)));
            const __m256 B = _mm256_mul_ps(_mm256_div_ps(in.b, in.a), _mm256_set1_ps(0.75f));
            const __m256i any_non_finite = _mm256_or_si256(
                _mm256_or_si256(_mm256_or_si256(non_finite(in.a), non_finite(in.b)),
                                _mm256_or_si256(non_finite(in.c), non_finite(in.d))),
                _mm256_or_si256(_mm256_or_si256(non_finite(B), non_finite(Q)), non_finite(R)));
            cardano = _mm256_or_ps(
                cardano, _mm256_andnot_ps(_mm256_castsi256_ps(any_non_finite), undecided));
        }
        const int live_mask = partial ? _mm256_movemask_ps(_mm256_castsi256_ps(live)) : 0xff;
        const int cardano_mask = _mm256_movemask_ps(cardano) & live_mask;
        const int trig_mask = live_mask & ~cardano_mask;
        // Each vector's branch mask, for unpack_and_choose.
        s.cardano_lanes[at / lanes] = cardano_mask;
        // max_ps returns its second operand for a NaN or a pair of zeros, so
        // a NaN and −0 pass as they are and only a negative value becomes 0.
        const __m256 root_disc = _mm256_sqrt_ps(_mm256_max_ps(zero, disc));
        const __m256i cardano_order = permutation(permutation_tables.compress[cardano_mask]);
        pack(s.packed_plus + m, cardano_order, _mm256_add_ps(R, root_disc));
        pack(s.packed_minus + m, cardano_order, _mm256_sub_ps(R, root_disc));
        const __m256i trig_order = permutation(permutation_tables.compress[trig_mask]);
        // −Q³ is not packed: evaluate forms it again from Q on the packed
        // run alone, cheaper than a permutation and a store per vector.
        pack(s.packed_cos_theta + t, trig_order, R);
        pack(s.packed_shift + t, trig_order, _mm256_load_ps(s.shift + at));
        pack(s.packed_q + t, trig_order, Q);
        pack(s.packed_a + t, trig_order, in.a);
        pack(s.packed_b + t, trig_order, in.b);
        pack(s.packed_c + t, trig_order, in.c);
        pack(s.packed_d + t, trig_order, in.d);
        m += __builtin_popcount(static_cast<unsigned>(cardano_mask));
        t += __builtin_popcount(static_cast<unsigned>(trig_mask));
    }
}

// The cube roots of Cardano's branch for the pair of vectors of the packed
// run from index i, their sum in place of R + √disc. The cube roots skip
// the special values' handling unless a step holds one: R ± √disc is zero
// only when Q is, and infinite or NaN only where R² overflows.
TARVEX_AVX2_FUNCTION void cube_roots(Avx2Scratch& __restrict s, std::int32_t i) {
    const __m256 args[4] = {_mm256_load_ps(s.packed_plus + i), _mm256_load_ps(s.packed_minus + i),
                            _mm256_load_ps(s.packed_plus + i + lanes),
                            _mm256_load_ps(s.packed_minus + i + lanes)};
    __m256 roots[4];
    if (__builtin_expect(v::all_normal<4>(args), 1))
        v::cbrt_normal<4>(args, roots);
    else
        v::cbrt<4>(args, roots);
    _mm256_store_ps(s.packed_plus + i, _mm256_add_ps(roots[0], roots[1]));
    _mm256_store_ps(s.packed_plus + i + lanes, _mm256_add_ps(roots[2], roots[3]));
}

// A run's length rounded up to whole pairs of vectors, which is how evaluate
// reads it; reduce_and_pack fills the excess. No run is longer than a tile,
// and the scratch runs carry a pair of vectors of padding.
constexpr std::int32_t whole_pairs(std::int32_t count) { return (count + 15) / 16 * 16; }
static_assert(Avx2Scratch::run_padding >= 2 * lanes, "the runs hold a pair of vectors past a tile");

// The first of the three passes: reduce_vectors over the whole tile, two
// vectors at a time, then pack_vectors, one at a time. Apart, each loop
// keeps most of its values in registers (GCC 12: 10 spilled vectors per
// step of the reduction and 1 per vector of the packing, where the fused
// loop sent 57 of its 97 stores per step of four vectors to the stack),
// and a tile that is not tame is found before any packing (measured on the
// 2-core EPYC, Zen 2, in cache: 2.38 -> 2.25 ns per quartic for the pass;
// two and one vectors per step did a little better than four and two for
// the tile). Says false, with the tile left to the portable passes, when a
// lane is not tame.
TARVEX_AVX2_FUNCTION bool reduce_and_pack(std::int32_t len, const float* __restrict a,
                                          const float* __restrict b, const float* __restrict c,
                                          const float* __restrict d, const float* out,
                                          Avx2Scratch& __restrict s, std::int32_t& cardano_count,
                                          std::int32_t& trig_count, bool& overflow_possible) {
    std::int32_t m = 0;
    std::int32_t t = 0;
    TameBounds bounds;
    CoefficientExtremes extremes;
    constexpr int step = 2;
    std::int32_t i = 0;
    for (; i + step * lanes <= len; i += step * lanes)
        reduce_vectors<step, false>(len, i, a, b, c, d, out, s, bounds, extremes);
    for (; i + lanes <= len; i += lanes)
        reduce_vectors<1, false>(len, i, a, b, c, d, out, s, bounds, extremes);
    if (i < len) reduce_vectors<1, true>(len, i, a, b, c, d, out, s, bounds, extremes);
    if (__builtin_expect(!bounds.all_tame(), 0)) return false;
    overflow_possible = !overflow_impossible(extremes.bounds());
    for (i = 0; i + lanes <= len; i += lanes) pack_vectors<1, false>(len, i, a, b, c, d, s, m, t);
    if (i < len) pack_vectors<1, true>(len, i, a, b, c, d, s, m, t);
    // Past each run's end, up to a pair of vectors, arguments that take
    // every function down its ordinary path (cube roots of 1, Q = −1 and so
    // the cosine 0 / √1) and zeros for the rest of the closing arithmetic,
    // so that nothing reads what no tile wrote.
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    for (std::int32_t k = 0; k < 2 * lanes; k += lanes) {
        _mm256_storeu_ps(s.packed_plus + m + k, one);
        _mm256_storeu_ps(s.packed_minus + m + k, one);
        _mm256_storeu_ps(s.packed_q + t + k, _mm256_set1_ps(-1.0f));
        for (float* run :
             {s.packed_cos_theta, s.packed_shift, s.packed_a, s.packed_b, s.packed_c, s.packed_d})
            _mm256_storeu_ps(run + t + k, zero);
    }
    cardano_count = m;
    trig_count = t;
    return true;
}

// The larger and the smaller of upper and lower as compare_exchange leaves
// them: max and min with these operand orders return the second operand
// for a NaN, as its strict comparison does.
TARVEX_AVX2_FUNCTION void compare_exchange(__m256& upper, __m256& lower) {
    const __m256 new_upper = _mm256_max_ps(lower, upper);
    lower = _mm256_min_ps(upper, lower);
    upper = new_upper;
}

// choose_minima's trigonometric branch on the packed quartics from index
// `at`, given the three cosines, or with middle_known the two outer ones
// of a vector whose angles all lie in [kMiddleLow, kMiddleHigh]: the three
// roots, sorted, and whichever of the largest and the smallest the
// quartic's values say is its minimum. For middle_known the sort is
// known beforehand: cos(θ / 3) > the middle cosine > cos((θ + 6.2831854) / 3)
// and the scale 2√(−Q) is positive and finite (−Q³ > 0 on this branch, Q
// tame), so the rounded roots keep that order, none of them a zero of the
// other sign, and the compare-exchanges would leave the first root largest
// and the second smallest.
template <bool middle_known>
TARVEX_AVX2_FUNCTION __m256 three_root_minimum(const Avx2Scratch& __restrict s, std::int32_t at,
                                               __m256 cos1, __m256 cos2, __m256 cos3) {
    const __m256 k = _mm256_load_ps(s.packed_shift + at);
    const __m256 half_scale =
        _mm256_sqrt_ps(_mm256_xor_ps(_mm256_load_ps(s.packed_q + at), _mm256_set1_ps(-0.0f)));
    const __m256 root_scale = _mm256_add_ps(half_scale, half_scale);
    __m256 root1 = _mm256_sub_ps(_mm256_mul_ps(root_scale, cos1), k);
    __m256 root2 = _mm256_sub_ps(_mm256_mul_ps(cos2, root_scale), k);
    __m256 root3 = root2;
    if (!middle_known) {
        root3 = _mm256_sub_ps(_mm256_mul_ps(cos3, root_scale), k);
        compare_exchange(root1, root2);
        compare_exchange(root2, root3);
        compare_exchange(root1, root2);
    }
    const __m256 h = root1;
    const __m256 l = root3;
    const __m256 h2 = _mm256_mul_ps(h, h);
    const __m256 h3 = _mm256_mul_ps(h2, h);
    const __m256 h4 = _mm256_mul_ps(h3, h);
    const __m256 l2 = _mm256_mul_ps(l, l);
    const __m256 l3 = _mm256_mul_ps(l2, l);
    const __m256 l4 = _mm256_mul_ps(l3, l);
    const __m256 t4 = _mm256_mul_ps(_mm256_sub_ps(h4, l4), _mm256_load_ps(s.packed_a + at));
    const __m256 t3 = _mm256_mul_ps(_mm256_sub_ps(h3, l3), _mm256_load_ps(s.packed_b + at));
    const __m256 t2 = _mm256_mul_ps(_mm256_sub_ps(h2, l2), _mm256_load_ps(s.packed_c + at));
    const __m256 t1 = _mm256_mul_ps(_mm256_sub_ps(h, l), _mm256_load_ps(s.packed_d + at));
    const __m256 value = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(t4, t3), t2), t1);
    return _mm256_blendv_ps(l, h, _mm256_cmp_ps(value, _mm256_setzero_ps(), _CMP_LE_OQ));
}

// The cosines of the trigonometric branch for two vectors of angles θ from
// packed index j: cos(θ / 3) and cos((θ + 6.2831854) / 3), and the third
// only for a vector with an angle outside [kMiddleLow, kMiddleHigh]; then
// the branch's result, in place of the angles. When every angle of both
// lies in that range, the arguments lie in [3.3e-4, 1.05] and [2.09,
// 3.1413] (the shifted one's roundings move it by 1e-6 at most), below
// cos's split at 3.1415927, and the cosines need not check for the upper
// half of the range.
TARVEX_AVX2_FUNCTION void cosines_of_angles(Avx2Scratch& __restrict s, std::int32_t j) {
    constexpr int vectors = 2;
    __m256 theta[vectors];
    __m256 args[2 * vectors];
    int middle[vectors];
    for (int k = 0; k < vectors; ++k) {
        theta[k] = _mm256_load_ps(s.packed_cos_theta + j + lanes * k);
        middle[k] = _mm256_movemask_ps(
            _mm256_and_ps(_mm256_cmp_ps(theta[k], _mm256_set1_ps(kMiddleLow), _CMP_GE_OQ),
                          _mm256_cmp_ps(theta[k], _mm256_set1_ps(kMiddleHigh), _CMP_LE_OQ)));
        // The shifts are the decimal constants of evaluate_branches, added
        // in double and rounded to float.
        const __m256 w2 =
            v::to_floats(_mm256_add_pd(v::low_half(theta[k]), _mm256_set1_pd(6.2831854)),
                         _mm256_add_pd(v::high_half(theta[k]), _mm256_set1_pd(6.2831854)));
        // θ is zero or at least 3.4e-4 (acos(1 − 2^-24)), so the fused
        // division is exact for it and for the shifted ones.
        args[2 * k] = v::divide_ordinary<3>(theta[k]);
        args[2 * k + 1] = v::divide_ordinary<3>(w2);
    }
    __m256 cosines[2 * vectors];
    if (__builtin_expect((middle[0] & middle[1]) == 0xff, 1))
        v::cos_below_split<2 * vectors>(args, cosines);
    else
        v::cos<2 * vectors>(args, cosines);
    for (int k = 0; k < vectors; ++k) {
        const std::int32_t at = j + lanes * k;
        if (__builtin_expect(middle[k] != 0xff, 0)) {
            const __m256 w3 =
                v::to_floats(_mm256_add_pd(v::low_half(theta[k]), _mm256_set1_pd(12.5663708)),
                             _mm256_add_pd(v::high_half(theta[k]), _mm256_set1_pd(12.5663708)));
            const __m256 arg3 = v::divide_ordinary<3>(w3);
            __m256 cos3;
            v::cos<1>(&arg3, &cos3);
            _mm256_store_ps(
                s.packed_cos_theta + at,
                three_root_minimum<false>(s, at, cosines[2 * k], cosines[2 * k + 1], cos3));
        } else {
            _mm256_store_ps(s.packed_cos_theta + at,
                            three_root_minimum<true>(s, at, cosines[2 * k], cosines[2 * k + 1],
                                                     cosines[2 * k + 1]));
        }
    }
}

// The cube roots and cosines of evaluate_branches, and the trigonometric
// branch's result (see cosines_of_angles), over whole pairs of vectors.
// Each step hands the kernels four independent vectors where it can: the
// two cube roots of two vectors of quartics, two cosines of two vectors;
// the arc cosine takes two, its chain being longer. The cube roots skip
// the special values' handling unless a step holds one: R ± √disc is zero
// only when Q is, and infinite or NaN only where R² overflows.
TARVEX_AVX2_FUNCTION void evaluate(std::int32_t cardano_count, std::int32_t trig_count,
                                   Avx2Scratch& __restrict s) {
    cardano_count = whole_pairs(cardano_count);
    trig_count = whole_pairs(trig_count);
    // The cosines R / √(−Q³) of the trigonometric run, ahead of the cube
    // roots so that the out-of-order core overlaps the divider's work with
    // theirs; −Q³ as the reduction rounds it (see there).
    for (std::int32_t j = 0; j < trig_count; j += lanes) {
        const __m256 Q = _mm256_load_ps(s.packed_q + j);
        const __m256 neg_q_cubed = _mm256_fnmsub_ps(_mm256_mul_ps(Q, Q), Q, _mm256_setzero_ps());
        _mm256_store_ps(
            s.packed_cos_theta + j,
            _mm256_div_ps(_mm256_load_ps(s.packed_cos_theta + j), _mm256_sqrt_ps(neg_q_cubed)));
    }
    for (std::int32_t i = 0; i < cardano_count; i += 2 * lanes) cube_roots(s, i);
    for (std::int32_t j = 0; j < trig_count; j += 2 * lanes) {
        const __m256 args[2] = {_mm256_load_ps(s.packed_cos_theta + j),
                                _mm256_load_ps(s.packed_cos_theta + j + lanes)};
        __m256 theta[2];
        v::acos<2>(args, theta);
        _mm256_store_ps(s.packed_cos_theta + j, theta[0]);
        _mm256_store_ps(s.packed_cos_theta + j + lanes, theta[1]);
    }
    for (std::int32_t j = 0; j < trig_count; j += 2 * lanes) cosines_of_angles(s, j);
}

// unpack_branches and choose_minima in one pass: each vector's results are
// permuted from the packed runs straight into registers; the trigonometric
// branch's come finished from cosines_of_angles. Says whether any result is
// not finite.
TARVEX_AVX2_FUNCTION bool unpack_and_choose(std::int32_t len, const Avx2Scratch& __restrict s,
                                            float* __restrict out) {
    std::int32_t m = 0;
    std::int32_t t = 0;
    __m256i non_finite_results = _mm256_setzero_si256();
    const __m256i lane_bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    for (std::int32_t i = 0; i < len; i += lanes) {
        const int cardano_mask = s.cardano_lanes[i / lanes];
        const int trig_mask = 0xff & ~cardano_mask;
        // Eight floats from each run's current place, of which the expand
        // row takes as many as the mask has lanes; the rest, and the lanes
        // of the other branch, are discarded by the blend. Reads stay in the
        // runs' padding.
        const __m256 cube_root_sum =
            _mm256_permutevar8x32_ps(_mm256_loadu_ps(s.packed_plus + m),
                                     permutation(permutation_tables.expand[cardano_mask]));
        const __m256 x_three =
            _mm256_permutevar8x32_ps(_mm256_loadu_ps(s.packed_cos_theta + t),
                                     permutation(permutation_tables.expand[trig_mask]));
        m += __builtin_popcount(static_cast<unsigned>(cardano_mask));
        t += __builtin_popcount(static_cast<unsigned>(trig_mask));
        const __m256 x_one = _mm256_sub_ps(cube_root_sum, _mm256_load_ps(s.shift + i));
        const __m256i cardano = _mm256_cmpeq_epi32(
            _mm256_and_si256(_mm256_set1_epi32(cardano_mask), lane_bits), lane_bits);
        __m256 x = _mm256_blendv_ps(x_three, x_one, _mm256_castsi256_ps(cardano));
        x = _mm256_blendv_ps(x, v::canonical_nans(), _mm256_cmp_ps(x, x, _CMP_UNORD_Q));
        if (__builtin_expect(i + lanes <= len, 1)) {
            _mm256_storeu_ps(out + i, x);
            non_finite_results = _mm256_or_si256(non_finite_results, non_finite(x));
        } else {
            const __m256i live = live_lanes(len - i);
            _mm256_maskstore_ps(out + i, live, x);
            non_finite_results =
                _mm256_or_si256(non_finite_results, _mm256_and_si256(live, non_finite(x)));
        }
    }
    return !_mm256_testz_si256(non_finite_results, non_finite_results);
}

}  // namespace avx2_tiles

// The AVX2 variant of the tile: the three passes above, or the portable
// passes for a tile with a lane that is not tame (same bits either way).
// Its reduction asks for the next tile's inputs as it goes, so the tile
// loop's burst of prefetches is off, and gathers the coefficients' bounds
// for the overflow screen, so the tile loop's pass for them is skipped. Its
// tiles and scratch are its own (see avx2_scratch.h).
struct Avx2Steps {
    static constexpr bool prefetch = false;
    static constexpr bool screens_overflow = true;
    static constexpr std::int32_t tile_size = avx2_tile_size;
    using Scratch = Avx2Scratch;

    // Solves a tile and says whether it needs resolve_overflowed: whether
    // any of its results is not finite or its coefficients do not rule out
    // an overflow (overflow_screen.h).
    TARVEX_AVX2_FUNCTION static bool solve_tile(std::int32_t len, const float* a, const float* b,
                                                const float* c, const float* d, Avx2Scratch& s,
                                                float* out) {
        std::int32_t cardano_count = 0;
        std::int32_t trig_count = 0;
        bool overflow_possible = false;
        if (__builtin_expect(!avx2_tiles::reduce_and_pack(len, a, b, c, d, out, s, cardano_count,
                                                          trig_count, overflow_possible),
                             0)) {
            s.prepare_portable();
            bool non_finite = false;
            for (std::int32_t start = 0; start < len; start += tiles::tile_size)
                non_finite |= ScalarPacking::solve_tile(std::min(tiles::tile_size, len - start),
                                                        a + start, b + start, c + start, d + start,
                                                        s.portable, out + start);
            return non_finite || !overflow_impossible(coefficient_bounds(len, a, b, c, d));
        }
        avx2_tiles::evaluate(cardano_count, trig_count, s);
        return avx2_tiles::unpack_and_choose(len, s, out) || overflow_possible;
    }
};

}  // namespace tiles
}  // namespace tarvex

#endif  // defined(__x86_64__)
