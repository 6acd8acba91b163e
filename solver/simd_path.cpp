#include "solver/simd_path.h"

#include "solver/tiles/solve_tiles.h"
#if defined(__x86_64__)
#include "solver/tiles/compress_packing.h"
#endif

namespace tarvex {
namespace {

bool always() { return true; }

#if defined(__x86_64__)

#if defined(__clang__)
// clang 14 (which builds the fuzzer) knows neither the x86-64 level names nor
// GCC's vector-width option, and its CPU check knows only some of a level's
// features (not lzcnt, movbe or f16c). So one list of the features it can
// check spells both the target and the check, and the two cannot drift
// apart; the features left out are none the solver's arithmetic uses.
#define TARVEX_V3_FEATURES(FIRST, NEXT) FIRST("avx2") NEXT("fma") NEXT("bmi") NEXT("bmi2")
#define TARVEX_V4_FEATURES(FIRST, NEXT)                                                    \
    TARVEX_V3_FEATURES(FIRST, NEXT)                                                        \
    NEXT("avx512f") NEXT("avx512bw") NEXT("avx512cd") NEXT("avx512dq") NEXT("avx512vl")
#define TARVEX_FEATURE(f) f
#define TARVEX_COMMA_FEATURE(f) "," f
#define TARVEX_CPU_HAS(f) &&__builtin_cpu_supports(f)
#define TARVEX_TARGET_V3 TARVEX_V3_FEATURES(TARVEX_FEATURE, TARVEX_COMMA_FEATURE)
#define TARVEX_TARGET_V4 TARVEX_V4_FEATURES(TARVEX_FEATURE, TARVEX_COMMA_FEATURE)

bool cpu_has_v3() {
    __builtin_cpu_init();
    return true TARVEX_V3_FEATURES(TARVEX_CPU_HAS, TARVEX_CPU_HAS);
}
bool cpu_has_v4() {
    __builtin_cpu_init();
    return true TARVEX_V4_FEATURES(TARVEX_CPU_HAS, TARVEX_CPU_HAS);
}
#else
// GCC names the levels both in the target and in the check. Its generic
// tuning prefers 256-bit vectors even where AVX-512 exists; the full width
// pays off here, where the work is arithmetic, not memory.
#define TARVEX_TARGET_V3 "arch=x86-64-v3"
#define TARVEX_TARGET_V4 "arch=x86-64-v4,prefer-vector-width=512"

bool cpu_has_v3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v3");
}
bool cpu_has_v4() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v4");
}
#endif

// The paths, narrowest first: name, the function attribute that sets its
// instruction set (none: the build's own), its CPU check, its packing.
#define TARVEX_SIMD_PATHS(ROW)                                                   \
    ROW(baseline, , always, tiles::ScalarPacking)                                \
    ROW(avx2, target(TARVEX_TARGET_V3), cpu_has_v3, tiles::ScalarPacking)        \
    ROW(avx512, target(TARVEX_TARGET_V4), cpu_has_v4, tiles::CompressPacking)

#else

// Every other target: the build's own instruction set, which the compiler
// vectorises for (NEON on aarch64).
#define TARVEX_SIMD_PATHS(ROW) ROW(baseline, , always, tiles::ScalarPacking)

#endif

// The same tile loop compiled once per path. `flatten` pulls the passes and
// the math kernels into each variant, so every one of them is built for that
// variant's instruction set; an out-of-line inline function would be shared
// by all of them and built for the baseline only. No variant allows
// contraction into FMA (the build says -ffp-contract=off), so their bits
// agree.
#define TARVEX_RANGE_SOLVER(name, target_attribute, check, Packing)                      \
    __attribute__((flatten)) __attribute__((target_attribute)) void solve_range_##name(  \
        std::int32_t begin, std::int32_t end, const float* a, const float* b,            \
        const float* c, const float* d, float* out) {                                    \
        tiles::solve_tiles<Packing>(begin, end, a, b, c, d, out);                        \
    }
TARVEX_SIMD_PATHS(TARVEX_RANGE_SOLVER)

#define TARVEX_PATH_ROW(name, target_attribute, check, Packing) {#name, &check, &solve_range_##name},
constexpr SimdPath paths[] = {TARVEX_SIMD_PATHS(TARVEX_PATH_ROW)};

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
