// The minimiser's AVX2 stages (solver/argmin/avx2_stages.h) against the
// portable ones (PortableStages in solver/argmin/argmin_tile.h), whole tiles,
// bit for bit: random quartics from several families, each solved by
// `solve_tile` with either set of stages, every output compared as 64 bits
// (NaNs included). Tile lengths vary, so that the lanes left over by the
// vectors take the portable tails too. Prints the count per family and the
// first differences, and fails on any. Needs a CPU with AVX2 and FMA. From
// the repository root, with the solver's floating-point options:
//   g++ -std=c++17 -O2 -ffp-contract=off -fno-math-errno -fno-trapping-math -I.
//       tools/argmin_stages/compare_avx2_stages.cpp -o build/compare_avx2_stages
//   build/compare_avx2_stages [quartics per family [seed]]
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "solver/argmin/argmin_tile.h"
#include "solver/argmin/avx2_stages.h"
#include "tools/argmin_stages/quartic_families.h"

namespace {

using tarvex::argmin::PortableStages;
using tarvex::argmin::solve_tile;
using tarvex::argmin::tile_size;

// Each set of stages as the module builds it: the whole tile inlined into
// one function for its instruction set.
__attribute__((flatten)) __attribute__((noinline)) void portable_tile(std::int64_t len,
                                                                      const double* a,
                                                                      const double* b,
                                                                      const double* c,
                                                                      const double* d, double* x) {
    solve_tile<PortableStages>(len, a, b, c, d, x);
}

__attribute__((flatten)) __attribute__((noinline)) __attribute__((target(TARVEX_TARGET_V3))) void
avx2_tile(std::int64_t len, const double* a, const double* b, const double* c, const double* d,
          double* x) {
    solve_tile<tarvex::argmin::avx2::Stages>(len, a, b, c, d, x);
}

}  // namespace

using namespace argmin_stages;

int main(int argc, char** argv) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
        std::fprintf(stderr, "needs AVX2 and FMA\n");
        return 2;
    }
    const std::int64_t per_family = argc > 1 ? std::atoll(argv[1]) : 15000000;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    alignas(64) double a[tile_size], b[tile_size], c[tile_size], d[tile_size];
    alignas(64) double want[tile_size], got[tile_size];
    std::int64_t total = 0, differ = 0;
    int shown = 0;
    for (const Family& family : families) {
        Generator g(seed * 1000003 + static_cast<std::uint64_t>(&family - families));
        std::int64_t done = 0, family_differ = 0;
        while (done < per_family) {
            // Mostly full tiles, as the batch walk gives them; some short.
            std::int64_t len =
                g() % 4 == 0 ? 1 + static_cast<std::int64_t>(g() % tile_size) : tile_size;
            if (len > per_family - done) len = per_family - done;
            // Half the tiles mix the family with small integers lane by lane.
            const bool mixed = g() % 2 == 0;
            for (std::int64_t i = 0; i < len; ++i) {
                const Quartic q = mixed && g() % 2 == 0 ? small_integers(g) : family.make(g);
                a[i] = q.a;
                b[i] = q.b;
                c[i] = q.c;
                d[i] = q.d;
            }
            portable_tile(len, a, b, c, d, want);
            avx2_tile(len, a, b, c, d, got);
            for (std::int64_t i = 0; i < len; ++i) {
                if (bits(want[i]) == bits(got[i])) continue;
                ++family_differ;
                if (shown++ < 10)
                    std::printf("  differ: %a %a %a %a: portable %a, avx2 %a\n", a[i], b[i], c[i],
                                d[i], want[i], got[i]);
            }
            done += len;
        }
        std::printf("%-16s %12" PRId64 " quartics, %" PRId64 " differ\n", family.name, done,
                    family_differ);
        total += done;
        differ += family_differ;
    }
    std::printf("all              %12" PRId64 " quartics, %" PRId64 " differ\n", total, differ);
    return differ == 0 ? 0 : 1;
}
