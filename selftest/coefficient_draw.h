// Turning one raw 64-bit engine draw into a whole coefficient from -100 to 100.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace tarvex {

inline constexpr std::int32_t coefficient_low = -100;
inline constexpr std::int32_t coefficient_high = 100;

// Downscaling with rejection, all in unsigned 64-bit arithmetic. Written out
// rather than left to std::uniform_int_distribution: libstdc++ maps a full
// 64-bit draw with a 128-bit multiply instead, which puts the draws at every
// boundary between two values on the other side and rejects other draws, so
// the same engine output would give different coefficients.
inline constexpr std::uint64_t coefficient_count =
    static_cast<std::uint64_t>(static_cast<std::int64_t>(coefficient_high) - coefficient_low) + 1;
inline constexpr std::uint64_t draw_scaling =
    std::numeric_limits<std::uint64_t>::max() / coefficient_count;
inline constexpr std::uint64_t draw_limit = coefficient_count * draw_scaling;

static_assert(coefficient_count == 201);
static_assert(draw_scaling == 91774846137858465ULL);
static_assert(draw_limit == 18446744073709551465ULL);

// The coefficient a draw stands for, or nothing for one of the 151 draws at
// or above the limit, which would make the top value more likely than the rest.
inline std::optional<std::int32_t> coefficient_from_draw(std::uint64_t z) {
    if (z >= draw_limit) return std::nullopt;
    return static_cast<std::int32_t>(z / draw_scaling) + coefficient_low;
}

}  // namespace tarvex
