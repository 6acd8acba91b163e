// Quartics that the single-precision solve cannot answer because one of its
// intermediate values overflows, solved again in double precision.
#pragma once

#include <cstdint>

namespace tarvex {

// Whether any of out[0..len) is infinite or NaN. Branch-free, so that it
// vectorises in the tile loop; the scalar re-solve below runs only when it
// or the screen of solver/overflow_screen.h says so.
inline bool any_non_finite(std::int32_t len, const float* out) {
    std::uint32_t found = 0;
    for (std::int32_t i = 0; i < len; ++i) {
        const std::uint32_t bits = __builtin_bit_cast(std::uint32_t, out[i]);
        found |= static_cast<std::uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
    }
    return found != 0;
}

// The single-precision arc cosine and cosine that the float solve used, by
// which the roots of its trigonometric branch, and so V, are formed again.
struct RootTrigonometry {
    float (*acos)(float);
    float (*cos)(float);
};

// The project's own kernels, those of every instruction-set path.
extern const RootTrigonometry kernel_trigonometry;

// Whether any single-precision value of the float solve of this quartic is
// infinite or NaN: the quotients by a, B, C, D, B², B³, C·B, Q, P, R, the
// scaled values that are rounded, Q³, R², the discriminant, and the values
// of the branch the quartic takes, down to each term and partial sum of V.
// Formed again one operation at a time, with the same roundings as the
// passes, so it sees exactly what they saw.
bool single_precision_overflows(float a, float b, float c, float d,
                                const RootTrigonometry& trigonometry = kernel_trigonometry);

// Re-solves, in place, every quartic i of [0, len) with finite a[i], b[i],
// c[i], d[i] and a[i] != 0 for which a single-precision value of the solve
// overflowed on the way (out[i] not finite, or single_precision_overflows):
// the same formulas are run again in double and the result rounded to float
// once. Such a result may be finite and still wrong (a Q³ of -inf sends the
// quartic to the trigonometric branch with a cosine of 0; an overflowing V
// picks the smaller root), so the result alone does not tell. Every other
// element, finite results and the NaN of a quartic with a zero or
// non-finite coefficient alike, is left as it is. A position beyond the
// float range becomes an infinity of its sign.
//
// Scalar and out of line, one compiled copy for every instruction-set path,
// so all paths and the reference give the same bits; its cbrt, acos and cos
// are the project's own double-precision ones (solver/double_math.h), not
// the C library's, so that other machines give the same bits too.
void resolve_overflowed(std::int32_t len, const float* a, const float* b, const float* c,
                        const float* d, float* out,
                        const RootTrigonometry& trigonometry = kernel_trigonometry);

// The position for one quartic with finite coefficients and a != 0, by the
// double-precision formulas above, whatever the float solve gave.
float solve_in_double(float a, float b, float c, float d);

}  // namespace tarvex
