// The NEON variant of the tile: the vector tile (vector_tile.h) over the
// NEON layer (neon_vector.h), with the portable passes for the tiles it
// does not take.
#pragma once

#if defined(__aarch64__)

#include "solver/tiles/neon_vector.h"
#include "solver/tiles/vector_tile.h"

namespace tarvex {
namespace tiles {

using NeonSteps = VectorSteps<NeonVector>;

}  // namespace tiles
}  // namespace tarvex

#endif  // defined(__aarch64__)
