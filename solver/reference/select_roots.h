// Reference second pass: solve each monic derivative cubic and pick the
// minimum, one quartic at a time, through the full-length scratch arrays.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "solver/partition.h"
#include "solver/reference/scratch_set.h"

namespace tarvex {
namespace reference {

namespace detail {

// Cardano's formula for the one real root; the square root is taken of a
// discriminant the caller has made non-negative or of the stored one.
template <class Math>
float cardano_root(float discriminant, float B, float R) {
    const float s = std::sqrt(discriminant);
    return (Math::cbrt(R + s) + Math::cbrt(R - s)) - B / 3.0f;
}

// The trigonometric form needs −Q³ > 0 and |R / √(−Q³)| ≤ 1. A discriminant
// at or below the three-root threshold can still break either condition with
// finite B, Q and R: a triple root (Q = R = 0), a double root at an
// inflection point, or a small positive discriminant. The derivative then
// has a single real root (or a triple one), which Cardano's formula finds.
// Quartics with a non-finite coefficient keep their NaN.
inline bool trigonometric_form_undefined(const float (&coefficients)[4], float B, float Q, float R,
                                         float neg_q_cubed) {
    for (const float value : coefficients)
        if (!std::isfinite(value)) return false;
    if (!(std::isfinite(B) && std::isfinite(Q) && std::isfinite(R))) return false;
    return !(neg_q_cubed > 0.0f && std::fabs(R / std::sqrt(neg_q_cubed)) <= 1.0f);
}

inline void compare_exchange(float& upper, float& lower, float& swap) {
    if (lower > upper) {
        swap = upper;
        upper = lower;
        lower = swap;
    }
}

}  // namespace detail

template <class Math>
void select_roots(std::int32_t n, const float* a, const float* b, const float* c, const float* d,
                  ScratchSet& s, float* out) {
    const IndexRange share = own_share(n);
    for (std::int32_t i = share.begin; i < share.end; ++i) {
        const float B = s.cubic_b[i];
        const float Q = s.q[i];
        const float R = s.r[i];

        // Frozen: see docs/compatibility.md (the three-root threshold).
        // Widened so that the threshold is the double 1e-05, not its float.
        if (!(static_cast<double>(s.discriminant[i]) <= 1e-05)) {
            const float x = detail::cardano_root<Math>(s.discriminant[i], B, R);
            s.root1[i] = x;
            s.root2[i] = 0.0f;
            s.root3[i] = 0.0f;
            out[i] = x;
            continue;
        }

        const float q_cubed = (Q * Q) * Q;
        const float neg_q_cubed = -q_cubed;
        if (detail::trigonometric_form_undefined({a[i], b[i], c[i], d[i]}, B, Q, R, neg_q_cubed)) {
            const float x = detail::cardano_root<Math>(std::max(s.discriminant[i], 0.0f), B, R);
            s.root1[i] = x;
            s.root2[i] = 0.0f;
            s.root3[i] = 0.0f;
            out[i] = x;
            continue;
        }

        s.theta[i] = Math::acos(R / std::sqrt(neg_q_cubed));
        const float half_scale = std::sqrt(-Q);
        s.root_scale[i] = half_scale + half_scale;
        const float k = B / 3.0f;
        s.root1[i] = s.root_scale[i] * Math::cos(s.theta[i] / 3.0f) - k;
        // Frozen: see docs/compatibility.md (the angle constants).
        // The shifts are the decimal constants 6.2831854 and 12.5663708 held
        // in double, not 2π and 4π to full precision.
        const float w2 = static_cast<float>(static_cast<double>(s.theta[i]) + 6.2831854);
        s.root2[i] = Math::cos(w2 / 3.0f) * s.root_scale[i] - k;
        const float w3 = static_cast<float>(static_cast<double>(s.theta[i]) + 12.5663708);
        s.root3[i] = Math::cos(w3 / 3.0f) * s.root_scale[i] - k;

        // Descending order by three strict compare-exchanges: ties and NaNs
        // leave a pair as it is.
        detail::compare_exchange(s.root1[i], s.root2[i], s.swap[i]);
        detail::compare_exchange(s.root2[i], s.root3[i], s.swap[i]);
        detail::compare_exchange(s.root1[i], s.root2[i], s.swap[i]);

        // Frozen: see docs/compatibility.md (the choice of the outer root).
        // V = f(h) − f(l) at the outer roots; the constant term cancels.
        const float h = s.root1[i];
        const float l = s.root3[i];
        const float h2 = h * h, h3 = h2 * h, h4 = h3 * h;
        const float l2 = l * l, l3 = l2 * l, l4 = l3 * l;
        const float t4 = (h4 - l4) * a[i];
        const float t3 = (h3 - l3) * b[i];
        const float t2 = (h2 - l2) * c[i];
        const float t1 = (h - l) * d[i];
        const float v = ((t4 + t3) + t2) + t1;
        // Equal values choose the larger root; a NaN V chooses the smaller.
        out[i] = (v <= 0.0f) ? h : l;
    }
}

}  // namespace reference
}  // namespace tarvex
