#include "solver/narrow_doubles.h"

#include <omp.h>

#include <cmath>
#include <limits>

#include "solver/fork_guard.h"

namespace tarvex {
namespace {

constexpr double smallest_normal = 0x1p-126;
constexpr double largest = static_cast<double>(std::numeric_limits<float>::max());

// Branch-free, so that the loop vectorises; the x86-64 build carries it
// for AVX-512 and AVX2 too, picked when the library loads, since a short
// array is read from the cache and the test is then what takes the time. A
// NaN fails every comparison.
#if defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
bool all_quiet_in(std::int64_t begin, std::int64_t end, const double* __restrict in) {
    int all = 1;
    for (std::int64_t i = begin; i < end; ++i) {
        const double x = in[i];
        const double magnitude = std::fabs(x);
        all &= (x == 0.0) | ((magnitude >= smallest_normal) & (magnitude <= largest));
    }
    return all != 0;
}

// The calling thread's share of n in the enclosing parallel region.
void own_share(std::int64_t n, std::int64_t& begin, std::int64_t& end) {
    const std::int64_t threads = omp_get_num_threads();
    const std::int64_t thread = omp_get_thread_num();
    const std::int64_t base = n / threads;
    const std::int64_t extra = n % threads;
    begin = thread * base + (thread < extra ? thread : extra);
    end = begin + base + (thread < extra ? 1 : 0);
}

}  // namespace

bool narrows_quietly(std::int64_t n, const double* in) {
    // Not even a region of one thread for short arrays: starting one costs
    // far more than the test.
    if (n < narrow_parallel_from || !parallel_regions_allowed()) return all_quiet_in(0, n, in);
    int all_quiet = 1;
#pragma omp parallel reduction(& : all_quiet)
    {
        std::int64_t begin;
        std::int64_t end;
        own_share(n, begin, end);
        all_quiet &= all_quiet_in(begin, end, in);
    }
    return all_quiet != 0;
}

}  // namespace tarvex
