// The AVX2 path's own tile (avx2_tiles.h) and the vector tile over the AVX2
// layer (avx2_vector_tiles.h) side by side, on one thread, data in cache:
// n = 1000 random integer quartics, as benchmarks/in_cache.cpp; and the
// vector tile once more with the reduction and the packing fused, the
// order the NEON layer takes (see Avx2Vector::reduce_apart). The tiles take
// turns sample by sample, so that whatever else the machine runs falls on
// all of them alike; each figure is the best of its samples of 20 calls.
// Then each tile's three passes, timed by the time-stamp counter over one
// tile (n = 1000 is less than one tile of 1024), the best of each. First
// the tiles are held to the same output bits over batches of random bits
// and of integers. Build and run from the repository root:
//   bash benchmarks/in_cache.sh avx2_tiles_in_cache
#include <immintrin.h>
#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "solver/simd_path.h"
#include "solver/tiles/avx2_tiles.h"
#include "solver/tiles/avx2_vector_tiles.h"
#include "solver/tiles/solve_tiles.h"

namespace {

using namespace tarvex;

struct Avx2FusedVector : tiles::Avx2Vector {
    static constexpr bool reduce_apart = false;
};

// Compiled as simd_path.cpp compiles the avx2 path: flattened, for x86-64-v3.
template <class Steps>
__attribute__((flatten)) __attribute__((target(TARVEX_TARGET_V3))) void solve(
    std::int32_t begin, std::int32_t end, const float* a, const float* b, const float* c,
    const float* d, float* out) {
    tiles::solve_tiles<Steps>(begin, end, a, b, c, d, out);
}

constexpr int passes = 3;
using Stamps = std::uint64_t[passes + 1];

__attribute__((target(TARVEX_TARGET_V3))) inline std::uint64_t stamp() {
    _mm_lfence();
    const std::uint64_t t = __rdtsc();
    _mm_lfence();
    return t;
}

__attribute__((flatten)) __attribute__((target(TARVEX_TARGET_V3))) void passes_own(
    std::int32_t n, const float* a, const float* b, const float* c, const float* d, float* out,
    Stamps& t) {
    static tiles::Avx2Scratch s;
    std::int32_t cardano = 0, trig = 0;
    bool overflow = false;
    t[0] = stamp();
    tiles::avx2_tiles::reduce_and_pack(n, a, b, c, d, out, s, cardano, trig, overflow);
    t[1] = stamp();
    tiles::avx2_tiles::evaluate(cardano, trig, s);
    t[2] = stamp();
    tiles::avx2_tiles::unpack_and_choose(n, s, out);
    t[3] = stamp();
}

template <class V>
__attribute__((flatten)) __attribute__((target(TARVEX_TARGET_V3))) void passes_layer(
    std::int32_t n, const float* a, const float* b, const float* c, const float* d, float* out,
    Stamps& t) {
    static tiles::VectorScratch<V> s;
    std::int32_t cardano = 0, trig = 0;
    bool overflow = false;
    t[0] = stamp();
    tiles::vector_tile::reduce_and_pack<V>(n, a, b, c, d, out, s, cardano, trig, overflow);
    t[1] = stamp();
    tiles::vector_tile::evaluate<V>(cardano, trig, s);
    t[2] = stamp();
    tiles::vector_tile::unpack_and_choose<V>(n, s, out);
    t[3] = stamp();
}

using PassTimer = void (*)(std::int32_t, const float*, const float*, const float*, const float*,
                           float*, Stamps&);

struct Tile {
    const char* name;
    RangeSolver solve;
    PassTimer passes;
};

constexpr int tile_count = 3;
const Tile tiles_compared[tile_count] = {
    {"avx2_tiles", solve<tiles::Avx2Steps>, passes_own},
    {"vector_tile", solve<tiles::Avx2VectorSteps>, passes_layer<tiles::Avx2Vector>},
    {"fused", solve<tiles::VectorSteps<Avx2FusedVector>>, passes_layer<Avx2FusedVector>},
};

bool same_bits(std::int32_t n, const float* a, const float* b, const float* c, const float* d) {
    std::vector<float> first(n), other(n);
    tiles_compared[0].solve(0, n, a, b, c, d, first.data());
    for (int which = 1; which < tile_count; ++which) {
        tiles_compared[which].solve(0, n, a, b, c, d, other.data());
        if (std::memcmp(first.data(), other.data(), sizeof(float) * n) != 0) return false;
    }
    return true;
}

}  // namespace

