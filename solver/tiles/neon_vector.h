// The thin vector layer of vector_tile.h for AArch64 NEON: four floats to a
// vector, lane masks as vectors of all-ones lanes, branch packing by TBL
// permutations that a table row per four-bit lane mask gives, and the
// kernels of solver/kernels/arm/.
#pragma once

#if defined(__aarch64__)

#include <arm_neon.h>

#include <cstdint>
#include <cstring>

#include "solver/kernels/arm/neon_arithmetic.h"
#include "solver/kernels/arm/neon_math.h"
#include "solver/tiles/branch_limits.h"

namespace tarvex {
namespace tiles {

namespace neon_tiles {

// For each 4-bit lane mask, the byte indices for TBL that move the lanes
// it selects to the front, first to last (compress), and those that put
// the k-th float of a run back into the lane that is the mask's k-th
// (expand); and the number of lanes. Built at compile time: 528 bytes.
struct PermutationTables {
    std::uint8_t compress[16][16];
    std::uint8_t expand[16][16];
    std::uint8_t count[16];
    constexpr PermutationTables() : compress(), expand(), count() {
        for (int mask = 0; mask < 16; ++mask) {
            int taken = 0;
            for (int lane = 0; lane < 4; ++lane)
                if ((mask >> lane) & 1) {
                    for (int b = 0; b < 4; ++b) {
                        compress[mask][4 * taken + b] = static_cast<std::uint8_t>(4 * lane + b);
                        expand[mask][4 * lane + b] = static_cast<std::uint8_t>(4 * taken + b);
                    }
                    ++taken;
                }
            // The lanes past the selected ones (compress) and those not
            // selected (expand) take whatever the index 0 gives: the tile
            // overwrites or discards them.
            count[mask] = static_cast<std::uint8_t>(taken);
        }
    }
};
alignas(64) inline constexpr PermutationTables permutation_tables{};

// Lanes whose cosine R / √(−Q³), rounded as the solver rounds it, surely
// lies in [−1, 1]: −Q³ positive and R² < (1 − 2^-20)·(−Q³), both products
// rounded (the argument is at surely_defined in avx2_vector.h; the
// neon_defined_cosine check of tools/kernel_equivalence runs this one).
TARVEX_NEON_FUNCTION uint32x4_t surely_defined(float32x4_t RR, float32x4_t neg_q_cubed) {
    const float32x4_t bound = vmulq_n_f32(neg_q_cubed, kSurelyDefined);
    return vandq_u32(vcgtzq_f32(neg_q_cubed), vcltq_f32(RR, bound));
}

}  // namespace neon_tiles

struct NeonVector {
    static constexpr std::int32_t lanes = 4;
    using F = float32x4_t;  // floats
    using M = uint32x4_t;   // lane masks: all-ones or all-zero lanes
    using U = uint32x4_t;   // the bits of floats, as unsigned integers
    using Order = uint8x16_t;
    // The reduction and the packing fused, four vectors a step (see
    // reduce_and_pack): the 32 vector registers hold a step's values.
    static constexpr bool reduce_apart = false;

    // Loads and stores, aligned or not: NEON has one form.
    TARVEX_NEON_FUNCTION static F load(const float* p) { return vld1q_f32(p); }
    TARVEX_NEON_FUNCTION static void store(float* p, F x) { vst1q_f32(p, x); }
    // The first `left` (< lanes) floats from p, `fill` in the other lanes.
    TARVEX_NEON_FUNCTION static F load_partial(const float* p, std::int32_t left, float fill) {
        float lane[lanes] = {fill, fill, fill, fill};
        std::memcpy(lane, p, sizeof(float) * static_cast<std::size_t>(left));
        return vld1q_f32(lane);
    }
    TARVEX_NEON_FUNCTION static void store_partial(float* p, std::int32_t left, F x) {
        float lane[lanes];
        vst1q_f32(lane, x);
        std::memcpy(p, lane, sizeof(float) * static_cast<std::size_t>(left));
    }
    TARVEX_NEON_FUNCTION static void prefetch(const void* p) { __builtin_prefetch(p, 0, 3); }

    TARVEX_NEON_FUNCTION static F set1(float x) { return vdupq_n_f32(x); }
    TARVEX_NEON_FUNCTION static F zero() { return vdupq_n_f32(0.0f); }
    TARVEX_NEON_FUNCTION static F canonical_nans() { return kernels::neon::canonical_nans(); }

