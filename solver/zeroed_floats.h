// Zero-filled float arrays with a single owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tarvex {

// n zero-filled floats. The signed count is widened with its sign, so a
// negative n becomes a huge unsigned size and operator new[] rejects it with
// std::bad_array_new_length before allocating anything.
inline std::unique_ptr<float[]> make_zeroed_floats(std::int32_t n) {
    const auto count = static_cast<std::size_t>(static_cast<std::int64_t>(n));
    return std::unique_ptr<float[]>(new float[count]());
}

}  // namespace tarvex
