// The tuned tile written once over a thin vector layer V (avx2_vector.h and
// neon_vector.h are the two): the reduction, the branch decision and the
// packing in one pass, the transcendental functions on the packed runs with
// several vectors in flight, the trigonometric branch's closing arithmetic
// on its packed run, and one pass that unpacks and chooses. The operations
// on each value are those of the portable passes, so the bits are theirs.
//
// V gives the vector types (F floats, M lane masks, U float bits as
// unsigned integers, Order a packing permutation), the element-wise
// operations, the packing by lane mask, and the kernels in their fused
// forms, each with the bits of the portable kernel over the range the tile
// calls it on (tools/kernel_equivalence checks them).
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "solver/overflow_screen.h"
#include "solver/tiles/branch_limits.h"
#include "solver/tiles/select_roots.h"
#include "solver/tiles/tile_scratch.h"

// The tile's functions carry the instruction set of the layer they are
// compiled for, so that the layer's vectors pass in registers where a
// function is not inlined: on x86-64 the AVX2 layer's, elsewhere the
// build's own (Advanced SIMD is part of every AArch64 CPU).
#if defined(__x86_64__)
#include "solver/simd_targets.h"
#define TARVEX_VECTOR_TILE_FUNCTION __attribute__((target(TARVEX_TARGET_V3)))
#else
#define TARVEX_VECTOR_TILE_FUNCTION
#endif

namespace tarvex {
namespace tiles {

// Four portable tiles long: each pass pays a fixed cost per tile (the runs'
// padding to whole pairs of vectors, a pass that starts before the last
// one's results are written), which four times as many quartics share
// (measured with the AVX2 layer on the 2-core EPYC, in cache: 6.4 -> 6.0 ns
// per quartic). The runs then outgrow the first-level cache, but each pass
// reads them in order and the prefetchers keep up.
constexpr std::int32_t vector_tile_size = 4 * tile_size;

// Per-thread scratch of the vector tile: the packed runs of each branch and
// the portable passes' own scratch for the tiles that go to them.
template <class V>
struct alignas(64) VectorScratch {
    static constexpr std::int32_t lanes = V::lanes;
    // Each run holds a pair of vectors past the tile's quartics: evaluate
    // reads whole pairs, and the packing's whole-vector stores overshoot.
    static constexpr std::int32_t run_padding = 2 * lanes;
    static constexpr std::int32_t run_size = vector_tile_size + run_padding;

    float shift[vector_tile_size];  // B / 3, one per quartic
    // Q and R rounded to five decimals, one per quartic, from the reduction
    // to the packing where the layer runs them apart (V::reduce_apart).
    static constexpr std::int32_t apart_size = V::reduce_apart ? vector_tile_size : 1;
    float q[apart_size];
    float r[apart_size];
    // Each vector's lanes that take Cardano's formula, as a bit mask.
    std::int32_t cardano_lanes[vector_tile_size / lanes];

    // Cardano's branch: R + √disc in, the sum of the two cube roots out;
    // R − √disc.
    float packed_plus[run_size];
    float packed_minus[run_size];
    // The trigonometric branch: R in, the cosine R / √(−Q³), the angle and
    // at last the branch's result in its place; and what the cosine and
    // the closing arithmetic read.
    float packed_cos_theta[run_size];
    float packed_q[run_size];
    float packed_shift[run_size];
    float packed_a[run_size];
    float packed_b[run_size];
    float packed_c[run_size];
    float packed_d[run_size];

    // For a tile with a lane the vector passes do not take (see
    // TameBounds), solved by the portable passes a portable tile at a time.
    TileScratch portable;

    // The portable passes' scratch is cleared as they ask (see
    // TileScratch), but only before the first tile that goes to them: most
    // calls have none, and a call of a thousand quartics spent a tenth of a
    // nanosecond per quartic clearing it.
    void clear_unpacked_results(std::int32_t count) {
        portable_count = count;
        portable_cleared = false;
    }
    void prepare_portable() {
        if (portable_cleared) return;
        portable.clear_unpacked_results(portable_count);
        portable_cleared = true;
    }
    std::int32_t portable_count = 0;
    bool portable_cleared = false;
};

namespace vector_tile {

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
template <class V>
struct TameBounds {
    typename V::U smallest_less_one;
    typename V::U largest;
    typename V::U largest_d;

    TARVEX_VECTOR_TILE_FUNCTION TameBounds()
        : smallest_less_one(V::set1_u(0xffffffffu)),
          largest(V::set1_u(0)),
          largest_d(V::set1_u(0)) {}

