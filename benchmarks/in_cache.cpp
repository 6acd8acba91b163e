// Nanoseconds per quartic of each instruction-set path on one thread, data
// in cache (n = 1000 random integer quartics), without the Python call
// around it: the best of 3000 samples of 20 calls each, so that a busy
// machine's interruptions drop out. Build and run from the repository root,
// with the module's libraries and floating-point rules (CMake target
// in_cache, option TARVEX_BENCHMARKS):
//   bash benchmarks/in_cache.sh in_cache
#include <chrono>
#include <cstdio>
#include <random>

#include "solver/simd_path.h"

int main() {
    using namespace tarvex;
    constexpr int n = 1000;
    constexpr int calls = 20;
    alignas(64) static float a[n], b[n], c[n], d[n], out[n];
    std::mt19937 generator(2024);
    std::uniform_int_distribution<int> coefficient(-100, 100);
    for (int i = 0; i < n; ++i) {
        a[i] = static_cast<float>(coefficient(generator));
        if (a[i] == 0.0f) a[i] = 1.0f;
        b[i] = static_cast<float>(coefficient(generator));
        c[i] = static_cast<float>(coefficient(generator));
        d[i] = static_cast<float>(coefficient(generator));
    }
    for (const SimdPath& path : simd_paths()) {
        if (!path.cpu_supports()) continue;
        const RangeSolver solve = path.solve_range;
        double best = 1e300;
        for (int sample = 0; sample < 3000; ++sample) {
            const auto start = std::chrono::steady_clock::now();
            for (int call = 0; call < calls; ++call) {
                solve(0, n, a, b, c, d, out);
                asm volatile("" ::: "memory");
            }
            const std::chrono::duration<double, std::nano> took =
                std::chrono::steady_clock::now() - start;
            if (took.count() / (calls * n) < best) best = took.count() / (calls * n);
        }
        std::printf("%-8s %.2f ns/quartic (one thread, n = %d)\n", path.name, best, n);
    }
}
