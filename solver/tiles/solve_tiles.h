// One thread's share of the batch, worked through tile by tile.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "solver/overflow_fallback.h"
#include "solver/overflow_screen.h"
#include "solver/tiles/reduce_cubics.h"
#include "solver/tiles/select_roots.h"
#include "solver/tiles/tile_scratch.h"

namespace tarvex {
namespace tiles {

// Asks for a coming tile's inputs and output while this one is computed. A
// tile's stretch of each array is only sixteen cache lines, and the hardware
// prefetcher, which stops at page boundaries, falls behind on five such
// streams; without this a thread spends as long waiting for its inputs as on
// the reduction itself. The burst of eighty requests is more than the core
// keeps in flight, so they are issued a few tiles ahead (four measured best,
// one tile ahead hid only half the wait) for the stragglers to arrive too.
// A variant that asks for its inputs itself, spread over its own passes,
// does without (its `prefetch` is false).
constexpr std::int32_t prefetch_tiles_ahead = 4;

inline void prefetch_tile(std::int64_t next, std::int64_t end, const float* a, const float* b,
                          const float* c, const float* d, float* out) {
    constexpr std::int32_t floats_per_line = 16;
    const std::int64_t stop = std::min<std::int64_t>(next + tile_size, end);
    for (std::int64_t i = next; i < stop; i += floats_per_line) {
        __builtin_prefetch(a + i, 0, 3);
        __builtin_prefetch(b + i, 0, 3);
        __builtin_prefetch(c + i, 0, 3);
        __builtin_prefetch(d + i, 0, 3);
        __builtin_prefetch(out + i, 1, 3);
    }
}

// A variant's tile length and scratch: the portable ones, unless the
// variant names its own (Scratch and tile_size).
template <class Packing, class = void>
struct TileOf {
    using Scratch = TileScratch;
    static constexpr std::int32_t size = tile_size;
};
template <class Packing>
struct TileOf<Packing, std::void_t<typename Packing::Scratch>> {
    using Scratch = typename Packing::Scratch;
    static constexpr std::int32_t size = Packing::tile_size;
};

// Whether a variant's solve_tile also screens its tile for overflow (its
// `screens_overflow`): then its answer alone says whether the tile needs
// resolve_overflowed, and the tile loop does not gather the coefficient
// bounds itself.
template <class Packing, class = void>
struct ScreensOverflow : std::false_type {};
template <class Packing>
struct ScreensOverflow<Packing, std::void_t<decltype(Packing::screens_overflow)>>
    : std::bool_constant<Packing::screens_overflow> {};

// The scratch lives on the thread's stack: under thirty kilobytes for the
// portable tile, about eighty for the AVX2 one, whatever n is, and
// nothing allocated while the team runs.
template <class Packing>
inline void solve_tiles(std::int32_t begin, std::int32_t end, const float* a, const float* b,
                        const float* c, const float* d, float* out) {
    constexpr std::int32_t size = TileOf<Packing>::size;
    typename TileOf<Packing>::Scratch scratch;
    scratch.clear_unpacked_results(end - begin);
    // 64-bit, so that stepping past the last tile of a batch near 2³¹ cannot overflow.
    for (std::int64_t start = begin; start < end; start += size) {
        const auto len = static_cast<std::int32_t>(std::min<std::int64_t>(size, end - start));
        if (Packing::prefetch)
            prefetch_tile(start + prefetch_tiles_ahead * tile_size, end, a, b, c, d, out);
        // A tile whose results are all finite and whose coefficients keep
        // every value of the solve finite, nearly every one, is done. A
        // finite result alone does not say so: an overflow on the way can
        // still end in a finite, wrong position.
        const bool non_finite_result = Packing::solve_tile(len, a + start, b + start, c + start,
                                                           d + start, scratch, out + start);
        const bool resolve =
            ScreensOverflow<Packing>::value
                ? non_finite_result
                : non_finite_result || !overflow_impossible(coefficient_bounds(
                                           len, a + start, b + start, c + start, d + start));
        if (resolve)
            resolve_overflowed(len, a + start, b + start, c + start, d + start, out + start);
    }
}

}  // namespace tiles
}  // namespace tarvex
