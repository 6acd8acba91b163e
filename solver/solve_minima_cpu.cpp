#include <omp.h>

#include <algorithm>
#include <new>

#include "solver/fork_guard.h"
#include "solver/partition.h"
#include "solver/solve_minima.h"
#include "solver/tiles/tile_scratch.h"

namespace tarvex {
namespace {

// The work between two checks for an interruption: 512 tiles, a millisecond
// or less of one thread's time, so that a stop comes within a few
// milliseconds while the checks and the restart of the tile loop's
// prefetching cost nothing measurable.
constexpr std::int32_t quartics_per_check = 512 * tiles::tile_size;

}  // namespace

bool solve_minima_on_path(SimdPath path, std::int32_t n, const float* a, const float* b,
                          const float* c, const float* d, float* out,
                          const Interruption* interruption) {
    if (n < 0) throw std::bad_array_new_length();
    const RangeSolver solve_range = path.solve_range;
    if (n <= serial_threshold) {
        solve_range(0, n, a, b, c, d, out);
        return true;
    }
    // One region: the reduction and the root selection of a tile follow each
    // other on the same thread, so no barrier is needed between them.
    const bool parallel = parallel_regions_allowed();
    if (interruption == nullptr) {
#pragma omp parallel if (parallel)
        {
            const IndexRange share = own_share(n);
            solve_range(share.begin, share.end, a, b, c, d, out);
        }
        return true;
    }
    TeamStop stop(interruption);
#pragma omp parallel if (parallel)
    {
        const IndexRange share = own_share(n);
        const bool calling_thread = omp_get_thread_num() == 0;
        // 64-bit, so that stepping past the end of a share near 2³¹ cannot overflow.
        for (std::int64_t begin = share.begin; begin < share.end; begin += quartics_per_check) {
            if (stop.check(calling_thread)) break;
            const std::int64_t end = std::min<std::int64_t>(begin + quartics_per_check, share.end);
            solve_range(static_cast<std::int32_t>(begin), static_cast<std::int32_t>(end), a, b, c,
                        d, out);
        }
        stop.finish(calling_thread, omp_get_num_threads());
    }
    return !stop.stopped();
}

void solve_minima_on_path(SimdPath path, std::int32_t n, const float* a, const float* b,
                          const float* c, const float* d, float* out) {
    solve_minima_on_path(path, n, a, b, c, d, out, nullptr);
}

void solve_minima_cpu(std::int32_t n, const float* a, const float* b, const float* c,
                      const float* d, float* out) {
    solve_minima_on_path(best_simd_path(), n, a, b, c, d, out, nullptr);
}

bool solve_minima_cpu(std::int32_t n, const float* a, const float* b, const float* c,
                      const float* d, float* out, const Interruption& interruption) {
    return solve_minima_on_path(best_simd_path(), n, a, b, c, d, out, &interruption);
}

}  // namespace tarvex
