#include <new>

#include "solver/fork_guard.h"
#include "solver/partition.h"
#include "solver/solve_minima.h"

namespace tarvex {

void solve_minima_on_path(SimdPath path, std::int32_t n, const float* a, const float* b,
                          const float* c, const float* d, float* out) {
    if (n < 0) throw std::bad_array_new_length();
    const RangeSolver solve_range = path.solve_range;
    if (n <= serial_threshold) {
        solve_range(0, n, a, b, c, d, out);
        return;
    }
    // One region: the reduction and the root selection of a tile follow each
    // other on the same thread, so no barrier is needed between them.
    const bool parallel = parallel_regions_allowed();
#pragma omp parallel if (parallel)
    {
        const IndexRange share = own_share(n);
        solve_range(share.begin, share.end, a, b, c, d, out);
    }
}

void solve_minima_cpu(std::int32_t n, const float* a, const float* b, const float* c,
                      const float* d, float* out) {
    solve_minima_on_path(best_simd_path(), n, a, b, c, d, out);
}

}  // namespace tarvex
