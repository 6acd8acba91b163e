#include "selftest/dry_run.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>
#include <memory>

#include "selftest/quartic_batch.h"
#include "selftest/random_fill.h"
#include "solver/solve_minima.h"

namespace tarvex {
namespace {

constexpr const char* rule = "######################################################";
constexpr int timed_runs = 10;

// A monotonic clock: a wall-clock adjustment during a run would show as a
// wrong or even negative time.
using Clock = std::chrono::steady_clock;

// Single precision in this order, so the printed times are reproducible from
// the tick counts.
float milliseconds(Clock::duration span) {
    const std::int64_t ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(span).count();
    return static_cast<float>(ticks) / 1e9f * 1000.0f;
}

}  // namespace

// Frozen: see docs/compatibility.md (the report).
bool dry_run(std::int32_t n, const Interruption& interruption) {
    std::cout << rule << std::endl;
    std::cout << "A quick test to evaluate overall functionality and performance" << std::endl;
    std::cout << rule << std::endl;

    QuarticBatch batch(n);
    const BatchFloats result = make_batch_floats(n);

    std::cout << "generating data..." << std::endl;
    const CoefficientFill fill = [&](std::int32_t count, float* target) {
        return fill_random_coefficients(count, target, &interruption);
    };
    if (!generate_quartics(n, batch, fill, &interruption)) return false;
    std::cout << "done!" << std::endl;
    std::cout << "####################### CPU ##########################" << std::endl;
    std::cout << rule << std::endl;
    std::cout << rule << std::endl;

    // The result's pages are written once before the clock runs, as an
    // array zeroed up front would have been, so that the first run does not
    // pay for their first touch; in pieces, for Ctrl-C.
    constexpr std::int32_t floats_per_piece = 1 << 20;
    for (std::int32_t begin = 0; begin < n; begin += std::min(floats_per_piece, n - begin)) {
        if (asks_to_stop(interruption)) return false;
        std::fill_n(result.get() + begin, std::min(floats_per_piece, n - begin), 0.0f);
    }

    // Only the solver lies between the clock readings; printing is left
    // unflushed so that it costs the runs as little as possible.
    float time_sum = 0.0f;
    for (int run = 0; run < timed_runs; ++run) {
        // A small batch is solved without asking, so ask between the runs too.
        if (asks_to_stop(interruption)) return false;
        const Clock::time_point t0 = Clock::now();
        const bool solved = solve_minima_cpu(n, batch.a.get(), batch.b.get(), batch.c.get(),
                                             batch.d.get(), result.get(), interruption);
        const Clock::time_point t1 = Clock::now();
        if (!solved) return false;
        const float run_ms = milliseconds(t1 - t0);
        std::cout << "Time (ms): " << run_ms << '\n';
        time_sum += run_ms;
    }

    // An empty batch has no first minimum; NaN keeps the report's shape.
    const float x_min = n > 0 ? result[0] : std::numeric_limits<float>::quiet_NaN();
    std::cout << "x_min: " << x_min << '\n';
    std::cout << "avgTime (ms): " << time_sum / timed_runs << '\n';
    return true;
}

}  // namespace tarvex
