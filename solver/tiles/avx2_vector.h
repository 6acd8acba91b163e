// The thin vector layer of vector_tile.h for AVX2 with fused multiply-adds:
// eight floats to a vector, lane masks as vectors of all-ones lanes, branch
// packing by vpermps with a table row per eight-bit lane mask (AVX2 has no
// compress or expand), and the kernels of solver/kernels/x86/, in the very
// forms tools/kernel_equivalence checks.
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

#include "solver/kernels/x86/avx2_arithmetic.h"
#include "solver/kernels/x86/avx2_math.h"
#include "solver/tiles/branch_limits.h"

namespace tarvex {
namespace tiles {

namespace avx2_vector {

// For each 8-bit lane mask, the lane numbers it selects, first to last
// (compress: a permutation that moves them to the front), and for each lane
// its place among them (expand: the inverse). Built at compile time: 4 KB,
// read one row of eight bytes per vector and branch. The lanes past the
// selected ones (compress) and those not selected (expand) take lane 0:
// the tile overwrites or discards them.
struct PermutationTables {
    std::uint8_t compress[256][8];
    std::uint8_t expand[256][8];
    constexpr PermutationTables() : compress(), expand() {
        for (int mask = 0; mask < 256; ++mask) {
            int taken = 0;
            for (int lane = 0; lane < 8; ++lane)
                if ((mask >> lane) & 1) {
                    compress[mask][taken] = static_cast<std::uint8_t>(lane);
                    expand[mask][lane] = static_cast<std::uint8_t>(taken);
                    ++taken;
                }
        }
    }
};
alignas(64) inline constexpr PermutationTables permutation_tables{};

TARVEX_AVX2_FUNCTION __m256i permutation(const std::uint8_t (&row)[8]) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)));
}

TARVEX_AVX2_FUNCTION __m256i live_lanes(std::int32_t left) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Lanes whose cosine R / √(−Q³), rounded as the solver rounds it, surely
// lies in [−1, 1]: −Q³ positive and R² < (1 − 2^-20)·(−Q³), both products
// rounded. Each rounding is relative, at most 2^-24 (Q and R are zero or at
// least about 1e-5 after the five-decimal rounding, so nothing underflows),
// and then R² < (1 − 2^-20)(1 + 2^-24)/(1 − 2^-24)·(−Q³) < (1 − 2^-24)²·(−Q³)
// ≤ RN(√(−Q³))², so |R| < RN(√(−Q³)) and the rounded quotient is at most 1
// in magnitude. With −Q³ infinite, R² is finite (the strict comparison
// fails for infinity) and the quotient zero. A lane outside this mask is
// decided by the division itself.
TARVEX_AVX2_FUNCTION __m256 surely_defined(__m256 RR, __m256 neg_q_cubed) {
    const __m256 bound = _mm256_mul_ps(neg_q_cubed, _mm256_set1_ps(kSurelyDefined));
    return _mm256_and_ps(_mm256_cmp_ps(neg_q_cubed, _mm256_setzero_ps(), _CMP_GT_OQ),
                         _mm256_cmp_ps(RR, bound, _CMP_LT_OQ));
}

}  // namespace avx2_vector

struct Avx2Vector {
    static constexpr std::int32_t lanes = 8;
    using F = __m256;   // floats
    using M = __m256;   // lane masks: all-ones or all-zero lanes
    using U = __m256i;  // the bits of floats, as unsigned integers
    using Order = __m256i;
    // The reduction over the whole tile before any packing (see
    // reduce_and_pack): with 16 vector registers the fused step spills
    // much of its work to the stack, and apart each loop keeps its values
    // in registers (measured on the 2-core EPYC, Zen 2, in cache, the two
    // side by side: 5.04 time-stamp counts per quartic for the pass against
    // 5.33 fused, medians of five runs).
    static constexpr bool reduce_apart = true;

    // Unaligned loads and stores: the tile's inputs may lie anywhere, and
    // on an aligned address they cost what the aligned forms do.
    TARVEX_AVX2_FUNCTION static F load(const float* p) { return _mm256_loadu_ps(p); }
    TARVEX_AVX2_FUNCTION static void store(float* p, F x) { _mm256_storeu_ps(p, x); }
    // The first `left` (< lanes) floats from p, `fill` in the other lanes;
    // the masked load reads nothing past them.
    TARVEX_AVX2_FUNCTION static F load_partial(const float* p, std::int32_t left, float fill) {
        const __m256i live = avx2_vector::live_lanes(left);
        const __m256 loaded = _mm256_maskload_ps(p, live);
        if (fill == 0.0f) return loaded;
        return _mm256_blendv_ps(_mm256_set1_ps(fill), loaded, _mm256_castsi256_ps(live));
    }
    TARVEX_AVX2_FUNCTION static void store_partial(float* p, std::int32_t left, F x) {
        _mm256_maskstore_ps(p, avx2_vector::live_lanes(left), x);
    }
    TARVEX_AVX2_FUNCTION static void prefetch(const void* p) {
        _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
    }

