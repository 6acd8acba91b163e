#include "selftest/random_fill.h"

#include <random>

#include "selftest/coefficient_draw.h"

namespace tarvex {

// One engine hands out every value in turn, so the fill runs on the calling
// thread: a team taking turns at the engine under a lock only added the
// hand-offs (two threads took 1.5 times as long as one for ten million values).
void fill_coefficients_from_seed(std::int32_t n, float* target, std::uint32_t seed) {
    // The seed is widened without sign extension; the engine's first draw
    // regenerates its whole state.
    std::mt19937_64 engine(static_cast<std::uint64_t>(seed));
    std::int32_t i = 0;
    while (i < n) {
        const auto value = coefficient_from_draw(engine());
        if (value) target[i++] = static_cast<float>(*value);
    }
}

void fill_random_coefficients(std::int32_t n, float* target) {
    std::random_device device("default");
    const auto seed = static_cast<std::uint32_t>(device());
    fill_coefficients_from_seed(n, target, seed);
}

}  // namespace tarvex
