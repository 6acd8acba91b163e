// The batch solver's one entry.
#pragma once

#include <cstdint>

#include "solver/simd_path.h"

namespace tarvex {

// Writes into out[i] the position of the minimum of
// a[i]·x⁴ + b[i]·x³ + c[i]·x² + d[i]·x (+ any constant) for i in [0, n).
// Reads a, b, c, d only at indices 0..n-1 and writes every out[i] once.
// Quartics at which the closed forms break down (a zero leading
// coefficient, non-finite coefficients) get NaN; the rest are unaffected.
// The result does not depend on the number of OpenMP threads nor on the
// instruction set the CPU offers. Allocates nothing; throws
// std::bad_array_new_length for negative n, before anything is written.
void solve_minima_cpu(std::int32_t n, const float* a, const float* b, const float* c,
                      const float* d, float* out);

// The same on a chosen instruction-set path, which must be supported.
void solve_minima_on_path(SimdPath path, std::int32_t n, const float* a, const float* b,
                          const float* c, const float* d, float* out);

// Batches up to this size are solved on the calling thread: below it waking
// the thread team costs more than it saves. Measured with two threads: at
// 100 quartics the team broke even, at 512 it was 1.2 times and at 1024
// 1.6 times faster than one thread.
constexpr std::int32_t serial_threshold = 512;

}  // namespace tarvex