    TARVEX_AVX2_FUNCTION static F set1(float x) { return _mm256_set1_ps(x); }
    TARVEX_AVX2_FUNCTION static F zero() { return _mm256_setzero_ps(); }
    TARVEX_AVX2_FUNCTION static F canonical_nans() { return kernels::avx2::canonical_nans(); }

    TARVEX_AVX2_FUNCTION static F add(F a, F b) { return _mm256_add_ps(a, b); }
    TARVEX_AVX2_FUNCTION static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    TARVEX_AVX2_FUNCTION static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    TARVEX_AVX2_FUNCTION static F mul(F a, float b) { return _mm256_mul_ps(a, _mm256_set1_ps(b)); }
    TARVEX_AVX2_FUNCTION static F div(F a, F b) { return _mm256_div_ps(a, b); }
    TARVEX_AVX2_FUNCTION static F sqrt(F a) { return _mm256_sqrt_ps(a); }
    TARVEX_AVX2_FUNCTION static F neg(F a) { return _mm256_xor_ps(a, _mm256_set1_ps(-0.0f)); }
    // a · b + c, rounded once.
    TARVEX_AVX2_FUNCTION static F fma(F a, float b, F c) {
        return _mm256_fmadd_ps(a, _mm256_set1_ps(b), c);
    }
    // −((q · q) · q) with both products rounded: a fused multiply-subtract
    // of zero, −(q · q) · q − 0, which gives the negated rounded product,
    // and for a zero product its negation as well.
    TARVEX_AVX2_FUNCTION static F neg_cube(F q) {
        return _mm256_fnmsub_ps(_mm256_mul_ps(q, q), q, _mm256_setzero_ps());
    }
    // float(double(x) + c), lane by lane.
    TARVEX_AVX2_FUNCTION static F add_in_double(F x, double c) {
        const __m256d shift = _mm256_set1_pd(c);
        return kernels::avx2::to_floats(_mm256_add_pd(kernels::avx2::low_half(x), shift),
                                        _mm256_add_pd(kernels::avx2::high_half(x), shift));
    }

