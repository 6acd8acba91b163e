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

// Float64 coefficients are rounded this many at a time into buffers on the
// thread's stack (8 KiB for the four), which the solver then reads from
// the cache.
constexpr std::int32_t rounding_chunk = 2 * tiles::tile_size;

// Carried for AVX-512 and AVX2 too on x86-64, picked when the library
// loads: the rounding is a pass of its own over data in the cache.
#if defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
void round_to_floats(std::int32_t len, const double* __restrict in, float* __restrict out) {
    for (std::int32_t i = 0; i < len; ++i) out[i] = static_cast<float>(in[i]);
}

// Solves [begin, end), rounding float64 coefficients a chunk at a time. A
// quartic's result depends on its own coefficients only, so solving in
// chunks changes nothing.
void solve_range_rounding(RangeSolver solve_range, std::int32_t begin, std::int32_t end,
                          const Coefficients (&coefficients)[4], float* out) {
    alignas(64) float rounded[4][rounding_chunk];
    for (std::int32_t start = begin; start < end; start += rounding_chunk) {
        const std::int32_t len = std::min(rounding_chunk, end - start);
        const float* in[4];
        for (int k = 0; k < 4; ++k) {
            if (coefficients[k].doubles != nullptr) {
                round_to_floats(len, coefficients[k].doubles + start, rounded[k]);
                in[k] = rounded[k];
            } else {
                in[k] = coefficients[k].floats + start;
            }
        }
        solve_range(0, len, in[0], in[1], in[2], in[3], out + start);
    }
}

// Runs solve(begin, end) over [0, n): on the calling thread for small
// batches, else shared among the team, asking `interruption` (if any)
// between pieces of the work. Says whether it ran to the end.
template <typename SolveRange>
bool solve_in_team(std::int32_t n, const SolveRange& solve, const Interruption* interruption) {
    if (n < 0) throw std::bad_array_new_length();
    if (n <= serial_threshold) {
        solve(0, n);
        return true;
    }
    // One region: the reduction and the root selection of a tile follow each
    // other on the same thread, so no barrier is needed between them.
    const bool parallel = parallel_regions_allowed();
    if (interruption == nullptr) {
#pragma omp parallel if (parallel)
        {
            const IndexRange share = own_share(n);
            solve(share.begin, share.end);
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
            solve(static_cast<std::int32_t>(begin), static_cast<std::int32_t>(end));
        }
        stop.finish(calling_thread, omp_get_num_threads());
    }
    return !stop.stopped();
}

}  // namespace

bool solve_minima_on_path(SimdPath path, std::int32_t n, const float* a, const float* b,
                          const float* c, const float* d, float* out,
                          const Interruption* interruption) {
    const RangeSolver solve_range = path.solve_range;
    return solve_in_team(
        n, [&](std::int32_t begin, std::int32_t end) { solve_range(begin, end, a, b, c, d, out); },
        interruption);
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

bool solve_minima_cpu(std::int32_t n, const Coefficients (&coefficients)[4], float* out,
                      const Interruption& interruption) {
    bool any_doubles = false;
    for (const Coefficients& each : coefficients) any_doubles |= each.doubles != nullptr;
    if (!any_doubles)
        return solve_minima_cpu(n, coefficients[0].floats, coefficients[1].floats,
                                coefficients[2].floats, coefficients[3].floats, out, interruption);
    const RangeSolver solve_range = best_simd_path().solve_range;
    return solve_in_team(
        n,
        [&](std::int32_t begin, std::int32_t end) {
            solve_range_rounding(solve_range, begin, end, coefficients, out);
        },
        &interruption);
}

}  // namespace tarvex
