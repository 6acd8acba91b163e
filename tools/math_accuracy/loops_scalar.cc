// Built with -fno-tree-vectorize -fno-tree-slp-vectorize: the scalar code path
// that every vectorised result is compared against.
#define LOOP_NS scalar
#include "loops.inc"