    TARVEX_NEON_FUNCTION static F add(F a, F b) { return vaddq_f32(a, b); }
    TARVEX_NEON_FUNCTION static F sub(F a, F b) { return vsubq_f32(a, b); }
    TARVEX_NEON_FUNCTION static F mul(F a, F b) { return vmulq_f32(a, b); }
    TARVEX_NEON_FUNCTION static F mul(F a, float b) { return vmulq_n_f32(a, b); }
    TARVEX_NEON_FUNCTION static F div(F a, F b) { return vdivq_f32(a, b); }
    TARVEX_NEON_FUNCTION static F sqrt(F a) { return vsqrtq_f32(a); }
    TARVEX_NEON_FUNCTION static F neg(F a) { return vnegq_f32(a); }
    // a · b + c, rounded once.
    TARVEX_NEON_FUNCTION static F fma(F a, float b, F c) { return vfmaq_n_f32(c, a, b); }
    // −((q · q) · q) with both products rounded: the last product and the
    // negation fused as −0 − (q · q) · q, which gives the negated rounded
    // product, and for a zero product its negation as well (−0 − (+0) =
    // −0, −0 − (−0) = +0).
    TARVEX_NEON_FUNCTION static F neg_cube(F q) {
        return vfmsq_f32(vdupq_n_f32(-0.0f), vmulq_f32(q, q), q);
    }
    // float(double(x) + c), lane by lane.
    TARVEX_NEON_FUNCTION static F add_in_double(F x, double c) {
        const float64x2_t shift = vdupq_n_f64(c);
        return kernels::neon::to_floats(vaddq_f64(kernels::neon::low_half(x), shift),
                                        vaddq_f64(kernels::neon::high_half(x), shift));
    }

    TARVEX_NEON_FUNCTION static M lt(F a, F b) { return vcltq_f32(a, b); }
    TARVEX_NEON_FUNCTION static M le(F a, F b) { return vcleq_f32(a, b); }
    TARVEX_NEON_FUNCTION static M gt(F a, F b) { return vcgtq_f32(a, b); }
    TARVEX_NEON_FUNCTION static M ge(F a, F b) { return vcgeq_f32(a, b); }
    TARVEX_NEON_FUNCTION static M eq(F a, F b) { return vceqq_f32(a, b); }
    TARVEX_NEON_FUNCTION static M abs_le(F a, F b) { return vcaleq_f32(a, b); }
    TARVEX_NEON_FUNCTION static M positive(F a) { return vcgtzq_f32(a); }
    TARVEX_NEON_FUNCTION static M negative(F a) { return vcltzq_f32(a); }
    // Not a <= b: a > b, or either a NaN.
    TARVEX_NEON_FUNCTION static M not_le(F a, F b) { return vmvnq_u32(vcleq_f32(a, b)); }
    TARVEX_NEON_FUNCTION static M and_(M a, M b) { return vandq_u32(a, b); }
    TARVEX_NEON_FUNCTION static M or_(M a, M b) { return vorrq_u32(a, b); }
    TARVEX_NEON_FUNCTION static M not_(M a) { return vmvnq_u32(a); }
    TARVEX_NEON_FUNCTION static M and_not(M a, M b) { return vbicq_u32(a, b); }  // a & ~b
    TARVEX_NEON_FUNCTION static F select(M m, F a, F b) { return vbslq_f32(m, a, b); }
    // 0 in place of a negative x; NaNs and −0 as they are.
    TARVEX_NEON_FUNCTION static F zero_if_negative(F x) {
        return vbslq_f32(vcltzq_f32(x), vdupq_n_f32(0.0f), x);
    }
    TARVEX_NEON_FUNCTION static M no_lanes() { return vdupq_n_u32(0); }
    TARVEX_NEON_FUNCTION static bool any(M m) { return vmaxvq_u32(m) != 0; }
    TARVEX_NEON_FUNCTION static bool all(M m) { return vminvq_u32(m) != 0; }
    // NaN or ±inf.
    TARVEX_NEON_FUNCTION static M non_finite(F x) {
        return vcgtq_u32(vreinterpretq_u32_f32(vabsq_f32(x)), vdupq_n_u32(0x7f7fffffu));
    }
    // The lane mask as bits, lane k at bit k, and back.
    TARVEX_NEON_FUNCTION static int bits(M m) {
        const uint32x4_t lane_bits = {1, 2, 4, 8};
        return static_cast<int>(vaddvq_u32(vandq_u32(m, lane_bits)));
    }
    TARVEX_NEON_FUNCTION static M mask_of_bits(int bits) {
        const uint32x4_t lane_bits = {1, 2, 4, 8};
        return vtstq_u32(vdupq_n_u32(static_cast<std::uint32_t>(bits)), lane_bits);
    }
    // Lanes 0 to left − 1.
    TARVEX_NEON_FUNCTION static M live(std::int32_t left) {
        const uint32x4_t lane = {0, 1, 2, 3};
        return vcltq_u32(lane, vdupq_n_u32(static_cast<std::uint32_t>(left)));
    }
    TARVEX_NEON_FUNCTION static std::int32_t count(int bits) {
        return neon_tiles::permutation_tables.count[bits];
    }

