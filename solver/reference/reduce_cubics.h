// Reference first pass: the monic derivative cubic of each quartic and the
// quantities of its closed-form solution, kept in full-length arrays.
#pragma once

#include <cstdint>

#include "solver/partition.h"
#include "solver/reference/scratch_set.h"

namespace tarvex {
namespace reference {

// Runs on every thread of a region over the thread's static share; called
// outside a region, the caller is a team of one and does the whole range.
template <class Math>
void reduce_cubics(std::int32_t n, const float* a, const float* b, const float* c, const float* d,
                   ScratchSet& s) {
    // Frozen: see docs/compatibility.md.
    // Q and R are kept to five decimals; halfway cases go away from zero,
    // which rounding half to even would not.
    const auto quantise = [](float value) { return Math::round(100000.0f * value) / 100000.0f; };
    const IndexRange share = own_share(n);
    for (std::int32_t i = share.begin; i < share.end; ++i) {
        // f'(x) / 4a = x³ + B·x² + C·x + D
        s.cubic_b[i] = (b[i] / a[i]) * 0.75f;
        s.cubic_c[i] = (c[i] / a[i]) * 0.5f;
        s.cubic_d[i] = (d[i] / a[i]) * 0.25f;
        const float B = s.cubic_b[i];
        const float C = s.cubic_c[i];

        s.q[i] = C / 3.0f - (B * B) / 9.0f;
        // The last subtraction runs in double precision and is rounded once.
        const float p = (C * B) / 6.0f - ((B * B) * B) / 27.0f;
        s.r[i] =
            static_cast<float>(static_cast<double>(p) - static_cast<double>(s.cubic_d[i]) * 0.5);

        s.q[i] = quantise(s.q[i]);
        s.r[i] = quantise(s.r[i]);

        s.q_cubed[i] = (s.q[i] * s.q[i]) * s.q[i];
        const float r_squared = s.r[i] * s.r[i];
        s.discriminant[i] = r_squared + s.q_cubed[i];
    }
}

}  // namespace reference
}  // namespace tarvex
