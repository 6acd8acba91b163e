// The AVX2 variant of the tile: the vector tile (vector_tile.h) over the
// AVX2 layer (avx2_vector.h), with the portable passes for the tiles it
// does not take.
#pragma once

#if defined(__x86_64__)

#include "solver/tiles/avx2_vector.h"
#include "solver/tiles/vector_tile.h"

namespace tarvex {
namespace tiles {

using Avx2Steps = VectorSteps<Avx2Vector>;

}  // namespace tiles
}  // namespace tarvex

#endif  // defined(__x86_64__)
