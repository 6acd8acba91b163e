// One thread's share of the batch, worked through tile by tile.
#pragma once

#include <algorithm>
#include <cstdint>

#include "solver/tiles/reduce_cubics.h"
#include "solver/tiles/select_roots.h"
#include "solver/tiles/tile_scratch.h"

namespace tarvex {

// The scratch lives on the thread's stack: some twenty kilobytes, whatever n
// is, and nothing allocated while the team runs.
template <class Packing>
inline void solve_tiles(std::int32_t begin, std::int32_t end, const float* a, const float* b,
                        const float* c, const float* d, float* out) {
    TileScratch scratch;
    scratch.clear_unpacked_results();
    // 64-bit, so that stepping past the last tile of a batch near 2³¹ cannot overflow.
    for (std::int64_t start = begin; start < end; start += tile_size) {
        const auto len = static_cast<std::int32_t>(std::min<std::int64_t>(tile_size, end - start));
        reduce_cubics(len, a + start, b + start, c + start, d + start, scratch);
        select_roots<Packing>(len, a + start, b + start, c + start, d + start, scratch, out + start);
    }
}

}  // namespace tarvex
