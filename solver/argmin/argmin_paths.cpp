#include "solver/argmin/argmin_paths.h"

#include "solver/argmin/argmin_tile.h"
#if defined(__x86_64__)
#include "solver/argmin/avx2_stages.h"
#include "solver/argmin/avx512_stages.h"
#endif

namespace tarvex::argmin {
namespace {

// The bit-level stages each path runs (see `PortableStages`).
#define TARVEX_ARGMIN_STAGES_baseline PortableStages
#define TARVEX_ARGMIN_STAGES_avx2 avx2::Stages
#define TARVEX_ARGMIN_STAGES_avx512 avx512::Stages
// The minimiser has no NEON stages of its own: its portable stages, as the
// compiler vectorises them.
#define TARVEX_ARGMIN_STAGES_neon PortableStages

// The tile kernel once per path of solver/simd_targets.h; `flatten` builds
// the whole kernel into each variant for its instruction set.
#define TARVEX_ARGMIN_TILE(name, target_attribute, check)                                     \
    __attribute__((flatten)) __attribute__((target_attribute)) void tile_##name(              \
        std::int64_t len, const double* a, const double* b, const double* c, const double* d, \
        double* x) {                                                                          \
        solve_tile<TARVEX_ARGMIN_STAGES_##name>(len, a, b, c, d, x);                          \
    }                                                                                         \
    __attribute__((flatten)) __attribute__((target_attribute)) void bounded_tile_##name(      \
        std::int64_t len, const double* a, const double* b, const double* c, const double* d, \
        const double* lo, const double* hi, double* x) {                                      \
        solve_bounded_tile<TARVEX_ARGMIN_STAGES_##name>(len, a, b, c, d, lo, hi, x);          \
    }
TARVEX_SIMD_PATHS(TARVEX_ARGMIN_TILE)
#undef TARVEX_ARGMIN_TILE

#define TARVEX_ARGMIN_ROW(name, target_attribute, check) &tile_##name,
constexpr TileSolver tiles[] = {TARVEX_SIMD_PATHS(TARVEX_ARGMIN_ROW)};
#undef TARVEX_ARGMIN_ROW
static_assert(sizeof tiles / sizeof tiles[0] == simd_path_count, "one variant per path");

#define TARVEX_ARGMIN_ROW(name, target_attribute, check) &bounded_tile_##name,
constexpr BoundedTileSolver bounded_tiles[] = {TARVEX_SIMD_PATHS(TARVEX_ARGMIN_ROW)};
#undef TARVEX_ARGMIN_ROW

}  // namespace

TileSolver tile_solver(SimdPathId path) { return tiles[static_cast<std::size_t>(path)]; }

BoundedTileSolver bounded_tile_solver(SimdPathId path) {
    return bounded_tiles[static_cast<std::size_t>(path)];
}

}  // namespace tarvex::argmin
