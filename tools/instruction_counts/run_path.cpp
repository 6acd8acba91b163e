// Runs one instruction-set path's tile loop once, on the calling thread, over
// a batch of random integer quartics (the distribution of
// benchmarks/in_cache.cpp), so that tools/instruction_counts/count.py can
// count from qemu's trace which instructions of the emitted code ran and how
// often:
//   run_path PATH [N]
// Prints how many of the N quartics take Cardano's formula, as the portable
// passes decide it (worked out before the path runs, outside the counted
// function).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "solver/simd_path.h"
#include "solver/tiles/reduce_cubics.h"
#include "solver/tiles/select_roots.h"

int main(int argc, char** argv) {
    using namespace tarvex;
    if (argc < 2) {
        std::fprintf(stderr, "usage: run_path PATH [N]\n");
        return 2;
    }
    const int n = argc > 2 ? std::atoi(argv[2]) : 16384;
    std::vector<float> a(n), b(n), c(n), d(n), out(n);
    std::mt19937 generator(2024);
    std::uniform_int_distribution<int> coefficient(-100, 100);
    for (int i = 0; i < n; ++i) {
        a[i] = static_cast<float>(coefficient(generator));
        if (a[i] == 0.0f) a[i] = 1.0f;
        b[i] = static_cast<float>(coefficient(generator));
        c[i] = static_cast<float>(coefficient(generator));
        d[i] = static_cast<float>(coefficient(generator));
    }
    static tiles::TileScratch scratch;
    long cardano = 0;
    for (int start = 0; start < n; start += tiles::tile_size) {
        const int len = std::min(tiles::tile_size, n - start);
        tiles::reduce_cubics(len, &a[start], &b[start], &c[start], &d[start], scratch);
        tiles::detail::prepare_branches(len, &a[start], &b[start], &c[start], &d[start], scratch);
        for (int i = 0; i < len; ++i) cardano += scratch.one_root[i];
    }
    for (const SimdPath& path : simd_paths()) {
        if (std::strcmp(path.name, argv[1]) != 0) continue;
        path.solve_range(0, n, a.data(), b.data(), c.data(), d.data(), out.data());
        std::printf("quartics %d cardano %ld trigonometric %ld\n", n, cardano, n - cardano);
        return 0;
    }
    std::fprintf(stderr, "no path %s\n", argv[1]);
    return 2;
}
