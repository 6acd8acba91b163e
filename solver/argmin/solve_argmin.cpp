#include "solver/argmin/solve_argmin.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>

#include "solver/argmin/argmin_paths.h"
#include "solver/argmin/argmin_tile.h"
#include "solver/argmin/batch_layout.h"
#include "solver/fork_guard.h"

namespace tarvex {
namespace {

using argmin::tile_size;

struct Batch {
    argmin::TileSolver solve;
    argmin::BoundedTileSolver solve_bounded;  // with bounds only
    const argmin::BatchLayout& layout;
};

// The calling thread asks the interruption about once per millisecond of
// its work, as the quartic solver does. A tile takes microseconds, so the
// clock is read only every few tiles; a call with nothing to ask never
// reads it.
class AskingPace {
public:
    explicit AskingPace(bool asks)
        : asks_(asks), last_(asks ? Clock::now() : Clock::time_point()) {}

    bool due() {
        if (!asks_ || ++tiles_ % 16 != 0) return false;
        const Clock::time_point now = Clock::now();
        if (now - last_ < std::chrono::milliseconds(1)) return false;
        last_ = now;
        return true;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool asks_;
    Clock::time_point last_;
    unsigned tiles_ = 0;
};

// Solves the tiles of [begin, end); with a team's stop (only where there is
// an interruption to ask), checks it between tiles and ends there when it
// says so.
void solve_range(const Batch& batch, std::int64_t begin, std::int64_t end, TeamStop* stop,
                 bool calling_thread) {
    alignas(64) double buffers[argmin::BatchLayout::max_inputs + 1][tile_size];
    const int results = batch.layout.inputs();
    AskingPace pace(stop != nullptr && calling_thread);
    for (std::int64_t start = begin; start < end; start += tile_size) {
        if (stop != nullptr && stop->check(pace.due())) return;
        const std::int64_t len = std::min(tile_size, end - start);
        const double* v[argmin::BatchLayout::max_inputs];
        batch.layout.read_tile(start, len, buffers, v);
        if (batch.solve_bounded) {
            batch.solve_bounded(len, v[0], v[1], v[2], v[3], v[4], v[5], buffers[results]);
        } else {
            batch.solve(len, v[0], v[1], v[2], v[3], buffers[results]);
        }
        batch.layout.write_tile(start, len, buffers[results]);
    }
}

// OpenMP's static schedule without a chunk size, over 64-bit indices, in
// whole tiles so that no tile is split between threads.
void share_of(std::int64_t n, int threads, int thread, std::int64_t& begin, std::int64_t& end) {
    const std::int64_t tiles = (n + tile_size - 1) / tile_size;
    const std::int64_t base = tiles / threads, extra = tiles % threads;
    const std::int64_t first = thread * base + std::min<std::int64_t>(thread, extra);
    const std::int64_t count = base + (thread < extra ? 1 : 0);
    begin = std::min(n, first * tile_size);
    end = std::min(n, (first + count) * tile_size);
}

}  // namespace

bool solve_argmin_on_path(SimdPathId path, const ArgminShape& shape,
                          const ArgminInput (&coefficients)[4], ArgminOutput out,
                          const Interruption* interruption, const ArgminBounds* bounds) {
    if (shape.ndim < 0 || shape.ndim > argmin_max_dims)
        throw std::invalid_argument("a batch's shape has from 0 to 64 dimensions");
    bool empty = false;
    for (int d = 0; d < shape.ndim; ++d) {
        if (shape.extents[d] < 0)
            throw std::invalid_argument("a batch cannot hold a negative number of quartics");
        empty |= shape.extents[d] == 0;
    }
    if (empty) return true;
    std::int64_t n = 1;
    for (int d = 0; d < shape.ndim; ++d) {
        if (shape.extents[d] > std::numeric_limits<std::int64_t>::max() / n)
            throw std::invalid_argument(
                "a batch's shape holds more quartics than an index can count");
        n *= shape.extents[d];
    }
    const argmin::BatchLayout layout(shape, coefficients, bounds, out);
    const Batch batch{argmin::tile_solver(path),
                      bounds ? argmin::bounded_tile_solver(path) : nullptr, layout};
    if (n <= argmin_serial_threshold) {
        solve_range(batch, 0, n, nullptr, true);
        return true;
    }
    const bool parallel = parallel_regions_allowed();
    TeamStop stop(interruption);
#pragma omp parallel if (parallel)
    {
        const bool calling_thread = omp_get_thread_num() == 0;
        std::int64_t begin, end;
        share_of(n, omp_get_num_threads(), omp_get_thread_num(), begin, end);
        solve_range(batch, begin, end, interruption != nullptr ? &stop : nullptr, calling_thread);
        if (interruption != nullptr) stop.finish(calling_thread, omp_get_num_threads());
    }
    return !stop.stopped();
}

bool solve_argmin_on_path(SimdPathId path, std::int64_t n, const ArgminInput (&coefficients)[4],
                          ArgminOutput out, const Interruption* interruption,
                          const ArgminBounds* bounds) {
    if (n < 0) throw std::invalid_argument("a batch cannot hold a negative number of quartics");
    return solve_argmin_on_path(path, ArgminShape{1, &n}, coefficients, out, interruption, bounds);
}

bool solve_argmin(const ArgminShape& shape, const ArgminInput (&coefficients)[4], ArgminOutput out,
                  const Interruption* interruption) {
    return solve_argmin_on_path(best_simd_path().id, shape, coefficients, out, interruption);
}

bool solve_bounded_argmin(const ArgminShape& shape, const ArgminInput (&coefficients)[4],
                          const ArgminBounds& bounds, ArgminOutput out,
                          const Interruption* interruption) {
    return solve_argmin_on_path(best_simd_path().id, shape, coefficients, out, interruption,
                                &bounds);
}

bool solve_argmin(std::int64_t n, const ArgminInput (&coefficients)[4], ArgminOutput out,
                  const Interruption* interruption) {
    return solve_argmin_on_path(best_simd_path().id, n, coefficients, out, interruption);
}

}  // namespace tarvex
