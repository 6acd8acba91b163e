#include "solver/simd_path.h"

#include "solver/tiles/solve_tiles.h"
#if defined(__x86_64__)
#include "solver/tiles/avx2_tiles.h"
#include "solver/tiles/avx512_tiles.h"
#elif defined(__aarch64__)
#include "solver/tiles/neon_tiles.h"
#endif

namespace tarvex {

namespace simd {

bool always() { return true; }

#if defined(__x86_64__)
#if defined(__clang__)
#define TARVEX_CPU_HAS(f) &&__builtin_cpu_supports(f)
bool cpu_runs_v3() {
    __builtin_cpu_init();
    return true TARVEX_V3_FEATURES(TARVEX_CPU_HAS, TARVEX_CPU_HAS);
}
bool cpu_runs_v4() {
    __builtin_cpu_init();
    return true TARVEX_V4_FEATURES(TARVEX_CPU_HAS, TARVEX_CPU_HAS);
}
#else
bool cpu_runs_v3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v3");
}
bool cpu_runs_v4() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v4");
}
#endif
#endif

}  // namespace simd

namespace {

// Each path's tile steps: on AVX2, AVX-512 and NEON, hand-written passes
// with fused multiply-adds (on AVX2 and NEON one vector tile over each
// one's layer), packing by table-driven permutations on AVX2 and NEON and
// by compress and expand on AVX-512.
#define TARVEX_PACKING_baseline tiles::ScalarPacking
#define TARVEX_PACKING_avx2 tiles::Avx2Steps
#define TARVEX_PACKING_avx512 tiles::Avx512Steps
#define TARVEX_PACKING_neon tiles::NeonSteps

// The same tile loop compiled once per path. `flatten` pulls the passes and
// the math kernels into each variant, so every one of them is built for that
// variant's instruction set; an out-of-line inline function would be shared
// by all of them and built for the baseline only. No variant allows
// contraction into FMA (the build says -ffp-contract=off), so their bits
// agree.
#define TARVEX_RANGE_SOLVER(name, target_attribute, check)                                    \
    __attribute__((flatten)) __attribute__((target_attribute)) void solve_range_##name(       \
        std::int32_t begin, std::int32_t end, const float* a, const float* b, const float* c, \
        const float* d, float* out) {                                                         \
        tiles::solve_tiles<TARVEX_PACKING_##name>(begin, end, a, b, c, d, out);               \
    }
TARVEX_SIMD_PATHS(TARVEX_RANGE_SOLVER)

#define TARVEX_PATH_ROW(name, target_attribute, check) \
    {SimdPathId::name, #name, &check, &solve_range_##name},
constexpr SimdPath paths[] = {TARVEX_SIMD_PATHS(TARVEX_PATH_ROW)};
static_assert(sizeof paths / sizeof paths[0] == simd_path_count, "one row per path");

const SimdPath& detect_best_path() {
    const SimdPath* best = &paths[0];
    for (const SimdPath& path : paths)
        if (path.cpu_supports()) best = &path;
    return *best;
}

}  // namespace

SimdPaths simd_paths() { return {paths, sizeof paths / sizeof paths[0]}; }

const SimdPath& best_simd_path() {
    static const SimdPath& best = detect_best_path();
    return best;
}

}  // namespace tarvex