    TARVEX_AVX2_FUNCTION static M lt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    TARVEX_AVX2_FUNCTION static M le(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
    TARVEX_AVX2_FUNCTION static M gt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    TARVEX_AVX2_FUNCTION static M ge(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
    TARVEX_AVX2_FUNCTION static M eq(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
    // |a| <= |b|.
    TARVEX_AVX2_FUNCTION static M abs_le(F a, F b) {
        return _mm256_cmp_ps(kernels::avx2::abs_value(a), kernels::avx2::abs_value(b), _CMP_LE_OQ);
    }
    TARVEX_AVX2_FUNCTION static M positive(F a) {
        return _mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_GT_OQ);
    }
    TARVEX_AVX2_FUNCTION static M negative(F a) {
        return _mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_LT_OQ);
    }
    // Not a <= b: a > b, or either a NaN; one comparison.
    TARVEX_AVX2_FUNCTION static M not_le(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_NLE_UQ); }
    TARVEX_AVX2_FUNCTION static M and_(M a, M b) { return _mm256_and_ps(a, b); }
    TARVEX_AVX2_FUNCTION static M or_(M a, M b) { return _mm256_or_ps(a, b); }
    TARVEX_AVX2_FUNCTION static M not_(M a) {
        return _mm256_xor_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(-1)));
    }
    TARVEX_AVX2_FUNCTION static M and_not(M a, M b) { return _mm256_andnot_ps(b, a); }  // a & ~b
    // blendv picks by the sign bit, which a mask lane has set or clear
    // with all the others.
    TARVEX_AVX2_FUNCTION static F select(M m, F a, F b) { return _mm256_blendv_ps(b, a, m); }
    // 0 in place of a negative x; NaNs and −0 as they are: max_ps returns
    // its second operand for a NaN or a pair of zeros.
    TARVEX_AVX2_FUNCTION static F zero_if_negative(F x) {
        return _mm256_max_ps(_mm256_setzero_ps(), x);
    }
    TARVEX_AVX2_FUNCTION static M no_lanes() { return _mm256_setzero_ps(); }
    TARVEX_AVX2_FUNCTION static bool any(M m) { return !_mm256_testz_ps(m, m); }
    TARVEX_AVX2_FUNCTION static bool all(M m) { return _mm256_movemask_ps(m) == 0xff; }
    // NaN or ±inf.
    TARVEX_AVX2_FUNCTION static M non_finite(F x) {
        return _mm256_castsi256_ps(_mm256_cmpgt_epi32(
            _mm256_castps_si256(kernels::avx2::abs_value(x)), _mm256_set1_epi32(0x7f7fffff)));
    }
    // The lane mask as bits, lane k at bit k, and back.
    TARVEX_AVX2_FUNCTION static int bits(M m) { return _mm256_movemask_ps(m); }
    TARVEX_AVX2_FUNCTION static M mask_of_bits(int bits) {
        const __m256i lane_bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
        return _mm256_castsi256_ps(
            _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(bits), lane_bits), lane_bits));
    }
    // Lanes 0 to left − 1.
    TARVEX_AVX2_FUNCTION static M live(std::int32_t left) {
        return _mm256_castsi256_ps(avx2_vector::live_lanes(left));
    }
    TARVEX_AVX2_FUNCTION static std::int32_t count(int bits) {
        return __builtin_popcount(static_cast<unsigned>(bits));
    }

    // Integer work on the bits of magnitudes, for the tame bounds.
    TARVEX_AVX2_FUNCTION static U magnitude_bits(F x) {
        return _mm256_castps_si256(kernels::avx2::abs_value(x));
    }
    TARVEX_AVX2_FUNCTION static U set1_u(std::uint32_t x) {
        return _mm256_set1_epi32(static_cast<int>(x));
    }
    TARVEX_AVX2_FUNCTION static U sub_u(U a, U b) { return _mm256_sub_epi32(a, b); }
    TARVEX_AVX2_FUNCTION static U min_u(U a, U b) { return _mm256_min_epu32(a, b); }
    TARVEX_AVX2_FUNCTION static U max_u(U a, U b) { return _mm256_max_epu32(a, b); }
    // AVX2 compares only signed integers: flipping both sign bits turns the
    // unsigned order into the signed one.
    TARVEX_AVX2_FUNCTION static M gt_u(U a, U b) {
        const __m256i sign = _mm256_set1_epi32(static_cast<int>(0x80000000u));
        return _mm256_castsi256_ps(
            _mm256_cmpgt_epi32(_mm256_xor_si256(a, sign), _mm256_xor_si256(b, sign)));
    }

    // The least and the greatest lane.
    TARVEX_AVX2_FUNCTION static std::uint32_t lane_min_u(U a) {
        __m128i m = _mm_min_epu32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
        m = _mm_min_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
        m = _mm_min_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(m));
    }
    TARVEX_AVX2_FUNCTION static std::uint32_t lane_max_u(U a) {
        __m128i m = _mm_max_epu32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
        m = _mm_max_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
        m = _mm_max_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(m));
    }

    // Branch packing: a compress order moves the lanes of a mask to the
    // front; pack stores all eight lanes at a run's end (the runs carry
    // padding for the excess, which the next store overwrites). An expand
    // order takes a run's next floats to their lanes.
    TARVEX_AVX2_FUNCTION static Order compress_order(int bits) {
        return avx2_vector::permutation(avx2_vector::permutation_tables.compress[bits]);
    }
    TARVEX_AVX2_FUNCTION static Order expand_order(int bits) {
        return avx2_vector::permutation(avx2_vector::permutation_tables.expand[bits]);
    }
    TARVEX_AVX2_FUNCTION static void pack(float* end, Order order, F x) {
        _mm256_storeu_ps(end, _mm256_permutevar8x32_ps(x, order));
    }
    TARVEX_AVX2_FUNCTION static F unpack(const float* at, Order order) {
        return _mm256_permutevar8x32_ps(_mm256_loadu_ps(at), order);
    }

    TARVEX_AVX2_FUNCTION static M surely_defined(F RR, F neg_q_cubed) {
        return avx2_vector::surely_defined(RR, neg_q_cubed);
    }

    // The kernels, as kernels::avx2 gives them (see there for their ranges).
    template <int divisor>
    TARVEX_AVX2_FUNCTION static F divide_ordinary(F x) {
        return kernels::avx2::divide_ordinary<divisor>(x);
    }
    // x / 100000 for the whole numbers that the rounding to five decimals
    // gives, in two operations where divide_ordinary takes three.
    TARVEX_AVX2_FUNCTION static F divide_whole_by_100000(F x) {
        return kernels::avx2::divide_whole_by_100000(x);
    }
    TARVEX_AVX2_FUNCTION static F round_half_away(F x) { return kernels::avx2::round_half_away(x); }
    template <int n>
    TARVEX_AVX2_FUNCTION static bool all_normal(const F* x) {
        return kernels::avx2::all_normal<n>(x);
    }
    template <int n>
    TARVEX_AVX2_FUNCTION static void cbrt(const F* x, F* out) {
        kernels::avx2::cbrt<n>(x, out);
    }
    template <int n>
    TARVEX_AVX2_FUNCTION static void cbrt_normal(const F* x, F* out) {
        kernels::avx2::cbrt_normal<n>(x, out);
    }
    template <int n>
    TARVEX_AVX2_FUNCTION static void cos(const F* x, F* out) {
        kernels::avx2::cos<n>(x, out);
    }
    template <int n>
    TARVEX_AVX2_FUNCTION static void cos_below_split(const F* x, F* out) {
        kernels::avx2::cos_below_split<n>(x, out);
    }
    template <int n>
    TARVEX_AVX2_FUNCTION static void acos(const F* x, F* out) {
        kernels::avx2::acos<n>(x, out);
    }
};

}  // namespace tiles
}  // namespace tarvex

#endif  // defined(__x86_64__)
