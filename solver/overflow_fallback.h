// Quartics that the single-precision solve cannot answer because one of its
// intermediate values overflows, solved again in double precision.
#pragma once

#include <cstdint>

namespace tarvex {

// Whether any of out[0..len) is infinite or NaN. Branch-free, so that it
// vectorises in the tile loop; the scalar re-solve below runs only when it
// says yes.
inline bool any_non_finite(std::int32_t len, const float* out) {
    std::uint32_t found = 0;
    for (std::int32_t i = 0; i < len; ++i) {
        const std::uint32_t bits = __builtin_bit_cast(std::uint32_t, out[i]);
        found |= static_cast<std::uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
    }
    return found != 0;
}

// Re-solves, in place, every quartic i of [0, len) whose single-precision
// result out[i] is not finite although a[i], b[i], c[i] and d[i] are finite
// and a[i] != 0. For those the only way to a non-finite result is an
// overflow on the way (B, Q, R, B³, R², Q³ or the discriminant beyond the
// float range), so the same formulas are run again in double and the result
// rounded to float once; every other element, finite results and the NaN of
// a quartic with a zero or non-finite coefficient alike, is left as it is.
// A position beyond the float range becomes an infinity of its sign.
//
// Scalar and out of line, one compiled copy for every instruction-set path,
// so all paths and the reference give the same bits; its cbrt, acos and cos
// are the project's own double-precision ones (solver/double_math.h), not
// the C library's, so that other machines give the same bits too.
void resolve_overflowed(std::int32_t len, const float* a, const float* b, const float* c,
                        const float* d, float* out);

// The position for one quartic with finite coefficients and a != 0, by the
// double-precision formulas above, whatever the float solve gave.
float solve_in_double(float a, float b, float c, float d);

}  // namespace tarvex
