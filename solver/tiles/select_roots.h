// Second pass over one tile: solve each monic derivative cubic and pick the
// minimum.
#pragma once

#include <cmath>
#include <cstdint>

#include "solver/kernels/acos.h"
#include "solver/kernels/cbrt.h"
#include "solver/kernels/common.h"
#include "solver/kernels/cos.h"
#include "solver/tiles/exact_division.h"
#include "solver/tiles/tile_scratch.h"

namespace tarvex {
namespace tile_detail {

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

}  // namespace tile_detail

// Every quartic goes through both the one-root (Cardano) and the three-root
// (trigonometric) arithmetic, and a select keeps the one its branch asks for;
// a vector lane cannot take a branch of its own. Each kept value comes from
// exactly the operations of the reference pass, so the results agree bit for
// bit. Lanes that will be discarded get harmless arguments, and a NaN result
// is written as the one canonical quiet NaN: the payload of an arithmetic
// NaN depends on operand order, which scalar and vector code may commute.
inline void select_roots(std::int32_t len, const float* __restrict a, const float* __restrict b,
                         const float* __restrict c, const float* __restrict d,
                         const TileScratch& __restrict s, float* __restrict out) {
    using tile_detail::compare_exchange;
    using tile_detail::is_finite;
    for (std::int32_t i = 0; i < len; ++i) {
        const float B = s.cubic_b[i];
        const float Q = s.q[i];
        const float R = s.r[i];
        const float discriminant = s.discriminant[i];

        // Widened so that the threshold is the double 1e-05, not its float.
        const bool one_root = !(static_cast<double>(discriminant) <= 1e-05);
        const float neg_q_cubed = -((Q * Q) * Q);
        const float cos_theta = R / std::sqrt(neg_q_cubed);
        // The trigonometric form breaks down with finite B, Q and R at a
        // triple root, a double root at an inflection point or a small
        // positive discriminant; Cardano's formula takes over there.
        const bool all_finite = is_finite(a[i]) & is_finite(b[i]) & is_finite(c[i]) &
                                is_finite(d[i]) & is_finite(B) & is_finite(Q) & is_finite(R);
        const bool trigonometric_defined =
            (neg_q_cubed > 0.0f) & (std::fabs(cos_theta) <= 1.0f);
        const bool cardano = one_root | (all_finite & !trigonometric_defined);
        const float k = divide_exactly<3>(B);

        // One real root. Only the fallback lanes can hold a negative
        // discriminant, and they take the square root of max(it, 0).
        const float cardano_discriminant = (discriminant < 0.0f) ? 0.0f : discriminant;
        const float root_disc = std::sqrt(cardano_discriminant);
        const float x_one = (kernels::cbrt(R + root_disc) + kernels::cbrt(R - root_disc)) - k;

        // Three real roots.
        const float theta = kernels::acos(cardano ? 0.0f : cos_theta);
        const float half_scale = std::sqrt(-Q);
        const float root_scale = half_scale + half_scale;
        float root1 = root_scale * kernels::cos(divide_exactly<3>(theta)) - k;
        const float w2 = static_cast<float>(static_cast<double>(theta) + 6.2831854);
        float root2 = kernels::cos(divide_exactly<3>(w2)) * root_scale - k;
        const float w3 = static_cast<float>(static_cast<double>(theta) + 12.5663708);
        float root3 = kernels::cos(divide_exactly<3>(w3)) * root_scale - k;
        compare_exchange(root1, root2);
        compare_exchange(root2, root3);
        compare_exchange(root1, root2);
        const float h = root1;
        const float l = root3;
        const float h2 = h * h, h3 = h2 * h, h4 = h3 * h;
        const float l2 = l * l, l3 = l2 * l, l4 = l3 * l;
        const float t4 = (h4 - l4) * a[i];
        const float t3 = (h3 - l3) * b[i];
        const float t2 = (h2 - l2) * c[i];
        const float t1 = (h - l) * d[i];
        const float v = ((t4 + t3) + t2) + t1;
        const float x_three = (v <= 0.0f) ? h : l;

        const float x = cardano ? x_one : x_three;
        out[i] = (x != x) ? kernels::detail::canonical_nan() : x;
    }
}

}  // namespace tarvex
