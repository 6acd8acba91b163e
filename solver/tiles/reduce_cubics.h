// First pass over one tile: the monic derivative cubic of each quartic and
// the quantities of its closed-form solution.
#pragma once

#include <cstdint>

#include "solver/kernels/exact_division.h"
#include "solver/kernels/round_half_away.h"
#include "solver/tiles/tile_scratch.h"

namespace tarvex {
namespace tiles {

// The same operations, in the same order and precision, as the reference
// reduction; only the values that the second pass reads are kept, and only
// for the tile. Written without branches so that the loop vectorises. Half
// of the divisions by constants go around the divider, half through it:
// the three divisions by a keep the divider busy for about as long as the
// rest of the loop keeps the other pipes, and this split, measured on the
// SSE2, AVX2 and AVX-512 builds alike, is the one where neither side waits
// much for the other. Either way each quotient is the correctly rounded one.
inline void reduce_cubics(std::int32_t len, const float* __restrict a, const float* __restrict b,
                          const float* __restrict c, const float* __restrict d,
                          TileScratch& __restrict s) {
    for (std::int32_t i = 0; i < len; ++i) {
        const float B = (b[i] / a[i]) * 0.75f;
        const float C = (c[i] / a[i]) * 0.5f;
        const float D = (d[i] / a[i]) * 0.25f;
        const float q = kernels::divide_exactly<3>(C) - kernels::divide_exactly<9>(B * B);
        const float p = (C * B) / 6.0f - ((B * B) * B) / 27.0f;
        const float r = static_cast<float>(static_cast<double>(p) - static_cast<double>(D) * 0.5);
        // Frozen: see docs/compatibility.md (Q and R to five decimal places).
        const float q5 = kernels::round_half_away(100000.0f * q) / 100000.0f;
        const float r5 = kernels::divide_exactly<100000>(kernels::round_half_away(100000.0f * r));
        const float q_cubed = (q5 * q5) * q5;
        const float r_squared = r5 * r5;
        s.cubic_b[i] = B;
        s.q[i] = q5;
        s.r[i] = r5;
        s.discriminant[i] = r_squared + q_cubed;
    }
}

}  // namespace tiles
}  // namespace tarvex
