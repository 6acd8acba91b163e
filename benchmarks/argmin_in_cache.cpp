// Nanoseconds per quartic of the global minimiser's tile kernel on each
// instruction-set path, one thread, data in cache (n = 4096 random integer
// quartics, a > 0, solved in tiles of 256), without the Python call around
// it: the best of 2000 samples of 4 passes each, so that a busy machine's
// interruptions drop out. Prints a hash of the results, which must be the
// same on every path. Build and run from the repository root, with the
// module's libraries and floating-point rules (CMake target argmin_in_cache,
// option TARVEX_BENCHMARKS):
//   bash benchmarks/in_cache.sh argmin_in_cache
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "solver/argmin/argmin_paths.h"
#include "solver/argmin/argmin_tile.h"
#include "solver/simd_path.h"

int main() {
    using namespace tarvex;
    constexpr int n = 4096;
    constexpr int passes = 4;
    alignas(64) static double a[n], b[n], c[n], d[n], out[n];
    std::mt19937 generator(2024);
    std::uniform_int_distribution<int> coefficient(-100, 100);
    for (int i = 0; i < n; ++i) {
        a[i] = std::abs(coefficient(generator));
        if (a[i] == 0) a[i] = 1;
        b[i] = coefficient(generator);
        c[i] = coefficient(generator);
        d[i] = coefficient(generator);
    }
    for (const SimdPath& path : simd_paths()) {
        if (!path.cpu_supports()) continue;
        const argmin::TileSolver tile = argmin::tile_solver(path.id);
        double best = 1e300;
        for (int sample = 0; sample < 2000; ++sample) {
            const auto start = std::chrono::steady_clock::now();
            for (int pass = 0; pass < passes; ++pass) {
                for (int i = 0; i < n; i += argmin::tile_size)
                    tile(argmin::tile_size, a + i, b + i, c + i, d + i, out + i);
                asm volatile("" ::: "memory");
            }
            const std::chrono::duration<double, std::nano> took =
                std::chrono::steady_clock::now() - start;
            if (took.count() / (passes * n) < best) best = took.count() / (passes * n);
        }
        std::uint64_t hash = 0;
        for (int i = 0; i < n; ++i) {
            std::uint64_t bits;
            std::memcpy(&bits, &out[i], sizeof bits);
            hash = hash * 1000003 ^ bits;
        }
        std::printf("%-8s %.2f ns/quartic (one thread, n = %d), results %016llx\n", path.name, best,
                    n, static_cast<unsigned long long>(hash));
    }
}
