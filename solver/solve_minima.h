// The batch solver's one entry.
#pragma once

#include <cstdint>

#include "solver/interruption.h"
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

// The same, asking `interruption` between pieces of the work whether to go
// on (see solver/interruption.h; batches up to serial_threshold never ask).
// Returns false when it said stop: out is then only partly written. The
// results of a call that runs to its end are those of the call above.
bool solve_minima_cpu(std::int32_t n, const float* a, const float* b, const float* c,
                      const float* d, float* out, const Interruption& interruption);

// One coefficient array as the solver takes it: float32, or float64, which
// each thread rounds to float32 (to nearest, as a C cast and NumPy's cast
// do) a chunk at a time as it goes, so that no float32 copy of the array is
// made. Exactly one of the two is set.
struct Coefficients {
    const float* floats = nullptr;
    const double* doubles = nullptr;
};

// The call above on coefficients of either kind. The results are those of
// the call above on the coefficients rounded to float32.
bool solve_minima_cpu(std::int32_t n, const Coefficients (&coefficients)[4], float* out,
                      const Interruption& interruption);

// The same on a chosen instruction-set path, which must be supported; a null
// interruption never stops.
void solve_minima_on_path(SimdPath path, std::int32_t n, const float* a, const float* b,
                          const float* c, const float* d, float* out);
bool solve_minima_on_path(SimdPath path, std::int32_t n, const float* a, const float* b,
                          const float* c, const float* d, float* out,
                          const Interruption* interruption);

// Batches up to this size are solved on the calling thread. Measured with
// two threads on a lightly shared machine, the team broke even at 100
// quartics and was 1.2 times faster at 512 and 1.6 times at 1024; but where
// another process keeps a core busy, a region cannot end before the
// descheduled team thread has run, which cost milliseconds per call. So
// every batch up to a thousand or so stays off the team, and the team is
// woken only where its gain outweighs that risk.
constexpr std::int32_t serial_threshold = 1024;

}  // namespace tarvex
