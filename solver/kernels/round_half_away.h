// Round to nearest integer, ties away from zero: a vectorisable C roundf.
#pragma once

#include <cstdint>

#include "common.h"

namespace tarvex {
namespace kernels {

// Returns x rounded to the nearest integer, halfway cases away from zero.
// Valid for every float; identical to C `roundf` bit for bit, including the
// sign of zero (roundf(-0.3f) == -0.0f), +-inf, subnormals and |x| >= 2^23
// (returned unchanged).  NaN in gives NaN out (the input is passed through, so
// a signalling NaN is not quietened the way roundf quietens it).
// Maximum error: 0 (exact), checked over all 2^32 inputs by
// tools/check_math_accuracy.py.
//
// roundf itself rarely vectorises (it is a libm call or a multi-branch inline),
// so this uses truncation through int32, which has a SIMD instruction on every
// x86-64 level.  Adding 0.5 and truncating would be wrong for
// 0.49999997f (the sum rounds up to 1.0f); comparing the exact fraction with
// 0.5 is not.
inline float round_half_away(float x) {
    const std::uint32_t bits = detail::bits_of(x);
    const std::uint32_t sign = bits & detail::kSignMask;
    const std::uint32_t abits = bits & detail::kAbsMask;
    // From 2^23 up every float is an integer, and so are inf; NaN bits are
    // larger still.  Those lanes return x; clamping them to 2^23 first keeps the
    // int conversion in range (out of range it is undefined behaviour in C++).
    // The clamp is an unsigned min on the bits rather than a second select on
    // the same condition: GCC 12 jump-threads two selects on one condition into
    // a CFG that if-conversion cannot flatten, and the loop stops vectorising.
    constexpr std::uint32_t kTwo23 = 0x4b000000u;  // bits of 2^23
    const float a = detail::float_of(abits < kTwo23 ? abits : kTwo23);
    const float t = static_cast<float>(static_cast<std::int32_t>(a));  // trunc
    const float frac = a - t;  // exact: t and a share the binade (or t == 0)
    const float r = t + (frac >= 0.5f ? 1.0f : 0.0f);  // t + 1 <= 2^23, exact
    const std::uint32_t rounded = detail::bits_of(r) | sign;
    return detail::float_of(abits < kTwo23 ? rounded : bits);
}

}  // namespace kernels
}  // namespace tarvex
