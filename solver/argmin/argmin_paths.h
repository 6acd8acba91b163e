// The instruction-set variants of the tile kernel.
#pragma once

#include <cstdint>

#include "solver/simd_path.h"

namespace tarvex::argmin {

using TileSolver = void (*)(std::int64_t len, const double* a, const double* b, const double* c,
                            const double* d, double* x);
using BoundedTileSolver = void (*)(std::int64_t len, const double* a, const double* b,
                                   const double* c, const double* d, const double* lo,
                                   const double* hi, double* x);

// The tile kernel compiled for the path, which must be supported. Every
// variant runs the same source without contraction and gives the same bits.
TileSolver tile_solver(SimdPathId path);
BoundedTileSolver bounded_tile_solver(SimdPathId path);

}  // namespace tarvex::argmin
