// Nanoseconds per quartic of the global minimiser's tile on each
// instruction-set path, one thread, data in cache, without and with an
// interval, side by side: the same n = 4096 random integer quartics as
// benchmarks/argmin_in_cache.cpp, on random intervals [lo, lo + w] (lo
// uniform in [-3, 1], w in [0, 4]: about two in three global minima fall
// outside) and on the half line [0, inf) of a line search. Each figure is
// the best of 1000 samples of 4 passes, taken in turn. Prints a hash of the
// bounded results, which must be the same on every path. Build and run from
// the repository root (CMake target bounded_in_cache, option
// TARVEX_BENCHMARKS):
//   bash benchmarks/in_cache.sh bounded_in_cache
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "solver/argmin/argmin_paths.h"
#include "solver/argmin/argmin_tile.h"
#include "solver/simd_path.h"

namespace {

constexpr int n = 4096;
constexpr int passes = 4;

template <class Pass>
double best_of(Pass pass) {
    double best = 1e300;
    for (int sample = 0; sample < 1000; ++sample) {
        const auto start = std::chrono::steady_clock::now();
        for (int p = 0; p < passes; ++p) {
            pass();
            asm volatile("" ::: "memory");
        }
        const std::chrono::duration<double, std::nano> took =
            std::chrono::steady_clock::now() - start;
        if (took.count() / (passes * n) < best) best = took.count() / (passes * n);
    }
    return best;
}

std::uint64_t hash_of(const double* x) {
    std::uint64_t hash = 0;
    for (int i = 0; i < n; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, &x[i], sizeof bits);
        hash = hash * 1000003 ^ bits;
    }
    return hash;
}

}  // namespace

int main() {
    using namespace tarvex;
    alignas(64) static double a[n], b[n], c[n], d[n], lo[n], hi[n], zero[n], open[n], out[n];
    std::mt19937 generator(2024);
    std::uniform_int_distribution<int> coefficient(-100, 100);
    for (int i = 0; i < n; ++i) {
        a[i] = std::abs(coefficient(generator));
        if (a[i] == 0) a[i] = 1;
        b[i] = coefficient(generator);
        c[i] = coefficient(generator);
        d[i] = coefficient(generator);
    }
    std::uniform_real_distribution<double> start(-3.0, 1.0), width(0.0, 4.0);
    for (int i = 0; i < n; ++i) {
        lo[i] = start(generator);
        hi[i] = lo[i] + width(generator);
        zero[i] = 0.0;
        open[i] = INFINITY;
    }
    constexpr std::int64_t t = argmin::tile_size;
    for (const SimdPath& path : simd_paths()) {
        if (!path.cpu_supports()) continue;
        const argmin::TileSolver tile = argmin::tile_solver(path.id);
        const argmin::BoundedTileSolver bounded = argmin::bounded_tile_solver(path.id);
        double unbounded_ns = 0, random_ns = 0, half_ns = 0;
        // Interleaved, so that a busy spell of the machine hits all three.
        for (int round = 0; round < 3; ++round) {
            const double u = best_of([&] {
                for (int i = 0; i < n; i += t) tile(t, a + i, b + i, c + i, d + i, out + i);
            });
            const double h = best_of([&] {
                for (int i = 0; i < n; i += t)
                    bounded(t, a + i, b + i, c + i, d + i, zero + i, open + i, out + i);
            });
            const double r = best_of([&] {
                for (int i = 0; i < n; i += t)
                    bounded(t, a + i, b + i, c + i, d + i, lo + i, hi + i, out + i);
            });
            unbounded_ns = round == 0 || u < unbounded_ns ? u : unbounded_ns;
            half_ns = round == 0 || h < half_ns ? h : half_ns;
            random_ns = round == 0 || r < random_ns ? r : random_ns;
        }
        std::printf(
            "%-8s unbounded %.2f, [0, inf) %.2f (%.2fx), random intervals %.2f (%.2fx) "
            "ns/quartic, results %016llx\n",
            path.name, unbounded_ns, half_ns, half_ns / unbounded_ns, random_ns,
            random_ns / unbounded_ns, static_cast<unsigned long long>(hash_of(out)));
    }
}
