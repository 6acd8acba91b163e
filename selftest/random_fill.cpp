#include "selftest/random_fill.h"

#include <algorithm>
#include <random>

#include "selftest/coefficient_draw.h"

namespace tarvex {
namespace {

// Values drawn between two questions to an interruption: a millisecond or so.
constexpr std::int32_t values_per_check = 1 << 18;

}  // namespace

// One engine hands out every value in turn, so the fill runs on the calling
// thread: a team taking turns at the engine under a lock only added the
// hand-offs (two threads took 1.5 times as long as one for ten million values).
bool fill_coefficients_from_seed(std::int32_t n, float* target, std::uint32_t seed,
                                 const Interruption* interruption) {
    // The seed is widened without sign extension; the engine's first draw
    // regenerates its whole state.
    std::mt19937_64 engine(static_cast<std::uint64_t>(seed));
    std::int32_t i = 0;
    while (i < n) {
        if (interruption != nullptr && asks_to_stop(*interruption)) return false;
        const std::int32_t stop_at = i + std::min(values_per_check, n - i);
        while (i < stop_at) {
            const auto value = coefficient_from_draw(engine());
            if (value) target[i++] = static_cast<float>(*value);
        }
    }
    return true;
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
