#include "selftest/random_fill.h"

#include <omp.h>

#include <algorithm>
#include <random>

#include "selftest/coefficient_draw.h"
#include "solver/fork_guard.h"
#include "solver/partition.h"

namespace tarvex {
namespace {

// How many values a thread takes from the shared engine per turn. One turn
// per value would hand the lock and the engine's 2.5 KB of state from core to
// core for every element; a turn that ends as soon as it has its values still
// consumes exactly the draws a single thread would.
constexpr std::int32_t values_per_turn = 4096;

// The calling thread asks for an interruption every this many turns, about
// a millisecond of drawing.
constexpr std::int32_t turns_per_check = 64;

void fill_share(IndexRange share, float* target, std::mt19937_64& engine, TeamStop& stop) {
    const bool calling_thread = omp_get_thread_num() == 0;
    std::int32_t turns = 0;
    std::int32_t i = share.begin;
    while (i < share.end) {
        if (turns++ % turns_per_check == 0 ? stop.check(calling_thread) : stop.stopped()) break;
        const std::int32_t stop_at = i + std::min(values_per_turn, share.end - i);
#pragma omp critical(tarvex_random_fill_engine)
        while (i < stop_at) {
            const auto value = coefficient_from_draw(engine());
            if (value) target[i++] = static_cast<float>(*value);
        }
    }
    // The lock does not take turns fairly: one thread may draw its whole
    // share before the other starts.
    stop.finish(calling_thread, omp_get_num_threads());
}

}  // namespace

bool fill_coefficients_from_seed(std::int32_t n, float* target, std::uint32_t seed,
                                 const Interruption* interruption) {
    // The seed is widened without sign extension; the engine's first draw
    // regenerates its whole state.
    std::mt19937_64 engine(static_cast<std::uint64_t>(seed));
    TeamStop stop(interruption);
#pragma omp parallel if (parallel_regions_allowed())
    fill_share(own_share(n), target, engine, stop);
    return !stop.stopped();
}

void fill_coefficients_from_seed(std::int32_t n, float* target, std::uint32_t seed) {
    fill_coefficients_from_seed(n, target, seed, nullptr);
}

bool fill_random_coefficients(std::int32_t n, float* target, const Interruption* interruption) {
    std::random_device device("default");
    const auto seed = static_cast<std::uint32_t>(device());
    return fill_coefficients_from_seed(n, target, seed, interruption);
}

void fill_random_coefficients(std::int32_t n, float* target) {
    fill_random_coefficients(n, target, nullptr);
}

}  // namespace tarvex