    TARVEX_VECTOR_TILE_FUNCTION void add(typename V::F B, typename V::F C, typename V::F D) {
        const typename V::U one = V::set1_u(1);
        const typename V::U b = V::magnitude_bits(B);
        const typename V::U c = V::magnitude_bits(C);
        smallest_less_one =
            V::min_u(smallest_less_one, V::min_u(V::sub_u(b, one), V::sub_u(c, one)));
        largest = V::max_u(largest, V::max_u(b, c));
        largest_d = V::max_u(largest_d, V::magnitude_bits(D));
    }

    TARVEX_VECTOR_TILE_FUNCTION bool all_tame() const {
        const typename V::M too_small =
            V::gt_u(V::set1_u(0x2f000000u - 1u), smallest_less_one);  // 2^-33
        const typename V::M too_large = V::or_(V::gt_u(largest, V::set1_u(0x50000000u)),
                                               V::gt_u(largest_d, V::set1_u(0x71800000u)));
        return !V::any(V::or_(too_small, too_large));
    }
};

// One vector's coefficients. In the last, partial vector of a tile the
// lanes past its end read as a = 1 and b = c = d = 0, a quartic as tame as
// any, which the packing then leaves out.
template <class V>
struct Coefficients {
    typename V::F a;
    typename V::F b;
    typename V::F c;
    typename V::F d;
};

template <class V, bool partial>
TARVEX_VECTOR_TILE_FUNCTION Coefficients<V> load_coefficients(std::int32_t left, const float* a,
                                                              const float* b, const float* c,
                                                              const float* d) {
    if (!partial) return {V::load(a), V::load(b), V::load(c), V::load(d)};
    return {V::load_partial(a, left, 1.0f), V::load_partial(b, left, 0.0f),
            V::load_partial(c, left, 0.0f), V::load_partial(d, left, 0.0f)};
}

// coefficient_bounds (overflow_screen.h) gathered by the reduction from the
// coefficients it loads anyway, in place of a pass of its own over the
// tile: the bits of the magnitudes, which order like the magnitudes (NaN
// above infinity) and lie below 2^31, so that signed and unsigned order
// agree. A partial vector's lanes past the tile's end read a = 1, which
// could move a's extremes, so its few quartics are gathered one by one.
template <class V>
struct CoefficientExtremes {
    typename V::U a_min;
    typename V::U a_max;
    typename V::U b_max;
    typename V::U c_max;
    typename V::U d_max;
    CoefficientBounds partial;

    TARVEX_VECTOR_TILE_FUNCTION CoefficientExtremes()
        : a_min(V::set1_u(0x7fffffffu)),
          a_max(V::set1_u(0)),
          b_max(V::set1_u(0)),
          c_max(V::set1_u(0)),
          d_max(V::set1_u(0)) {}

    TARVEX_VECTOR_TILE_FUNCTION void add(const Coefficients<V>& in) {
        const typename V::U a_bits = V::magnitude_bits(in.a);
        a_min = V::min_u(a_min, a_bits);
        a_max = V::max_u(a_max, a_bits);
        b_max = V::max_u(b_max, V::magnitude_bits(in.b));
        c_max = V::max_u(c_max, V::magnitude_bits(in.c));
        d_max = V::max_u(d_max, V::magnitude_bits(in.d));
    }

    void add_partial(std::int32_t left, const float* a, const float* b, const float* c,
                     const float* d) {
        partial = coefficient_bounds(left, a, b, c, d);
    }

