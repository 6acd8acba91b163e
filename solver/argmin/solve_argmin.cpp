#include "solver/argmin/solve_argmin.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "solver/argmin/argmin_paths.h"
#include "solver/argmin/argmin_tile.h"
#include "solver/fork_guard.h"

namespace tarvex {
namespace {

using argmin::tile_size;

// A tile's stretch of one coefficient as doubles: the caller's own memory
// where it already is that, else converted into `buffer`.
const double* tile_values(const ArgminInput& in, std::int64_t start, std::int64_t len,
                          double* buffer) {
    if (in.repeated) {
        const double v = in.type == ArgminType::float32 ? static_cast<const float*>(in.data)[0]
                                                        : static_cast<const double*>(in.data)[0];
        std::fill(buffer, buffer + len, v);
        return buffer;
    }
    if (in.type == ArgminType::float64) return static_cast<const double*>(in.data) + start;
    const float* values = static_cast<const float*>(in.data) + start;
    for (std::int64_t i = 0; i < len; ++i) buffer[i] = values[i];
    return buffer;
}

void store(ArgminOutput out, std::int64_t start, std::int64_t len, const double* x) {
    if (out.type == ArgminType::float64) {
        std::memcpy(static_cast<double*>(out.data) + start, x, len * sizeof(double));
        return;
    }
    float* dst = static_cast<float*>(out.data) + start;
    for (std::int64_t i = 0; i < len; ++i) dst[i] = static_cast<float>(x[i]);
}

struct Batch {
    argmin::TileSolver solve;
    const ArgminInput* coefficients;
    ArgminOutput out;
};

// Stops are seen between tiles; a tile takes a few microseconds.
class StopSignal {
public:
    // The clock is read only where there is something to poll: a small call
    // should not pay for it.
    explicit StopSignal(ArgminPoll poll)
        : poll_(poll), last_(poll.poll ? Clock::now() : Clock::time_point()) {}

    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

    // Thread 0 only. Reads the clock every few tiles and polls when due.
    void tick() {
        if (poll_.poll == nullptr || ++ticks_ % 16 != 0) return;
        const Clock::time_point now = Clock::now();
        if (now - last_ < std::chrono::milliseconds(poll_interval_ms)) return;
        last_ = now;
        if (poll_.poll(poll_.context)) stopped_.store(true, std::memory_order_relaxed);
    }

private:
    using Clock = std::chrono::steady_clock;
    ArgminPoll poll_;
    Clock::time_point last_;
    unsigned ticks_ = 0;
    std::atomic<bool> stopped_{false};
};

void solve_range(const Batch& batch, std::int64_t begin, std::int64_t end, bool polls,
                 StopSignal& stop) {
    alignas(64) double buffers[5][tile_size];
    for (std::int64_t start = begin; start < end; start += tile_size) {
        if (stop.stopped()) return;
        if (polls) stop.tick();
        const std::int64_t len = std::min(tile_size, end - start);
        const double* v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = tile_values(batch.coefficients[k], start, len, buffers[k]);
        batch.solve(len, v[0], v[1], v[2], v[3], buffers[4]);
        store(batch.out, start, len, buffers[4]);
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

bool solve_argmin_on_path(SimdPathId path, std::int64_t n, const ArgminInput (&coefficients)[4],
                          ArgminOutput out, ArgminPoll poll) {
    if (n < 0) throw std::invalid_argument("a batch cannot hold a negative number of quartics");
    const Batch batch{argmin::tile_solver(path), coefficients, out};
    StopSignal stop(poll);
    if (n <= argmin_serial_threshold) {
        solve_range(batch, 0, n, true, stop);
        return !stop.stopped();
    }
    const bool parallel = parallel_regions_allowed();
#pragma omp parallel if (parallel)
    {
        std::int64_t begin, end;
        share_of(n, omp_get_num_threads(), omp_get_thread_num(), begin, end);
        solve_range(batch, begin, end, omp_get_thread_num() == 0, stop);
    }
    return !stop.stopped();
}

bool solve_argmin(std::int64_t n, const ArgminInput (&coefficients)[4], ArgminOutput out,
                  ArgminPoll poll) {
    return solve_argmin_on_path(best_simd_path().id, n, coefficients, out, poll);
}

}  // namespace tarvex
