// Division by a small constant and rounding half away from zero, four floats
// at a time in AArch64 NEON with fused multiply-adds, with the same bits as
// the portable forms (tools/kernel_equivalence checks every float).
#pragma once

#if defined(__aarch64__)

#include <arm_neon.h>

#include "solver/kernels/arm/neon_math.h"

namespace tarvex {
namespace kernels {
namespace neon {

// x / divisor correctly rounded, as the single-precision division gives it,
// for the divisors 3, 6, 9, 27 and 100000 and for x = ±0, NaN and every |x|
// from 2^-100 up to the largest float, without the divider. Outside that
// range (nonzero |x| below 2^-100, infinities) the result may differ: the
// NEON tile calls it only where its values stay inside and leaves other
// tiles to the portable loop.
//
// The arithmetic of the x86 forms (../x86/avx2_arithmetic.h): q0 = x ·
// RN(1/divisor) is within an ulp of the quotient, so the negated remainder
// q0 · divisor − x is a float that one fused multiply-add gives exactly;
// q0 − remainder · RN(1/divisor), rounded once, is the correctly rounded
// quotient. FMLA adds its product to the accumulator, so the negated
// remainder is −x + q0 · divisor and the result q0 + (−(remainder ·
// RN(1/divisor))) (FMLS): the same exact values, and a zero keeps its sign
// as there: −0 gives +0 + (−0) = +0 and −0 + (−(+0)) = −0. A NaN x comes
// back as the quietened x, as from the division: FMLS returns a NaN
// accumulator (q0, the quietened x) ahead of its other operands.
template <int divisor>
TARVEX_NEON_FUNCTION float32x4_t divide_ordinary(float32x4_t x) {
    constexpr float rcp = 1.0f / divisor;
    const float32x4_t q0 = vmulq_n_f32(x, rcp);
    const float32x4_t negated_remainder =
        vfmaq_n_f32(vnegq_f32(x), q0, static_cast<float>(divisor));
    return vfmsq_n_f32(q0, negated_remainder, rcp);
}

// kernels::round_half_away for every float but signalling NaNs, which come
// back quietened (the tile calls it on finite values only): FRINTA rounds
// to the nearest integer with ties away from zero, C roundf itself,
// keeping the sign of a zero and returning infinities and every |x| >= 2^23
// unchanged. Exact: 0 ulp.
TARVEX_NEON_FUNCTION float32x4_t round_half_away(float32x4_t x) { return vrndaq_f32(x); }

}  // namespace neon
}  // namespace kernels
}  // namespace tarvex

#endif  // defined(__aarch64__)