    TARVEX_VECTOR_TILE_FUNCTION CoefficientBounds bounds() const {
        CoefficientBounds k;
        k.a_min = std::min(partial.a_min, static_cast<std::int32_t>(V::lane_min_u(a_min)));
        k.a_max = std::max(partial.a_max, static_cast<std::int32_t>(V::lane_max_u(a_max)));
        k.b_max = std::max(partial.b_max, static_cast<std::int32_t>(V::lane_max_u(b_max)));
        k.c_max = std::max(partial.c_max, static_cast<std::int32_t>(V::lane_max_u(c_max)));
        k.d_max = std::max(partial.d_max, static_cast<std::int32_t>(V::lane_max_u(d_max)));
        return k;
    }
};

// The monic derivative cubic's B, C and D of `count` vectors from index i:
// the three divisions by a, the work of the divider, which reduce_and_pack
// issues a step ahead of the rest (see there).
template <class V, int count>
struct MonicVectors {
    typename V::F B[count];
    typename V::F C[count];
    typename V::F D[count];
};

template <class V, int count, bool partial>
TARVEX_VECTOR_TILE_FUNCTION MonicVectors<V, count> monic_vectors(
    std::int32_t len, std::int32_t i, const float* __restrict a, const float* __restrict b,
    const float* __restrict c, const float* __restrict d, const float* out,
    CoefficientExtremes<V>& extremes) {
    constexpr std::int32_t lanes = V::lanes;
    MonicVectors<V, count> monic;
#pragma GCC unroll 4
    for (int k = 0; k < count; ++k) {
        const std::int32_t at = i + lanes * k;
        // One request per stream per cache line, a tile ahead, spread over
        // the pass: the hardware prefetcher alone falls behind on five
        // streams that each tile touches for only a few lines. Past the end
        // of the batch the address points outside the arrays; a prefetch
        // there touches nothing and never faults.
        if (at % 16 == 0) {
            for (const float* stream : {a, b, c, d, out})
                V::prefetch(
                    reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(stream + at) +
                                                  vector_tile_size * sizeof(float)));
        }
        const Coefficients<V> in =
            load_coefficients<V, partial>(len - at, a + at, b + at, c + at, d + at);
        if (partial)
            extremes.add_partial(len - at, a + at, b + at, c + at, d + at);
        else
            extremes.add(in);
        monic.B[k] = V::mul(V::div(in.b, in.a), 0.75f);
        monic.C[k] = V::mul(V::div(in.c, in.a), 0.5f);
        monic.D[k] = V::mul(V::div(in.d, in.a), 0.25f);
    }
    return monic;
}

// reduce_cubics for `count` vectors, given their monic cubics, advanced
// step by step together so that their chains interleave: B / 3, and Q and
// R rounded to five decimals. The same operations on the same values as
// that pass: the divisions by constants go around the divider
// (divide_ordinary, on tame values only), and the subtraction that the
// portable pass carries out in double is one fused multiply-add, since
// p − D/2 rounded once to float equals it rounded to double and then to
// float (double has more than 2·24 + 2 bits). Their B, C and D go into
// `bounds`, which reduce_and_pack judges at the tile's end: what these
// vectors compute and pack is discarded unless every lane of the tile is
// tame.
template <class V, int count>
struct ReducedVectors {
    typename V::F shift[count];
    typename V::F Q[count];
    typename V::F R[count];
};

template <class V, int count>
TARVEX_VECTOR_TILE_FUNCTION ReducedVectors<V, count> reduce_vectors(
    const MonicVectors<V, count>& monic, TameBounds<V>& bounds) {
    using F = typename V::F;
    const F* B = monic.B;
    const F* C = monic.C;
    const F* D = monic.D;
#pragma GCC unroll 4
    for (int k = 0; k < count; ++k) bounds.add(B[k], C[k], D[k]);

    ReducedVectors<V, count> reduced;
    F BB[count];
#pragma GCC unroll 4
    for (int k = 0; k < count; ++k) {
        reduced.shift[k] = V::template divide_ordinary<3>(B[k]);
        BB[k] = V::mul(B[k], B[k]);
    }
#pragma GCC unroll 4
    for (int k = 0; k < count; ++k)
        reduced.Q[k] =
            V::sub(V::template divide_ordinary<3>(C[k]), V::template divide_ordinary<9>(BB[k]));
#pragma GCC unroll 4
    for (int k = 0; k < count; ++k) {
        const F p = V::sub(V::template divide_ordinary<6>(V::mul(C[k], B[k])),
                           V::template divide_ordinary<27>(V::mul(BB[k], B[k])));
        reduced.R[k] = V::fma(D[k], -0.5f, p);
    }
    // Q and R to five decimals. Tame lanes give finite products, so the
    // rounding need not keep NaNs, and what it gives are whole numbers.
#pragma GCC unroll 4
    for (int k = 0; k < count; ++k)
        reduced.Q[k] =
            V::divide_whole_by_100000(V::round_half_away(V::mul(reduced.Q[k], 100000.0f)));
#pragma GCC unroll 4
    for (int k = 0; k < count; ++k)
        reduced.R[k] =
            V::divide_whole_by_100000(V::round_half_away(V::mul(reduced.R[k], 100000.0f)));
    return reduced;
}

// prepare_branches and the packing for the vector at index `at`, given its
// shift, Q and R.
template <class V, bool partial>
TARVEX_VECTOR_TILE_FUNCTION void pack_vector(std::int32_t len, std::int32_t at,
                                             const float* __restrict a, const float* __restrict b,
                                             const float* __restrict c, const float* __restrict d,
                                             typename V::F shift, typename V::F Q, typename V::F R,
                                             VectorScratch<V>& __restrict s, std::int32_t& m,
                                             std::int32_t& t) {
    using F = typename V::F;
    using M = typename V::M;
    constexpr std::int32_t lanes = V::lanes;
    constexpr int all_lanes = (1 << lanes) - 1;
    // −Q³ rounded as −((Q·Q)·Q), and R² + Q³ as R² − (−Q³), the same
    // operation.
    const F neg_q_cubed = V::neg_cube(Q);
    const F RR = V::mul(R, R);
    const F disc = V::sub(RR, neg_q_cubed);
    // One root unless disc <= the threshold, NaN included.
    const M one_root = V::not_le(disc, V::set1(kThreeRootLimit));
    // The division R / √(−Q³) waits for the packed run (see evaluate):
    // here a lane needs only whether its cosine would be defined, which
    // surely_defined says without it for nearly every lane.
    const M decided = V::or_(one_root, V::surely_defined(RR, neg_q_cubed));
    M cardano = one_root;
    // The coefficients again, from the cache: the registers went to the
    // next step's divisions.
    const Coefficients<V> in =
        load_coefficients<V, partial>(len - at, a + at, b + at, c + at, d + at);
    if (__builtin_expect(!V::all(decided), 0)) {
        const F cos_theta = V::div(R, V::sqrt(neg_q_cubed));
        const M trigonometric_defined =
            V::and_(V::positive(neg_q_cubed), V::abs_le(cos_theta, V::set1(1.0f)));
        // Quartics of neither form are rare: only for them does finiteness
        // decide, B's formed again as monic_vectors formed it.
        const M undecided = V::not_(V::or_(decided, trigonometric_defined));
        const F B = V::mul(V::div(in.b, in.a), 0.75f);
        const M any_non_finite =
            V::or_(V::or_(V::or_(V::non_finite(in.a), V::non_finite(in.b)),
                          V::or_(V::non_finite(in.c), V::non_finite(in.d))),
                   V::or_(V::or_(V::non_finite(B), V::non_finite(Q)), V::non_finite(R)));
        cardano = V::or_(cardano, V::and_not(undecided, any_non_finite));
    }
    const int live_mask = partial ? V::bits(V::live(len - at)) : all_lanes;
    const int cardano_mask = V::bits(cardano) & live_mask;
    const int trig_mask = live_mask & ~cardano_mask;
    // Each vector's branch mask, for unpack_and_choose.
    s.cardano_lanes[at / lanes] = cardano_mask;
    // √max(disc, 0) as the portable pass takes it: a NaN and −0 pass as
    // they are and only a negative value becomes 0.
    const F root_disc = V::sqrt(V::zero_if_negative(disc));
    const typename V::Order cardano_order = V::compress_order(cardano_mask);
    V::pack(s.packed_plus + m, cardano_order, V::add(R, root_disc));
    V::pack(s.packed_minus + m, cardano_order, V::sub(R, root_disc));
    const typename V::Order trig_order = V::compress_order(trig_mask);
    // −Q³ is not packed: evaluate forms it again from Q on the packed run
    // alone, cheaper than a permutation and a store per vector.
    V::pack(s.packed_cos_theta + t, trig_order, R);
    V::pack(s.packed_shift + t, trig_order, shift);
    V::pack(s.packed_q + t, trig_order, Q);
    V::pack(s.packed_a + t, trig_order, in.a);
    V::pack(s.packed_b + t, trig_order, in.b);
    V::pack(s.packed_c + t, trig_order, in.c);
    V::pack(s.packed_d + t, trig_order, in.d);
    m += V::count(cardano_mask);
    t += V::count(trig_mask);
}

// reduce_vectors and pack_vector for `count` vectors from index i, given
// their monic cubics: reduced together, then packed one after the other.
template <class V, int count, bool partial>
TARVEX_VECTOR_TILE_FUNCTION void reduce_and_pack_vectors(
    std::int32_t len, std::int32_t i, const float* __restrict a, const float* __restrict b,
    const float* __restrict c, const float* __restrict d, const MonicVectors<V, count>& monic,
    VectorScratch<V>& __restrict s, std::int32_t& m, std::int32_t& t, TameBounds<V>& bounds) {
    const ReducedVectors<V, count> reduced = reduce_vectors<V, count>(monic, bounds);
#pragma GCC unroll 4
    for (int k = 0; k < count; ++k) {
        const std::int32_t at = i + V::lanes * k;
        V::store(s.shift + at, reduced.shift[k]);
        pack_vector<V, partial>(len, at, a, b, c, d, reduced.shift[k], reduced.Q[k], reduced.R[k],
                                s, m, t);
    }
}

// A run's length rounded up to whole pairs of vectors, which is how evaluate
// reads it; reduce_and_pack fills the excess. No run is longer than a tile,
// and the scratch runs carry a pair of vectors of padding.
template <class V>
constexpr std::int32_t whole_pairs(std::int32_t count) {
    return (count + 2 * V::lanes - 1) / (2 * V::lanes) * (2 * V::lanes);
}

// The reduction and the packing of the whole tile fused, four vectors at a
// time, each step packed as soon as it is reduced. The divisions of the
// next step are issued before the rest of this one: a step's chain from
// its loads to its packing is longer than the core's window holds, and the
// divider would otherwise sit idle through most of it.
template <class V>
TARVEX_VECTOR_TILE_FUNCTION void reduce_and_pack_fused(
    std::int32_t len, const float* __restrict a, const float* __restrict b,
    const float* __restrict c, const float* __restrict d, const float* out,
    VectorScratch<V>& __restrict s, std::int32_t& m, std::int32_t& t, TameBounds<V>& bounds,
    CoefficientExtremes<V>& extremes) {
    constexpr std::int32_t lanes = V::lanes;
    constexpr int step = 4;
    std::int32_t i = 0;
    if (len >= step * lanes) {
        MonicVectors<V, step> next =
            monic_vectors<V, step, false>(len, 0, a, b, c, d, out, extremes);
        for (; i + step * lanes <= len; i += step * lanes) {
            const MonicVectors<V, step> current = next;
            if (i + 2 * step * lanes <= len)
                next =
                    monic_vectors<V, step, false>(len, i + step * lanes, a, b, c, d, out, extremes);
            reduce_and_pack_vectors<V, step, false>(len, i, a, b, c, d, current, s, m, t, bounds);
        }
    }
    for (; i + lanes <= len; i += lanes)
        reduce_and_pack_vectors<V, 1, false>(
            len, i, a, b, c, d, monic_vectors<V, 1, false>(len, i, a, b, c, d, out, extremes), s, m,
            t, bounds);
    if (i < len)
        reduce_and_pack_vectors<V, 1, true>(
            len, i, a, b, c, d, monic_vectors<V, 1, true>(len, i, a, b, c, d, out, extremes), s, m,
            t, bounds);
}

// reduce_vectors for `count` vectors from index i, their shift, Q and R
// into the scratch for reduce_then_pack's packing loop.
template <class V, int count, bool partial>
TARVEX_VECTOR_TILE_FUNCTION void reduce_into_scratch(
    std::int32_t len, std::int32_t i, const float* __restrict a, const float* __restrict b,
    const float* __restrict c, const float* __restrict d, const float* out,
    VectorScratch<V>& __restrict s, TameBounds<V>& bounds, CoefficientExtremes<V>& extremes) {
    const ReducedVectors<V, count> reduced = reduce_vectors<V, count>(
        monic_vectors<V, count, partial>(len, i, a, b, c, d, out, extremes), bounds);
#pragma GCC unroll 4
    for (int k = 0; k < count; ++k) {
        const std::int32_t at = i + V::lanes * k;
        V::store(s.shift + at, reduced.shift[k]);
        V::store(s.q + at, reduced.Q[k]);
        V::store(s.r + at, reduced.R[k]);
    }
}

// The reduction over the whole tile, two vectors at a time, then the
// packing, one at a time, from the Q and R it left in the scratch. Apart,
// each loop keeps most of its values in registers where the layer has few
// of them (see Avx2Vector::reduce_apart).
template <class V>
TARVEX_VECTOR_TILE_FUNCTION void reduce_then_pack(std::int32_t len, const float* __restrict a,
                                                  const float* __restrict b,
                                                  const float* __restrict c,
                                                  const float* __restrict d, const float* out,
                                                  VectorScratch<V>& __restrict s, std::int32_t& m,
                                                  std::int32_t& t, TameBounds<V>& bounds,
                                                  CoefficientExtremes<V>& extremes) {
    constexpr std::int32_t lanes = V::lanes;
    constexpr int step = 2;
    std::int32_t i = 0;
    for (; i + step * lanes <= len; i += step * lanes)
        reduce_into_scratch<V, step, false>(len, i, a, b, c, d, out, s, bounds, extremes);
    for (; i + lanes <= len; i += lanes)
        reduce_into_scratch<V, 1, false>(len, i, a, b, c, d, out, s, bounds, extremes);
    if (i < len) reduce_into_scratch<V, 1, true>(len, i, a, b, c, d, out, s, bounds, extremes);
    // A tile that is not tame is found before any packing.
    if (__builtin_expect(!bounds.all_tame(), 0)) return;
    for (i = 0; i + lanes <= len; i += lanes)
        pack_vector<V, false>(len, i, a, b, c, d, V::load(s.shift + i), V::load(s.q + i),
                              V::load(s.r + i), s, m, t);
    if (i < len)
        pack_vector<V, true>(len, i, a, b, c, d, V::load(s.shift + i), V::load(s.q + i),
                             V::load(s.r + i), s, m, t);
}

// The first of the three passes: the reduction and the packing of the
// whole tile, fused or one after the other as the layer asks
// (V::reduce_apart). Says false, with the tile left to the portable
// passes, when a lane is not tame; else also whether the coefficients'
// bounds leave an overflow possible (overflow_screen.h).
template <class V>
TARVEX_VECTOR_TILE_FUNCTION bool reduce_and_pack(
    std::int32_t len, const float* __restrict a, const float* __restrict b,
    const float* __restrict c, const float* __restrict d, const float* out,
    VectorScratch<V>& __restrict s, std::int32_t& cardano_count, std::int32_t& trig_count,
    bool& overflow_possible) {
    using F = typename V::F;
    constexpr std::int32_t lanes = V::lanes;
    std::int32_t m = 0;
    std::int32_t t = 0;
    TameBounds<V> bounds;
    CoefficientExtremes<V> extremes;
    if constexpr (V::reduce_apart)
        reduce_then_pack<V>(len, a, b, c, d, out, s, m, t, bounds, extremes);
    else
        reduce_and_pack_fused<V>(len, a, b, c, d, out, s, m, t, bounds, extremes);
    if (__builtin_expect(!bounds.all_tame(), 0)) return false;
    overflow_possible = !overflow_impossible(extremes.bounds());
    // Past each run's end, up to a pair of vectors, arguments that take
    // every function down its ordinary path (cube roots of 1, Q = −1 and so
    // the cosine 0 / √1) and zeros for the rest of the closing arithmetic,
    // so that nothing reads what no tile wrote.
    const F one = V::set1(1.0f);
    const F zero = V::zero();
    for (std::int32_t k = 0; k < 2 * lanes; k += lanes) {
        V::store(s.packed_plus + m + k, one);
        V::store(s.packed_minus + m + k, one);
        V::store(s.packed_q + t + k, V::set1(-1.0f));
        for (float* run :
             {s.packed_cos_theta, s.packed_shift, s.packed_a, s.packed_b, s.packed_c, s.packed_d})
            V::store(run + t + k, zero);
    }
    cardano_count = m;
    trig_count = t;
    return true;
}

// The larger and the smaller of upper and lower as compare_exchange leaves
// them: exchanged only where lower > upper, so ties and NaNs stay.
template <class V>
TARVEX_VECTOR_TILE_FUNCTION void compare_exchange(typename V::F& upper, typename V::F& lower) {
    const typename V::M exchange = V::gt(lower, upper);
    const typename V::F new_upper = V::select(exchange, lower, upper);
    lower = V::select(exchange, upper, lower);
    upper = new_upper;
}

// choose_minima's trigonometric branch on the packed quartics from index
// `at`, given the three cosines, or with middle_known the two outer ones
// of a vector whose angles all lie in [kMiddleLow, kMiddleHigh]: the three
// roots, sorted, and whichever of the largest and the smallest the
// quartic's values say is its minimum. For middle_known the sort is known
// beforehand: cos(θ / 3) > the middle cosine > cos((θ + 6.2831854) / 3)
// and the scale 2√(−Q) is positive and finite (−Q³ > 0 on this branch, Q
// tame), so the rounded roots keep that order, none of them a zero of the
// other sign, and the compare-exchanges would leave the first root largest
// and the second smallest.
template <class V, bool middle_known>
TARVEX_VECTOR_TILE_FUNCTION typename V::F three_root_minimum(const VectorScratch<V>& __restrict s,
                                                             std::int32_t at, typename V::F cos1,
                                                             typename V::F cos2,
                                                             typename V::F cos3) {
    using F = typename V::F;
    const F k = V::load(s.packed_shift + at);
    const F half_scale = V::sqrt(V::neg(V::load(s.packed_q + at)));
    const F root_scale = V::add(half_scale, half_scale);
    F root1 = V::sub(V::mul(root_scale, cos1), k);
    F root2 = V::sub(V::mul(cos2, root_scale), k);
    F root3 = root2;
    if (!middle_known) {
        root3 = V::sub(V::mul(cos3, root_scale), k);
        compare_exchange<V>(root1, root2);
        compare_exchange<V>(root2, root3);
        compare_exchange<V>(root1, root2);
    }
    const F h = root1;
    const F l = root3;
    const F h2 = V::mul(h, h);
    const F h3 = V::mul(h2, h);
    const F h4 = V::mul(h3, h);
    const F l2 = V::mul(l, l);
    const F l3 = V::mul(l2, l);
    const F l4 = V::mul(l3, l);
    const F t4 = V::mul(V::sub(h4, l4), V::load(s.packed_a + at));
    const F t3 = V::mul(V::sub(h3, l3), V::load(s.packed_b + at));
    const F t2 = V::mul(V::sub(h2, l2), V::load(s.packed_c + at));
    const F t1 = V::mul(V::sub(h, l), V::load(s.packed_d + at));
    const F value = V::add(V::add(V::add(t4, t3), t2), t1);
    return V::select(V::le(value, V::zero()), h, l);
}

// The cosines of the trigonometric branch for two vectors of angles θ from
// packed index j: cos(θ / 3) and cos((θ + 6.2831854) / 3), and the third
// only for a vector with an angle outside [kMiddleLow, kMiddleHigh]; then
// the branch's result, in place of the angles. When every angle of both
// lies in that range, the arguments lie in [3.3e-4, 1.05] and [2.09,
// 3.1413] (the shifted one's roundings move it by 1e-6 at most), below
// cos's split at 3.1415927, and the cosines need not check for the upper
// half of the range.
template <class V>
TARVEX_VECTOR_TILE_FUNCTION void cosines_of_angles(VectorScratch<V>& __restrict s, std::int32_t j) {
    using F = typename V::F;
    using M = typename V::M;
    constexpr std::int32_t lanes = V::lanes;
    constexpr int vectors = 2;
    F theta[vectors];
    F args[2 * vectors];
    M middle[vectors];
    for (int k = 0; k < vectors; ++k) {
        theta[k] = V::load(s.packed_cos_theta + j + lanes * k);
        middle[k] =
            V::and_(V::ge(theta[k], V::set1(kMiddleLow)), V::le(theta[k], V::set1(kMiddleHigh)));
        // The shifts are the decimal constants of evaluate_branches, added
        // in double and rounded to float. θ is zero or at least 3.4e-4
        // (acos(1 − 2^-24)), so the fused division is exact for it and for
        // the shifted ones.
        args[2 * k] = V::template divide_ordinary<3>(theta[k]);
        args[2 * k + 1] = V::template divide_ordinary<3>(V::add_in_double(theta[k], 6.2831854));
    }
    F cosines[2 * vectors];
    if (__builtin_expect(V::all(V::and_(middle[0], middle[1])), 1))
        V::template cos_below_split<2 * vectors>(args, cosines);
    else
        V::template cos<2 * vectors>(args, cosines);
    for (int k = 0; k < vectors; ++k) {
        const std::int32_t at = j + lanes * k;
        if (__builtin_expect(!V::all(middle[k]), 0)) {
            const F arg3 = V::template divide_ordinary<3>(V::add_in_double(theta[k], 12.5663708));
            F cos3;
            V::template cos<1>(&arg3, &cos3);
            V::store(s.packed_cos_theta + at,
                     three_root_minimum<V, false>(s, at, cosines[2 * k], cosines[2 * k + 1], cos3));
        } else {
            V::store(s.packed_cos_theta + at,
                     three_root_minimum<V, true>(s, at, cosines[2 * k], cosines[2 * k + 1],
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
template <class V>
TARVEX_VECTOR_TILE_FUNCTION void evaluate(std::int32_t cardano_count, std::int32_t trig_count,
                                          VectorScratch<V>& __restrict s) {
    using F = typename V::F;
    constexpr std::int32_t lanes = V::lanes;
    cardano_count = whole_pairs<V>(cardano_count);
    trig_count = whole_pairs<V>(trig_count);
    // The cosines R / √(−Q³) of the trigonometric run, ahead of the cube
    // roots so that the out-of-order core overlaps the divider's work with
    // theirs; −Q³ as the reduction rounds it.
    for (std::int32_t j = 0; j < trig_count; j += lanes) {
        const F neg_q_cubed = V::neg_cube(V::load(s.packed_q + j));
        V::store(s.packed_cos_theta + j,
                 V::div(V::load(s.packed_cos_theta + j), V::sqrt(neg_q_cubed)));
    }
    for (std::int32_t i = 0; i < cardano_count; i += 2 * lanes) {
        const F args[4] = {V::load(s.packed_plus + i), V::load(s.packed_minus + i),
                           V::load(s.packed_plus + i + lanes), V::load(s.packed_minus + i + lanes)};
        F roots[4];
        if (__builtin_expect(V::template all_normal<4>(args), 1))
            V::template cbrt_normal<4>(args, roots);
        else
            V::template cbrt<4>(args, roots);
        V::store(s.packed_plus + i, V::add(roots[0], roots[1]));
        V::store(s.packed_plus + i + lanes, V::add(roots[2], roots[3]));
    }
    for (std::int32_t j = 0; j < trig_count; j += 2 * lanes) {
        const F args[2] = {V::load(s.packed_cos_theta + j),
                           V::load(s.packed_cos_theta + j + lanes)};
        F theta[2];
        V::template acos<2>(args, theta);
        V::store(s.packed_cos_theta + j, theta[0]);
        V::store(s.packed_cos_theta + j + lanes, theta[1]);
    }
    for (std::int32_t j = 0; j < trig_count; j += 2 * lanes) cosines_of_angles<V>(s, j);
}

// unpack_branches and choose_minima in one pass: each vector's results are
// permuted from the packed runs straight into registers; the trigonometric
// branch's come finished from cosines_of_angles. Says whether any result is
// not finite.
template <class V>
TARVEX_VECTOR_TILE_FUNCTION bool unpack_and_choose(std::int32_t len,
                                                   const VectorScratch<V>& __restrict s,
                                                   float* __restrict out) {
    using F = typename V::F;
    using M = typename V::M;
    constexpr std::int32_t lanes = V::lanes;
    constexpr int all_lanes = (1 << lanes) - 1;
    std::int32_t m = 0;
    std::int32_t t = 0;
    M non_finite_results = V::no_lanes();
    for (std::int32_t i = 0; i < len; i += lanes) {
        const int cardano_mask = s.cardano_lanes[i / lanes];
        const int trig_mask = all_lanes & ~cardano_mask;
        // A vector's worth of floats from each run's current place, of
        // which the expand order takes as many as the mask has lanes; the
        // rest, and the lanes of the other branch, are discarded by the
        // select. Reads stay in the runs' padding.
        const F cube_root_sum = V::unpack(s.packed_plus + m, V::expand_order(cardano_mask));
        const F x_three = V::unpack(s.packed_cos_theta + t, V::expand_order(trig_mask));
        m += V::count(cardano_mask);
        t += V::count(trig_mask);
        const F x_one = V::sub(cube_root_sum, V::load(s.shift + i));
        F x = V::select(V::mask_of_bits(cardano_mask), x_one, x_three);
        x = V::select(V::eq(x, x), x, V::canonical_nans());
        if (__builtin_expect(i + lanes <= len, 1)) {
            V::store(out + i, x);
            non_finite_results = V::or_(non_finite_results, V::non_finite(x));
        } else {
            V::store_partial(out + i, len - i, x);
            non_finite_results =
                V::or_(non_finite_results, V::and_(V::live(len - i), V::non_finite(x)));
        }
    }
    return V::any(non_finite_results);
}

}  // namespace vector_tile

// A vector tile over the layer V: the three passes above, or the portable
// passes for a tile with a lane that is not tame (same bits either way).
// Its reduction asks for the next tile's inputs as it goes, so the tile
// loop's burst of prefetches is off, and gathers the coefficients' bounds
// for the overflow screen, so the tile loop's pass for them is skipped.
template <class V>
struct VectorSteps {
    static constexpr bool prefetch = false;
    static constexpr bool screens_overflow = true;
    static constexpr std::int32_t tile_size = vector_tile_size;
    using Scratch = VectorScratch<V>;

    // Solves a tile and says whether it needs resolve_overflowed: whether
    // any of its results is not finite or its coefficients do not rule out
    // an overflow (overflow_screen.h).
    TARVEX_VECTOR_TILE_FUNCTION static bool solve_tile(std::int32_t len, const float* a,
                                                       const float* b, const float* c,
                                                       const float* d, Scratch& s, float* out) {
        std::int32_t cardano_count = 0;
        std::int32_t trig_count = 0;
        bool overflow_possible = false;
        if (__builtin_expect(
                !vector_tile::reduce_and_pack<V>(len, a, b, c, d, out, s, cardano_count, trig_count,
                                                 overflow_possible),
                0)) {
            s.prepare_portable();
            bool non_finite = false;
            for (std::int32_t start = 0; start < len; start += tiles::tile_size)
                non_finite |= ScalarPacking::solve_tile(std::min(tiles::tile_size, len - start),
                                                        a + start, b + start, c + start, d + start,
                                                        s.portable, out + start);
            return non_finite || !overflow_impossible(coefficient_bounds(len, a, b, c, d));
        }
        vector_tile::evaluate<V>(cardano_count, trig_count, s);
        return vector_tile::unpack_and_choose<V>(len, s, out) || overflow_possible;
    }
};

}  // namespace tiles
}  // namespace tarvex
