// Branch packing with the AVX-512 compress and expand instructions.
#pragma once

#if !defined(__x86_64__)
#error "the compress and expand packing exists on x86-64 only"
#endif

#include <immintrin.h>

#include <cstdint>

#include "solver/tiles/tile_scratch.h"

namespace tarvex {
namespace tiles {

// The lane masks of the AVX-512 branch packing: a compress squeezes one
// vector's lanes of a branch into a dense run, and an expand puts the run's
// results back into the lanes they came from (see avx512_tiles.h). Only the
// order of values moves, so the results are those of the scalar packing.
//
// Usable only where the CPU has AVX-512 (x86-64-v4); the caller is built for
// that target, so these inline into it.
struct CompressPacking {
    static constexpr std::int32_t lanes = 16;

    __attribute__((target("arch=x86-64-v4"))) static __mmask16 live_lanes(std::int32_t len,
                                                                          std::int32_t i) {
        const std::int32_t left = len - i;
        return left >= lanes ? static_cast<__mmask16>(0xffff)
                             : static_cast<__mmask16>((1u << left) - 1u);
    }

    __attribute__((target("arch=x86-64-v4"))) static __mmask16 cardano_lanes(const TileScratch& s,
                                                                             std::int32_t i,
                                                                             __mmask16 live) {
        const __m512i flags = _mm512_maskz_load_epi32(live, s.one_root + i);
        return _mm512_mask_test_epi32_mask(live, flags, flags);
    }
};

}  // namespace tiles
}  // namespace tarvex
