#include "solver/simd_path.h"

#include "solver/tiles/avx512_tiles.h"
#include "solver/tiles/solve_tiles.h"

// GCC names the x86-64 levels directly; clang 14 (which builds the fuzzer)
// knows neither the level names in a builtin nor GCC's vector-width option,
// so it gets the same levels spelled as feature lists.
#if defined(__clang__)
#define TARVEX_TARGET_V3 "avx2,fma,bmi,bmi2,lzcnt,movbe,f16c"
#define TARVEX_TARGET_V4 TARVEX_TARGET_V3 ",avx512f,avx512bw,avx512cd,avx512dq,avx512vl"
#else
#define TARVEX_TARGET_V3 "arch=x86-64-v3"
#define TARVEX_TARGET_V4 "arch=x86-64-v4,prefer-vector-width=512"
#endif

namespace tarvex {
namespace {

#if defined(__clang__)
bool cpu_has_level(int level) {
    const bool v3 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                    __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    if (level == 3) return v3;
    return v3 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
}
#else
bool cpu_has_level(int level) {
    return level == 3 ? __builtin_cpu_supports("x86-64-v3") : __builtin_cpu_supports("x86-64-v4");
}
#endif

// The same tile loop compiled three times. `flatten` pulls the passes and
// the math kernels into each variant, so every one of them is built for
// that variant's instruction set; an out-of-line inline function would be
// shared by all three and built for the baseline only. No variant allows
// contraction into FMA (the build says -ffp-contract=off), so their bits
// agree.
__attribute__((flatten)) void solve_range_baseline(std::int32_t begin, std::int32_t end,
                                                   const float* a, const float* b, const float* c,
                                                   const float* d, float* out) {
    solve_tiles<ScalarPacking>(begin, end, a, b, c, d, out);
}

__attribute__((target(TARVEX_TARGET_V3), flatten)) void solve_range_avx2(
    std::int32_t begin, std::int32_t end, const float* a, const float* b, const float* c,
    const float* d, float* out) {
    solve_tiles<ScalarPacking>(begin, end, a, b, c, d, out);
}

// GCC's generic tuning prefers 256-bit vectors even where AVX-512 exists;
// the full width pays off here, where the work is arithmetic, not memory.
__attribute__((target(TARVEX_TARGET_V4), flatten)) void solve_range_avx512(
    std::int32_t begin, std::int32_t end, const float* a, const float* b, const float* c,
    const float* d, float* out) {
    solve_tiles<Avx512Steps>(begin, end, a, b, c, d, out);
}

SimdPath detect_best_path() {
    if (simd_path_supported(SimdPath::avx512)) return SimdPath::avx512;
    if (simd_path_supported(SimdPath::avx2)) return SimdPath::avx2;
    return SimdPath::baseline;
}

}  // namespace

const char* simd_path_name(SimdPath path) {
    switch (path) {
        case SimdPath::avx512: return "avx512";
        case SimdPath::avx2: return "avx2";
        case SimdPath::baseline: break;
    }
    return "baseline";
}

bool simd_path_supported(SimdPath path) {
    __builtin_cpu_init();
    switch (path) {
        case SimdPath::avx512: return cpu_has_level(4);
        case SimdPath::avx2: return cpu_has_level(3);
        case SimdPath::baseline: break;
    }
    return true;
}

SimdPath best_simd_path() {
    static const SimdPath best = detect_best_path();
    return best;
}

RangeSolver range_solver(SimdPath path) {
    switch (path) {
        case SimdPath::avx512: return &solve_range_avx512;
        case SimdPath::avx2: return &solve_range_avx2;
        case SimdPath::baseline: break;
    }
    return &solve_range_baseline;
}

}  // namespace tarvex
