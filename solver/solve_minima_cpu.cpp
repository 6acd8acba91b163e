#include "solver/solve_minima.h"

#include "solver/fork_guard.h"
#include "solver/scratch_set.h"

namespace tarvex {

void solve_minima_cpu(std::int32_t n, const float* a, const float* b, const float* c,
                      const float* d, float* out) {
    ScratchSet scratch(n);
    const bool parallel = parallel_regions_allowed();
#pragma omp parallel if (parallel)
    reduce_cubics(n, a, b, c, d, scratch);
    // The end of the first region orders every write of the reduction
    // before any read of the root selection.
#pragma omp parallel if (parallel)
    select_roots(n, a, b, c, d, scratch, out);
}

}  // namespace tarvex
