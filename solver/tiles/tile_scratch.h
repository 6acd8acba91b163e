// Per-thread scratch of the fast solver: one tile's worth of each quantity
// that the root selection reads back from the reduction, and of its own
// intermediate values.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tarvex {
namespace tiles {

// Quartics per tile. Every array below, together with the tile's stretch of
// the four inputs and the output, stays in the first-level cache, so each
// step reads what the one before wrote without going to memory.
constexpr std::int32_t tile_size = 256;

struct alignas(64) TileScratch {
    // Written by the reduction, one element per quartic of the tile.
    float cubic_b[tile_size];       // x² coefficient of the monic derivative
    float q[tile_size];             // Q, quantised to five decimals
    float r[tile_size];             // R, quantised to five decimals
    float discriminant[tile_size];  // R² + Q³
    float shift[tile_size];         // B / 3 (AVX-512 only, in place of cubic_b)

    // The root selection's per-quartic values.
    std::int32_t one_root[tile_size];  // 1 where Cardano's formula gives the result
    float cube_arg_plus[tile_size];    // R + √discriminant
    float cube_arg_minus[tile_size];   // R − √discriminant
    float cos_theta[tile_size];        // R / √(−Q³)
    float cube_root_sum[tile_size];    // cbrt(R + √disc) + cbrt(R − √disc)
    float cos1[tile_size];             // cos(θ / 3)
    float cos2[tile_size];             // cos((θ + 6.2831854) / 3)
    float cos3[tile_size];             // cos((θ + 12.5663708) / 3)

    // The same, packed: the quartics of each branch, in tile order, so that
    // the transcendental functions run only where their result is used.
    // Each run is padded with harmless arguments to a whole number of the
    // widest vectors, so that its loop never falls into a scalar remainder.
    static constexpr std::int32_t run_padding = 16;
    std::int32_t cardano_index[tile_size];
    float packed_plus[tile_size + run_padding];  // in: R + √disc; out: the sum of the cube roots
    float packed_minus[tile_size + run_padding];
    std::int32_t trig_index[tile_size];
    float packed_cos_theta[tile_size + run_padding];  // in: R / √(−Q³); out: cos(θ / 3)
    float packed_cos2[tile_size + run_padding];
    float packed_cos3[tile_size + run_padding];
    // The AVX-512 tiles also pack what the cosine R / √(−Q³) and the closing
    // arithmetic of the trigonometric branch read, so that these run on
    // that branch's quartics alone (packed_cos_theta holds R until the
    // division, and the branch's result at the end).
    float packed_neg_q_cubed[tile_size + run_padding];  // −Q³
    float packed_shift[tile_size + run_padding];        // B / 3
    float packed_q[tile_size + run_padding];
    float packed_a[tile_size + run_padding];
    float packed_b[tile_size + run_padding];
    float packed_c[tile_size + run_padding];
    float packed_d[tile_size + run_padding];

    // The unpacked results are read for every quartic of a tile but written
    // only for those of their branch; the rest keep an earlier tile's values,
    // which a select discards. Their first `count` elements (no tile of the
    // range is longer) are zeroed once, so that none is ever read
    // uninitialised; a one-quartic call then clears a few bytes, not four
    // kilobytes. The other arrays are always written before being read.
    void clear_unpacked_results(std::int32_t count) {
        const std::int32_t n = std::min(count, tile_size);
        std::fill(cube_root_sum, cube_root_sum + n, 0.0f);
        std::fill(cos1, cos1 + n, 0.0f);
        std::fill(cos2, cos2 + n, 0.0f);
        std::fill(cos3, cos3 + n, 0.0f);
    }
};

}  // namespace tiles
}  // namespace tarvex
