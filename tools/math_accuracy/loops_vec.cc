// Built with the vectoriser on (-O3); -fopt-info-vec-optimized on this file is
// how the driver proves each kernel loop vectorises.
#define LOOP_NS vec
#include "loops.inc"
