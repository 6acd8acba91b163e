// Per-thread scratch of the AVX2 tile (avx2_tiles.h): the packed runs of
// each branch over a tile four portable tiles long, and the portable
// passes' own scratch for the tiles that go to them.
#pragma once

#include <cstdint>

#include "solver/tiles/tile_scratch.h"

namespace tarvex {
namespace tiles {

// The AVX2 tile is longer than the portable one: each of its passes pays a
// fixed cost per tile (the runs' padding to whole pairs of vectors, a pass
// that starts before the last one's results are written), which four times
// as many quartics share (measured on the 2-core EPYC, in cache: 6.4 -> 6.0
// ns per quartic). The runs then outgrow the first-level cache, but each
// pass reads them in order and the prefetchers keep up.
constexpr std::int32_t avx2_tile_size = 4 * tile_size;

struct alignas(64) Avx2Scratch {
    static constexpr std::int32_t lanes = 8;
    // Each run holds a pair of vectors past the tile's quartics: evaluate
    // reads whole pairs, and the packing's eight-float stores overshoot.
    static constexpr std::int32_t run_padding = 2 * lanes;
    static constexpr std::int32_t run_size = avx2_tile_size + run_padding;

    float shift[avx2_tile_size];  // B / 3, one per quartic
    // Q and R rounded to five decimals, one per quartic, from the
    // reduction to the packing.
    float q[avx2_tile_size];
    float r[avx2_tile_size];
    // Each vector's lanes that take Cardano's formula, as a bit mask.
    std::int32_t cardano_lanes[avx2_tile_size / lanes];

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

    // For a tile with a lane the AVX2 passes do not take (see TameBounds),
    // solved by the portable passes a portable tile at a time.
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

}  // namespace tiles
}  // namespace tarvex
