// The tile passes written out in AVX-512 with fused multiply-adds: the
// reduction and the transcendental functions, the two places where the
// portable tile loop spends most of its time. Same operations on the same
// values as the portable passes, so the same bits.
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

#include "solver/kernels/x86/avx512_arithmetic.h"
#include "solver/kernels/x86/avx512_math.h"
#include "solver/tiles/compress_packing.h"
#include "solver/tiles/select_roots.h"
#include "solver/tiles/tile_scratch.h"

namespace tarvex {
namespace avx512_tiles {

namespace v = kernels::avx512;

// The monic derivative cubic and Q, R and the discriminant, as
// reduce_cubics computes them. The divisions by constants go around the
// divider, which then has only the three divisions by a. The subtraction
// that the portable pass carries out in double is one fused multiply-add
// here: p − D/2 rounded once to float equals it rounded to double and then
// to float, since double has more than 2·24 + 2 bits.
TARVEX_AVX512_FUNCTION void reduce(std::int32_t len, const float* __restrict a, const float* __restrict b,
                                   const float* __restrict c, const float* __restrict d,
                                   TileScratch& __restrict s) {
    const __m512 five_places = _mm512_set1_ps(100000.0f);
    for (std::int32_t i = 0; i < len; i += 16) {
        const __mmask16 live = CompressPacking::live_lanes(len, i);
        const __m512 av = _mm512_maskz_loadu_ps(live, a + i);
        const __m512 B = _mm512_mul_ps(_mm512_div_ps(_mm512_maskz_loadu_ps(live, b + i), av), _mm512_set1_ps(0.75f));
        const __m512 C = _mm512_mul_ps(_mm512_div_ps(_mm512_maskz_loadu_ps(live, c + i), av), _mm512_set1_ps(0.5f));
        const __m512 D = _mm512_mul_ps(_mm512_div_ps(_mm512_maskz_loadu_ps(live, d + i), av), _mm512_set1_ps(0.25f));
        const __m512 BB = _mm512_mul_ps(B, B);
        const __m512 q = _mm512_sub_ps(v::divide_exactly<3>(C), v::divide_exactly<9>(BB));
        const __m512 p = _mm512_sub_ps(v::divide_exactly<6>(_mm512_mul_ps(C, B)),
                                       v::divide_exactly<27>(_mm512_mul_ps(BB, B)));
        const __m512 r = _mm512_fmadd_ps(D, _mm512_set1_ps(-0.5f), p);
        const __m512 q5 = v::divide_exactly<100000>(v::round_half_away(_mm512_mul_ps(five_places, q)));
        const __m512 r5 = v::divide_exactly<100000>(v::round_half_away(_mm512_mul_ps(five_places, r)));
        const __m512 disc = _mm512_add_ps(_mm512_mul_ps(r5, r5), _mm512_mul_ps(_mm512_mul_ps(q5, q5), q5));
        _mm512_store_ps(s.cubic_b + i, B);
        _mm512_store_ps(s.q + i, q5);
        _mm512_store_ps(s.r + i, r5);
        _mm512_store_ps(s.discriminant + i, disc);
    }
}

// Fills a run from `count` up to a whole number of `multiple` quartics with
// an argument that takes every function down its ordinary path. No run is
// longer than a tile, and a tile is a whole number of these multiples.
inline std::int32_t pad_to(std::int32_t count, std::int32_t multiple, float* __restrict first,
                           float* __restrict second, float harmless) {
    const std::int32_t padded = (count + multiple - 1) / multiple * multiple;
    for (std::int32_t j = count; j < padded; ++j) {
        first[j] = harmless;
        if (second != nullptr) second[j] = harmless;
    }
    return padded;
}

// The cube roots and cosines of evaluate_branches. Each step hands the
// kernels several independent vectors: the two cube roots of a quartic, two
// vectors of arc cosines, the three cosines of a quartic.
TARVEX_AVX512_FUNCTION void evaluate(std::int32_t cardano_count, std::int32_t trig_count,
                                     TileScratch& __restrict s) {
    cardano_count = pad_to(cardano_count, 16, s.packed_plus, s.packed_minus, 1.0f);
    for (std::int32_t j = 0; j < cardano_count; j += 16) {
        const __m512 args[2] = {_mm512_load_ps(s.packed_plus + j), _mm512_load_ps(s.packed_minus + j)};
        __m512 roots[2];
        v::cbrt<2>(args, roots);
        _mm512_store_ps(s.packed_plus + j, _mm512_add_ps(roots[0], roots[1]));
    }
    const std::int32_t trig_pairs = pad_to(trig_count, 32, s.packed_cos_theta, nullptr, 0.0f);
    for (std::int32_t j = 0; j < trig_pairs; j += 32) {
        const __m512 args[2] = {_mm512_load_ps(s.packed_cos_theta + j), _mm512_load_ps(s.packed_cos_theta + j + 16)};
        __m512 theta[2];
        v::acos<2>(args, theta);
        _mm512_store_ps(s.packed_cos_theta + j, theta[0]);
        _mm512_store_ps(s.packed_cos_theta + j + 16, theta[1]);
    }
    for (std::int32_t j = 0; j < trig_pairs; j += 16) {
        const __m512 theta = _mm512_load_ps(s.packed_cos_theta + j);
        // The shifts are the decimal constants of evaluate_branches, added
        // in double and rounded to float.
        const __m512d lo = v::low_half(theta);
        const __m512d hi = v::high_half(theta);
        const __m512 w2 = v::to_floats(_mm512_add_pd(lo, _mm512_set1_pd(6.2831854)),
                                       _mm512_add_pd(hi, _mm512_set1_pd(6.2831854)));
        const __m512 w3 = v::to_floats(_mm512_add_pd(lo, _mm512_set1_pd(12.5663708)),
                                       _mm512_add_pd(hi, _mm512_set1_pd(12.5663708)));
        const __m512 args[3] = {v::divide_exactly<3>(theta), v::divide_exactly<3>(w2),
                                v::divide_exactly<3>(w3)};
        __m512 cosines[3];
        v::cos<3>(args, cosines);
        _mm512_store_ps(s.packed_cos_theta + j, cosines[0]);
        _mm512_store_ps(s.packed_cos2 + j, cosines[1]);
        _mm512_store_ps(s.packed_cos3 + j, cosines[2]);
    }
}

}  // namespace avx512_tiles

// The AVX-512 variant of the tile loop's steps: compress/expand packing and
// the passes above. With the arithmetic this short, the loads of the next
// tiles keep up without software prefetching, which would only add to the
// instruction stream.
struct Avx512Steps : CompressPacking {
    static constexpr bool prefetch = false;

    TARVEX_AVX512_FUNCTION static void reduce(std::int32_t len, const float* a, const float* b,
                                              const float* c, const float* d, TileScratch& s) {
        avx512_tiles::reduce(len, a, b, c, d, s);
    }

    TARVEX_AVX512_FUNCTION static void evaluate(std::int32_t cardano_count, std::int32_t trig_count,
                                                TileScratch& s) {
        avx512_tiles::evaluate(cardano_count, trig_count, s);
    }
};

}  // namespace tarvex

#endif  // defined(__x86_64__)
