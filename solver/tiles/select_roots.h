// Second pass over one tile: solve each monic derivative cubic and pick the
// minimum.
#pragma once

#include <cmath>
#include <cstdint>

#include "solver/kernels/acos.h"
#include "solver/kernels/cbrt.h"
#include "solver/kernels/common.h"
#include "solver/kernels/cos.h"
#include "solver/kernels/exact_division.h"
#include "solver/overflow_fallback.h"
#include "solver/tiles/reduce_cubics.h"
#include "solver/tiles/tile_scratch.h"

namespace tarvex {
namespace tiles {
namespace detail {

inline bool is_finite(float x) { return std::fabs(x) <= 3.40282347e+38f; }

// (upper, lower) become (max, min) unless lower > upper fails, which keeps
// ties and NaNs where they are, as a strict compare-and-exchange does.
inline void compare_exchange(float& upper, float& lower) {
    const bool exchange = lower > upper;
    const float new_upper = exchange ? lower : upper;
    const float new_lower = exchange ? upper : lower;
    upper = new_upper;
    lower = new_lower;
}

// Decides each quartic's branch and prepares the arguments of the
// transcendental functions. Vectorised.
inline void prepare_branches(std::int32_t len, const float* __restrict a, const float* __restrict b,
                             const float* __restrict c, const float* __restrict d,
                             TileScratch& __restrict s) {
    for (std::int32_t i = 0; i < len; ++i) {
        const float Q = s.q[i];
        const float R = s.r[i];
        const float discriminant = s.discriminant[i];
        // Frozen: see docs/compatibility.md (the three-root threshold).
        // Widened so that the threshold is the double 1e-05, not its float.
        const bool one_root = !(static_cast<double>(discriminant) <= 1e-05);
        const float neg_q_cubed = -((Q * Q) * Q);
        const float cos_theta = R / std::sqrt(neg_q_cubed);
        // The trigonometric form breaks down with finite B, Q and R at a
        // triple root, a double root at an inflection point or a small
        // positive discriminant; Cardano's formula takes over there.
        const bool all_finite = is_finite(a[i]) & is_finite(b[i]) & is_finite(c[i]) &
                                is_finite(d[i]) & is_finite(s.cubic_b[i]) & is_finite(Q) &
                                is_finite(R);
        const bool trigonometric_defined = (neg_q_cubed > 0.0f) & (std::fabs(cos_theta) <= 1.0f);
        const bool cardano = one_root | (all_finite & !trigonometric_defined);
        // Only the fallback quartics can hold a negative discriminant, and
        // they take the square root of max(it, 0).
        const float root_disc = std::sqrt((discriminant < 0.0f) ? 0.0f : discriminant);
        s.one_root[i] = cardano ? 1 : 0;
        s.cube_arg_plus[i] = R + root_disc;
        s.cube_arg_minus[i] = R - root_disc;
        s.cos_theta[i] = cos_theta;
    }
}

// Packs the arguments of each branch into dense runs. Scalar, but without
// branches: every quartic is written to both lists and counted in one.
inline void pack_branches(std::int32_t len, TileScratch& __restrict s, std::int32_t& cardano_count,
                          std::int32_t& trig_count) {
    std::int32_t m = 0;
    std::int32_t t = 0;
    for (std::int32_t i = 0; i < len; ++i) {
        const std::int32_t one = s.one_root[i];
        s.cardano_index[m] = i;
        s.packed_plus[m] = s.cube_arg_plus[i];
        s.packed_minus[m] = s.cube_arg_minus[i];
        s.trig_index[t] = i;
        s.packed_cos_theta[t] = s.cos_theta[i];
        m += one;
        t += 1 - one;
    }
    cardano_count = m;
    trig_count = t;
}

// Rounds a run's length up to whole vectors, padding it with an argument
// that takes every function down its ordinary path.
inline std::int32_t pad_run(std::int32_t count, float* __restrict first, float* __restrict second,
                            float harmless) {
    constexpr std::int32_t pad = TileScratch::run_padding;
    for (std::int32_t j = 0; j < pad; ++j) {
        first[count + j] = harmless;
        if (second != nullptr) second[count + j] = harmless;
    }
    return (count + pad - 1) / pad * pad;
}

// The transcendental functions on the packed runs. Vectorised.
inline void evaluate_branches(std::int32_t cardano_count, std::int32_t trig_count,
                              TileScratch& __restrict s) {
    cardano_count = pad_run(cardano_count, s.packed_plus, s.packed_minus, 1.0f);
    trig_count = pad_run(trig_count, s.packed_cos_theta, nullptr, 0.0f);
    for (std::int32_t j = 0; j < cardano_count; ++j)
        s.packed_plus[j] = kernels::cbrt(s.packed_plus[j]) + kernels::cbrt(s.packed_minus[j]);
    for (std::int32_t j = 0; j < trig_count; ++j) {
        const float theta = kernels::acos(s.packed_cos_theta[j]);
        // Frozen: see docs/compatibility.md (the angle constants).
        // The shifts are the decimal constants 6.2831854 and 12.5663708 held
        // in double, not 2π and 4π to full precision.
        const float w2 = static_cast<float>(static_cast<double>(theta) + 6.2831854);
        const float w3 = static_cast<float>(static_cast<double>(theta) + 12.5663708);
        s.packed_cos_theta[j] = kernels::cos(kernels::divide_exactly<3>(theta));
        s.packed_cos2[j] = kernels::cos(kernels::divide_exactly<3>(w2));
        s.packed_cos3[j] = kernels::cos(kernels::divide_exactly<3>(w3));
    }
}

// Puts the packed results back at their quartics. Elements of the other
// branch keep what an earlier tile left; the final select discards them.
inline void unpack_branches(std::int32_t cardano_count, std::int32_t trig_count,
                            TileScratch& __restrict s) {
    for (std::int32_t j = 0; j < cardano_count; ++j)
        s.cube_root_sum[s.cardano_index[j]] = s.packed_plus[j];
    for (std::int32_t j = 0; j < trig_count; ++j) {
        const std::int32_t i = s.trig_index[j];
        s.cos1[i] = s.packed_cos_theta[j];
        s.cos2[i] = s.packed_cos2[j];
        s.cos3[i] = s.packed_cos3[j];
    }
}

// The closing arithmetic of both branches for every quartic of the tile,
// and the select between them.
inline void choose_minima(std::int32_t len, const float* __restrict a, const float* __restrict b,
                          const float* __restrict c, const float* __restrict d,
                          const TileScratch& __restrict s, float* __restrict out) {
    for (std::int32_t i = 0; i < len; ++i) {
        const float Q = s.q[i];
        const float k = kernels::divide_exactly<3>(s.cubic_b[i]);
        const float x_one = s.cube_root_sum[i] - k;

        const float half_scale = std::sqrt(-Q);
        const float root_scale = half_scale + half_scale;
        float root1 = root_scale * s.cos1[i] - k;
        float root2 = s.cos2[i] * root_scale - k;
        float root3 = s.cos3[i] * root_scale - k;
        compare_exchange(root1, root2);
        compare_exchange(root2, root3);
        compare_exchange(root1, root2);
        // Frozen: see docs/compatibility.md (the choice of the outer root).
        // V = f(h) − f(l) at the outer roots; the constant term cancels.
        const float h = root1;
        const float l = root3;
        const float h2 = h * h, h3 = h2 * h, h4 = h3 * h;
        const float l2 = l * l, l3 = l2 * l, l4 = l3 * l;
        const float t4 = (h4 - l4) * a[i];
        const float t3 = (h3 - l3) * b[i];
        const float t2 = (h2 - l2) * c[i];
        const float t1 = (h - l) * d[i];
        const float v = ((t4 + t3) + t2) + t1;
        // Equal values choose the larger root; a NaN V chooses the smaller.
        const float x_three = (v <= 0.0f) ? h : l;

        const float x = s.one_root[i] ? x_one : x_three;
        out[i] = (x != x) ? kernels::detail::canonical_nan() : x;
    }
}

}  // namespace detail

// The steps that run on every instruction set: the passes as written above,
// vectorised by the compiler, and the packing one quartic at a time.
struct ScalarPacking {
    static constexpr bool prefetch = true;
    // Solves a tile and says whether any of its results is not finite.
    static bool solve_tile(std::int32_t len, const float* a, const float* b, const float* c,
                           const float* d, TileScratch& s, float* out);
    static void pack(std::int32_t len, TileScratch& s, std::int32_t& cardano_count,
                     std::int32_t& trig_count) {
        detail::pack_branches(len, s, cardano_count, trig_count);
    }
    static void unpack(std::int32_t, std::int32_t cardano_count, std::int32_t trig_count,
                       TileScratch& s) {
        detail::unpack_branches(cardano_count, trig_count, s);
    }
};

// The same operations on each kept value as the reference pass, so the
// results agree bit for bit; they are only arranged differently. A vector
// lane cannot take a branch of its own, so both branches' closing arithmetic
// runs for every quartic and a select keeps the one its branch asks for;
// the costly functions run only for the quartics that need them. A NaN
// result is written as the one canonical quiet NaN: the payload of an
// arithmetic NaN depends on operand order, which scalar and vector code may
// commute differently.
template <class Packing>
inline void select_roots(std::int32_t len, const float* __restrict a, const float* __restrict b,
                         const float* __restrict c, const float* __restrict d,
                         TileScratch& __restrict s, float* __restrict out) {
    using namespace detail;
    prepare_branches(len, a, b, c, d, s);
    std::int32_t cardano_count = 0;
    std::int32_t trig_count = 0;
    Packing::pack(len, s, cardano_count, trig_count);
    evaluate_branches(cardano_count, trig_count, s);
    Packing::unpack(len, cardano_count, trig_count, s);

    detail::choose_minima(len, a, b, c, d, s, out);
}

inline bool ScalarPacking::solve_tile(std::int32_t len, const float* a, const float* b,
                                      const float* c, const float* d, TileScratch& s, float* out) {
    reduce_cubics(len, a, b, c, d, s);
    select_roots<ScalarPacking>(len, a, b, c, d, s, out);
    return any_non_finite(len, out);
}

}  // namespace tiles
}  // namespace tarvex