    // Integer work on the bits of magnitudes, for the tame bounds.
    TARVEX_NEON_FUNCTION static U magnitude_bits(F x) {
        return vreinterpretq_u32_f32(vabsq_f32(x));
    }
    TARVEX_NEON_FUNCTION static U set1_u(std::uint32_t x) { return vdupq_n_u32(x); }
    TARVEX_NEON_FUNCTION static U sub_u(U a, U b) { return vsubq_u32(a, b); }
    TARVEX_NEON_FUNCTION static U min_u(U a, U b) { return vminq_u32(a, b); }
    TARVEX_NEON_FUNCTION static U max_u(U a, U b) { return vmaxq_u32(a, b); }
    TARVEX_NEON_FUNCTION static M gt_u(U a, U b) { return vcgtq_u32(a, b); }
    // The least and the greatest lane.
    TARVEX_NEON_FUNCTION static std::uint32_t lane_min_u(U a) { return vminvq_u32(a); }
    TARVEX_NEON_FUNCTION static std::uint32_t lane_max_u(U a) { return vmaxvq_u32(a); }

    // Branch packing: a compress order moves the lanes of a mask to the
    // front; pack stores all four lanes at a run's end (the runs carry
    // padding for the excess, which the next store overwrites). An expand
    // order takes a run's next floats to their lanes.
    TARVEX_NEON_FUNCTION static Order compress_order(int bits) {
        return vld1q_u8(neon_tiles::permutation_tables.compress[bits]);
    }
    TARVEX_NEON_FUNCTION static Order expand_order(int bits) {
        return vld1q_u8(neon_tiles::permutation_tables.expand[bits]);
    }
    TARVEX_NEON_FUNCTION static void pack(float* end, Order order, F x) {
        vst1q_f32(end, vreinterpretq_f32_u8(vqtbl1q_u8(vreinterpretq_u8_f32(x), order)));
    }
    TARVEX_NEON_FUNCTION static F unpack(const float* at, Order order) {
        return vreinterpretq_f32_u8(vqtbl1q_u8(vreinterpretq_u8_f32(vld1q_f32(at)), order));
    }

    TARVEX_NEON_FUNCTION static M surely_defined(F RR, F neg_q_cubed) {
        return neon_tiles::surely_defined(RR, neg_q_cubed);
    }

    // The kernels, as kernels::neon gives them (see there for their ranges).
    template <int divisor>
    TARVEX_NEON_FUNCTION static F divide_ordinary(F x) {
        return kernels::neon::divide_ordinary<divisor>(x);
    }
    // x / 100000 for the whole numbers that the rounding to five decimals
    // gives: divide_ordinary covers them.
    TARVEX_NEON_FUNCTION static F divide_whole_by_100000(F x) {
        return kernels::neon::divide_ordinary<100000>(x);
    }
    TARVEX_NEON_FUNCTION static F round_half_away(F x) { return kernels::neon::round_half_away(x); }
    template <int n>
    TARVEX_NEON_FUNCTION static bool all_normal(const F* x) {
        return kernels::neon::all_normal<n>(x);
    }
    template <int n>
    TARVEX_NEON_FUNCTION static void cbrt(const F* x, F* out) {
        kernels::neon::cbrt<n>(x, out);
    }
    template <int n>
    TARVEX_NEON_FUNCTION static void cbrt_normal(const F* x, F* out) {
        kernels::neon::cbrt_normal<n>(x, out);
    }
    template <int n>
    TARVEX_NEON_FUNCTION static void cos(const F* x, F* out) {
        kernels::neon::cos<n>(x, out);
    }
    template <int n>
    TARVEX_NEON_FUNCTION static void cos_below_split(const F* x, F* out) {
        kernels::neon::cos_below_split<n>(x, out);
    }
    template <int n>
    TARVEX_NEON_FUNCTION static void acos(const F* x, F* out) {
        kernels::neon::acos<n>(x, out);
    }
};

}  // namespace tiles
}  // namespace tarvex

#endif  // defined(__aarch64__)
