#include "selftest/random_fill.h"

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

void fill_share(IndexRange share, float* target, std::mt19937_64& engine) {
    std::int32_t i = share.begin;
    while (i < share.end) {
        const std::int32_t stop = i + std::min(values_per_turn, share.end - i);
#pragma omp critical(tarvex_random_fill_engine)
        while (i < stop) {
            const auto value = coefficient_from_draw(engine());
            if (value) target[i++] = static_cast<float>(*value);
        }
    }
}

}  // namespace

void fill_coefficients_from_seed(std::int32_t n, float* target, std::uint32_t seed) {
    // The seed is widened without sign extension; the engine's first draw
    // regenerates its whole state.
    std::mt19937_64 engine(static_cast<std::uint64_t>(seed));
#pragma omp parallel if (parallel_regions_allowed())
    fill_share(own_share(n), target, engine);
}

void fill_random_coefficients(std::int32_t n, float* target) {
    std::random_device device("default");
    const auto seed = static_cast<std::uint32_t>(device());
    fill_coefficients_from_seed(n, target, seed);
}

}  // namespace tarvex
