#include "solver/argmin/argmin_paths.h"

#include "solver/argmin/argmin_tile.h"

// The same target spellings as the float32 solver's variants.
#if defined(__clang__)
#define TARVEX_ARGMIN_V3 "avx2,fma,bmi,bmi2,lzcnt,movbe,f16c"
#define TARVEX_ARGMIN_V4 TARVEX_ARGMIN_V3 ",avx512f,avx512bw,avx512cd,avx512dq,avx512vl"
#else
#define TARVEX_ARGMIN_V3 "arch=x86-64-v3"
#define TARVEX_ARGMIN_V4 "arch=x86-64-v4,prefer-vector-width=512"
#endif

namespace tarvex::argmin {
namespace {

// `flatten` builds the whole kernel into each variant for its instruction set.
__attribute__((flatten)) void tile_baseline(std::int64_t len, const double* a, const double* b,
                                            const double* c, const double* d, double* x) {
    solve_tile(len, a, b, c, d, x);
}

__attribute__((target(TARVEX_ARGMIN_V3), flatten)) void tile_avx2(
    std::int64_t len, const double* a, const double* b, const double* c, const double* d,
    double* x) {
    solve_tile(len, a, b, c, d, x);
}

__attribute__((target(TARVEX_ARGMIN_V4), flatten)) void tile_avx512(
    std::int64_t len, const double* a, const double* b, const double* c, const double* d,
    double* x) {
    solve_tile(len, a, b, c, d, x);
}

}  // namespace

TileSolver tile_solver(SimdPath path) {
    switch (path) {
        case SimdPath::avx512: return &tile_avx512;
        case SimdPath::avx2: return &tile_avx2;
        case SimdPath::baseline: break;
    }
    return &tile_baseline;
}

}  // namespace tarvex::argmin
