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

// Moves the same values to the same places as the scalar packing, sixteen
// quartics at a time: a compress squeezes one vector's lanes of a branch
// into a dense run, and an expand puts the run's results back into the lanes
// they came from. Only the order of values moves, so the results do not
// depend on which packing runs. The unpacked results of the other branch's
// lanes come out as zeros, which the final select discards.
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

    // Register compress plus a full store: the memory form of compress is
    // microcoded on several cores. Each store writes sixteen floats from the
    // run's end; the run arrays carry a vector of padding for the excess.
    __attribute__((target("arch=x86-64-v4"))) static void pack(std::int32_t len, TileScratch& s,
                                                               std::int32_t& cardano_count,
                                                               std::int32_t& trig_count) {
        std::int32_t m = 0;
        std::int32_t t = 0;
        for (std::int32_t i = 0; i < len; i += lanes) {
            const __mmask16 live = live_lanes(len, i);
            const __mmask16 cardano = cardano_lanes(s, i, live);
            const __mmask16 trig = static_cast<__mmask16>(live & ~cardano);
            _mm512_storeu_ps(s.packed_plus + m, _mm512_maskz_compress_ps(
                                                    cardano, _mm512_load_ps(s.cube_arg_plus + i)));
            _mm512_storeu_ps(
                s.packed_minus + m,
                _mm512_maskz_compress_ps(cardano, _mm512_load_ps(s.cube_arg_minus + i)));
            _mm512_storeu_ps(s.packed_cos_theta + t,
                             _mm512_maskz_compress_ps(trig, _mm512_load_ps(s.cos_theta + i)));
            m += __builtin_popcount(cardano);
            t += __builtin_popcount(trig);
        }
        cardano_count = m;
        trig_count = t;
    }

    // The expand reads only as many packed values as the mask has lanes set,
    // so nothing past a run's padding is touched.
    __attribute__((target("arch=x86-64-v4"))) static void unpack(std::int32_t len, std::int32_t,
                                                                 std::int32_t, TileScratch& s) {
        std::int32_t m = 0;
        std::int32_t t = 0;
        for (std::int32_t i = 0; i < len; i += lanes) {
            const __mmask16 live = live_lanes(len, i);
            const __mmask16 cardano = cardano_lanes(s, i, live);
            const __mmask16 trig = static_cast<__mmask16>(live & ~cardano);
            _mm512_store_ps(s.cube_root_sum + i,
                            _mm512_maskz_expandloadu_ps(cardano, s.packed_plus + m));
            _mm512_store_ps(s.cos1 + i, _mm512_maskz_expandloadu_ps(trig, s.packed_cos_theta + t));
            _mm512_store_ps(s.cos2 + i, _mm512_maskz_expandloadu_ps(trig, s.packed_cos2 + t));
            _mm512_store_ps(s.cos3 + i, _mm512_maskz_expandloadu_ps(trig, s.packed_cos3 + t));
            m += __builtin_popcount(cardano);
            t += __builtin_popcount(trig);
        }
    }
};

}  // namespace tiles
}  // namespace tarvex
