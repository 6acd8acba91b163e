// The instruction-set variants of the fast solver and the choice among them.
#pragma once

#include <cstdint>

namespace tarvex {

// Every path runs the same source and gives the same bits; they differ only
// in vector width.
enum class SimdPath {
    baseline,  // x86-64 as such: SSE2
    avx2,      // x86-64-v3: AVX2 and friends
    avx512,    // x86-64-v4: AVX-512 F, BW, CD, DQ, VL
};

const char* simd_path_name(SimdPath path);

// Whether this CPU (and the operating system's saving of its registers)
// can run the path.
bool simd_path_supported(SimdPath path);

// The widest supported path, found once per process.
SimdPath best_simd_path();

// Solves quartics [begin, end) of the batch, tile by tile, on the calling
// thread. The path must be supported.
using RangeSolver = void (*)(std::int32_t begin, std::int32_t end, const float* a, const float* b,
                             const float* c, const float* d, float* out);
RangeSolver range_solver(SimdPath path);

}  // namespace tarvex