int main() {
    if (!simd::cpu_runs_v3()) {
        std::printf("this CPU has no AVX2\n");
        return 0;
    }

    // Random bits, and integers, at lengths that end in partial vectors and
    // tiles.
    {
        constexpr std::int32_t n = 1 << 18;
        std::vector<float> a(n), b(n), c(n), d(n);
        std::mt19937 generator(7);
        std::uniform_int_distribution<int> coefficient(-100, 100);
        for (int round = 0; round < 2; ++round) {
            for (std::int32_t i = 0; i < n; ++i)
                for (std::vector<float>* x : {&a, &b, &c, &d}) {
                    if (round == 0) {
                        const std::uint32_t bits = generator();
                        std::memcpy(&(*x)[i], &bits, sizeof bits);
                    } else {
                        (*x)[i] = static_cast<float>(coefficient(generator));
                    }
                }
            for (const std::int32_t len : {n, n - 1, 1029, 7, 1})
                if (!same_bits(len, a.data(), b.data(), c.data(), d.data())) {
                    std::printf("different bits (round %d, n = %d)\n", round, len);
                    return 1;
                }
        }
    }

    constexpr int n = 1000;
    constexpr int calls = 20;
    constexpr int samples = 3000;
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
    double best[tile_count];
    std::fill(best, best + tile_count, 1e300);
    for (int sample = 0; sample < samples; ++sample) {
        for (int turn = 0; turn < tile_count; ++turn) {
            const int which = (sample + turn) % tile_count;
            const RangeSolver solve_range = tiles_compared[which].solve;
            const auto start = std::chrono::steady_clock::now();
            for (int call = 0; call < calls; ++call) {
                solve_range(0, n, a, b, c, d, out);
                asm volatile("" ::: "memory");
            }
            const std::chrono::duration<double, std::nano> took =
                std::chrono::steady_clock::now() - start;
            best[which] = std::min(best[which], took.count() / (calls * n));
        }
    }
    for (int which = 0; which < tile_count; ++which)
        std::printf("%-12s %.3f ns/quartic (one thread, n = %d), %.4f of avx2_tiles\n",
                    tiles_compared[which].name, best[which], n, best[which] / best[0]);

    double pass_best[tile_count][passes];
    std::fill(&pass_best[0][0], &pass_best[0][0] + tile_count * passes, 1e300);
    constexpr int pass_samples = 20 * samples;
    for (int sample = 0; sample < pass_samples; ++sample) {
        for (int turn = 0; turn < tile_count; ++turn) {
            const int which = (sample + turn) % tile_count;
            Stamps t;
            tiles_compared[which].passes(n, a, b, c, d, out, t);
            for (int p = 0; p < passes; ++p)
                pass_best[which][p] =
                    std::min(pass_best[which][p], static_cast<double>(t[p + 1] - t[p]) / n);
        }
    }
    const char* pass_names[passes] = {"reduce_and_pack", "evaluate", "unpack_and_choose"};
    std::printf("time-stamp counts per quartic, best of %d:\n", pass_samples);
    for (int p = 0; p < passes; ++p) {
        std::printf("  %-18s", pass_names[p]);
        for (int which = 0; which < tile_count; ++which)
            std::printf("  %s %.3f", tiles_compared[which].name, pass_best[which][p]);
        std::printf("\n");
    }
}
