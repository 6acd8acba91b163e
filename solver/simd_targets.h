// The instruction sets the solver is compiled for, as one list that each
// dispatched loop expands, so that the variants, their names and their CPU
// checks cannot disagree. A loop gets one variant per path by expanding the
// list with a macro ROW(name, target_attribute, check) that defines
// `__attribute__((flatten)) __attribute__((target_attribute)) void
// loop_##name(...)`, and, expanding it once more into an array of those
// functions, finds the variant for a path at the index its SimdPathId gives
// (solver/simd_path.h; solver/simd_path.cpp does both for the tile loop).
#pragma once

namespace tarvex {
namespace simd {

bool always();
#if defined(__x86_64__)
bool cpu_runs_v3();  // x86-64-v3: AVX2 and friends
bool cpu_runs_v4();  // x86-64-v4: AVX-512 F, BW, CD, DQ, VL
#endif

}  // namespace simd
}  // namespace tarvex

#if defined(__x86_64__)

#if defined(__clang__)
// clang 14 (which builds the fuzzer) knows neither the x86-64 level names nor
// GCC's vector-width option, and its CPU check knows only some of a level's
// features (not lzcnt, movbe or f16c). So one list of the features it can
// check spells both the target and the check, and the two cannot drift
// apart; the features left out are none the solver's arithmetic uses.
#define TARVEX_V3_FEATURES(FIRST, NEXT) FIRST("avx2") NEXT("fma") NEXT("bmi") NEXT("bmi2")
#define TARVEX_V4_FEATURES(FIRST, NEXT) \
    TARVEX_V3_FEATURES(FIRST, NEXT)     \
    NEXT("avx512f") NEXT("avx512bw") NEXT("avx512cd") NEXT("avx512dq") NEXT("avx512vl")
#define TARVEX_FEATURE(f) f
#define TARVEX_COMMA_FEATURE(f) "," f
#define TARVEX_TARGET_V3 TARVEX_V3_FEATURES(TARVEX_FEATURE, TARVEX_COMMA_FEATURE)
#define TARVEX_TARGET_V4 TARVEX_V4_FEATURES(TARVEX_FEATURE, TARVEX_COMMA_FEATURE)
#else
// GCC names the levels both in the target and in the check. Its generic
// tuning prefers 256-bit vectors even where AVX-512 exists; the full width
// pays off here, where the work is arithmetic, not memory.
#define TARVEX_TARGET_V3 "arch=x86-64-v3"
#define TARVEX_TARGET_V4 "arch=x86-64-v4,prefer-vector-width=512"
#endif

// The paths, narrowest first: name, the function attribute that sets its
// instruction set (none: the build's own), its CPU check.
#define TARVEX_SIMD_PATHS(ROW)                                       \
    ROW(baseline, , ::tarvex::simd::always)                          \
    ROW(avx2, target(TARVEX_TARGET_V3), ::tarvex::simd::cpu_runs_v3) \
    ROW(avx512, target(TARVEX_TARGET_V4), ::tarvex::simd::cpu_runs_v4)

#elif defined(__aarch64__)

// 64-bit ARM: the portable passes as the compiler vectorises them for the
// build's instruction set (NEON, or SVE in an SVE build), and the
// hand-written NEON tile. Advanced SIMD is part of every AArch64 CPU, so the
// neon path needs neither a target attribute nor a CPU check of its own.
#define TARVEX_SIMD_PATHS(ROW)              \
    ROW(baseline, , ::tarvex::simd::always) \
    ROW(neon, , ::tarvex::simd::always)

#else

// Every other target: the build's own instruction set, which the compiler
// vectorises for.
#define TARVEX_SIMD_PATHS(ROW) ROW(baseline, , ::tarvex::simd::always)

#endif
