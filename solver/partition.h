// How a parallel region's indices are shared among its threads.
#pragma once

#include <omp.h>

#include <cstdint>

namespace tarvex {

struct IndexRange {
    std::int32_t begin;
    std::int32_t end;  // one past the last index
};

// OpenMP's static schedule without a chunk size: consecutive runs in thread
// order, the first n mod T threads taking one index more.
inline IndexRange static_share(std::int32_t n, std::int32_t threads, std::int32_t thread) {
    if (n <= 0) return {0, 0};
    const std::int32_t base = n / threads;
    const std::int32_t extra = n % threads;
    if (thread < extra) {
        const std::int32_t begin = thread * (base + 1);
        return {begin, begin + base + 1};
    }
    const std::int32_t begin = thread * base + extra;
    return {begin, begin + base};
}

// The share of the calling thread in the enclosing parallel region.
inline IndexRange own_share(std::int32_t n) {
    return static_share(n, omp_get_num_threads(), omp_get_thread_num());
}

}  // namespace tarvex
