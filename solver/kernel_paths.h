// The math kernels and the exact divisions as plain loops, one per
// instruction-set path, for the test suite's accuracy checks.
#pragma once

#include <cstdint>

#include "solver/simd_path.h"

namespace tarvex {

// out[i] = kernel(in[i]) for i in [0, n).
using KernelLoop = void (*)(std::int64_t n, const float* in, float* out);

struct KernelEntry {
    const char* name;
    KernelLoop loops[simd_path_count];  // indexed by SimdPathId
};

// round_half_away, acos, cos, cbrt, then divide_by_D for each constant D the
// divisions are claimed exact for.
extern const KernelEntry kernel_table[];
extern const int kernel_count;

inline KernelLoop kernel_loop(const KernelEntry& entry, const SimdPath& path) {
    return entry.loops[static_cast<int>(path.id)];
}

}  // namespace tarvex
