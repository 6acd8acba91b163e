// Shared pieces of the minimiser's AVX2 stages (avx2_stages.h): four double
// lanes to a vector, 64-bit integer views of their bits, and the walk over
// a tile in groups of vectors.
//
// The stages' loop bodies are long chains of dependent operations (a
// division or a square root on most), and Zen 3's scheduler holds too few
// waiting operations to overlap many such bodies written one after the
// other: a stage advances a group of `count` vectors one step at a time
// instead, so that each operation's inputs are mostly ready when it issues
// (measured on Zen 3, ns per quartic for one vector at a time and for the
// groups avx2_stages.h takes: scale 3.6 and 3.1 with two, the cubic 2.5 and
// 1.9 with four, the Halley steps 4.5 and 4.0 with two, the choice 3.3 and
// 2.3 with four, the choice on an interval 9.7 and 6.7 with four).
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

#include "solver/simd_targets.h"

// Inlined into the AVX2 variant of the tile loop (flatten), so these carry
// the variant's target.
#define TARVEX_AVX2_STAGE __attribute__((target(TARVEX_TARGET_V3))) inline

namespace tarvex::argmin::avx2 {

constexpr std::int64_t lanes = 4;

TARVEX_AVX2_STAGE __m256i bits_of(__m256d x) { return _mm256_castpd_si256(x); }
TARVEX_AVX2_STAGE __m256d from_bits(__m256i x) { return _mm256_castsi256_pd(x); }
TARVEX_AVX2_STAGE __m256i int64s(std::int64_t v) { return _mm256_set1_epi64x(v); }
TARVEX_AVX2_STAGE __m256d doubles(double v) { return _mm256_set1_pd(v); }
TARVEX_AVX2_STAGE __m256d load(const double* p) { return _mm256_loadu_pd(p); }
TARVEX_AVX2_STAGE void store(double* p, __m256d x) { _mm256_storeu_pd(p, x); }

TARVEX_AVX2_STAGE __m256d is_positive(__m256d x) {
    return _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_GT_OQ);
}

// x > 0 ? x : 0, NaN giving 0 (maxpd takes its second operand unless the
// first is greater).
TARVEX_AVX2_STAGE __m256d positive_part(__m256d x) { return _mm256_max_pd(x, _mm256_setzero_pd()); }

}  // namespace tarvex::argmin::avx2

#endif
