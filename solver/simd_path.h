// The instruction-set variants of the fast solver and the choice among them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "solver/simd_targets.h"

namespace tarvex {

// The paths of solver/simd_targets.h, in the same order, so that a solver
// that compiles variants of its own from that list finds the one for a path
// by this number.
#define TARVEX_SIMD_PATH_ID(name, target_attribute, check) name,
enum class SimdPathId { TARVEX_SIMD_PATHS(TARVEX_SIMD_PATH_ID) };
#undef TARVEX_SIMD_PATH_ID
#define TARVEX_SIMD_PATH_ONE(name, target_attribute, check) +1
constexpr std::size_t simd_path_count = 0 TARVEX_SIMD_PATHS(TARVEX_SIMD_PATH_ONE);
#undef TARVEX_SIMD_PATH_ONE

// Solves quartics [begin, end) of the batch, tile by tile, on the calling
// thread.
using RangeSolver = void (*)(std::int32_t begin, std::int32_t end, const float* a, const float* b,
                             const float* c, const float* d, float* out);

// One variant of the tile loop. Every path runs the same source and gives the
// same bits; they differ only in vector width.
struct SimdPath {
    SimdPathId id;
    const char* name;
    // Whether this CPU (and the operating system's saving of its registers)
    // can run the path.
    bool (*cpu_supports)();
    RangeSolver solve_range;  // only where cpu_supports() holds
};

struct SimdPaths {
    const SimdPath* first;
    std::size_t count;
    const SimdPath* begin() const { return first; }
    const SimdPath* end() const { return first + count; }
};

// Every path this build has, narrowest first. On x86-64: baseline (SSE2),
// avx2 (x86-64-v3) and avx512 (x86-64-v4). On aarch64: baseline, the tile
// loop as the compiler vectorises it for the build's instruction set, and
// neon, the hand-written NEON tile. Elsewhere the one path baseline.
SimdPaths simd_paths();

// The widest supported path, found once per process.
const SimdPath& best_simd_path();

}  // namespace tarvex
