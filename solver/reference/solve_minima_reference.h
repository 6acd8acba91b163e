// The literal two-pass solver, kept as the yardstick for the fast one.
#pragma once

#include <cstdint>

#include "solver/reference/scratch_set.h"

namespace tarvex {
namespace reference {

enum class MathFunctions {
    libm,     // the C library's roundf, acosf, cosf, cbrtf
    kernels,  // the project's own kernels, as the fast solver uses them
};

// Thirteen full-length scratch arrays, two parallel regions over the static
// partition, one quartic at a time: slow, but every step is plain to see.
// Quartics whose single-precision results overflowed are solved again in
// double, as in the fast solver.
// Throws std::bad_alloc (std::bad_array_new_length for negative n) before
// anything is written.
void solve_minima_reference(MathFunctions math, std::int32_t n, const float* a, const float* b,
                            const float* c, const float* d, float* out);

// Both passes on the calling thread into a caller-owned ScratchSet, so that
// the intermediate values can be inspected. Without resolve_overflow, out
// keeps the single-precision results where they overflowed, too.
void solve_minima_reference_serial(MathFunctions math, std::int32_t n, const float* a,
                                   const float* b, const float* c, const float* d,
                                   ScratchSet& scratch, float* out, bool resolve_overflow = true);

}  // namespace reference
}  // namespace tarvex
