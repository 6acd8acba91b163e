// Per-thread scratch of the fast solver: one tile's worth of each quantity
// that the root selection reads back from the reduction.
#pragma once

#include <cstdint>

namespace tarvex {

// Quartics per tile. The four arrays below plus the tile's stretch of the
// four inputs and the output stay in the first-level cache, so the second
// pass reads what the first wrote without going to memory.
constexpr std::int32_t tile_size = 512;

struct alignas(64) TileScratch {
    float cubic_b[tile_size];       // x² coefficient of the monic derivative
    float q[tile_size];             // Q, quantised to five decimals
    float r[tile_size];             // R, quantised to five decimals
    float discriminant[tile_size];  // R² + Q³
};

}  // namespace tarvex
