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

std::uint64_t bits(double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

double from_bits(std::uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

using Generator = std::mt19937_64;

// ±m · 2^e with a uniform mantissa, e clamped to the doubles (so that the
// ends give subnormals, zeros and infinities).
double power_of(Generator& g, int e) {
    const double m = 1.0 + std::uniform_real_distribution<double>(0.0, 1.0)(g);
    const double x = std::ldexp(m, e);
    return (g() & 1) ? -x : x;
}

int uniform_int(Generator& g, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(g);
}

// a > 0 in most lanes, so that most lanes are quartics with a minimum.
double mostly_positive(Generator& g, double a) { return g() % 8 == 0 ? a : std::fabs(a); }

struct Quartic {
    double a, b, c, d;
};

Quartic small_integers(Generator& g) {
    const auto n = [&] { return static_cast<double>(uniform_int(g, -100, 100)); };
    return {mostly_positive(g, n()), n(), n(), n()};
}

Quartic wide_integers(Generator& g) {
    const auto n = [&] {
        return static_cast<double>(static_cast<std::int64_t>(g()) >> uniform_int(g, 1, 63));
    };
    return {mostly_positive(g, n()), n(), n(), n()};
}

// Independent exponents over the whole range of doubles.
Quartic wide_exponents(Generator& g) {
    const auto n = [&] { return power_of(g, uniform_int(g, -1080, 1024)); };
    return {mostly_positive(g, n()), n(), n(), n()};
}

// Exponents that put the coefficients near the edges of the scaling: b, c
// and d at about 2^k, 2^2k and 2^3k times a with k large, each a little
// above or far below its share, so that the shifts reach the subnormal
// powers and past them, and the scale reaches beyond the normal exponents.
Quartic scale_edges(Generator& g) {
    const int ea = uniform_int(g, -1074, 1023);
    const int k = uniform_int(g, -1100, 1100);
    const auto near = [&](int multiple) {
        const int drop = g() % 4 == 0 ? 0 : uniform_int(g, -1100, 2);
        return power_of(g, ea + multiple * k + drop);
    };
    return {mostly_positive(g, power_of(g, ea)), near(1), near(2), near(3)};
}

// Two minima of equal or nearly equal value (x⁴ - 2s²x² + εx, shifted),
// where the choice between them is decided by the last bits.
Quartic near_ties(Generator& g) {
    const double s = power_of(g, uniform_int(g, -40, 40));
    const double shift = g() % 2 == 0 ? 0.0 : power_of(g, uniform_int(g, -40, 40));
    const double eps = g() % 4 == 0 ? 0.0 : power_of(g, uniform_int(g, -120, 0)) * s * s * s;
    // (x - shift)⁴ - 2s²(x - shift)² + eps·(x - shift), dropping the constant.
    const double h = shift, s2 = s * s;
    const double a = 1.0;
    const double b = -4.0 * h;
    const double c = 6.0 * h * h - 2.0 * s2;
    const double d = -4.0 * h * h * h + 4.0 * s2 * h + eps;
    const double scale = std::ldexp(1.0, uniform_int(g, -200, 200));
    return {a * scale, b * scale, c * scale, d * scale};
}

Quartic random_bits(Generator& g) {
    return {from_bits(g()), from_bits(g()), from_bits(g()), from_bits(g())};
}

// Each coefficient one of the special values or an ordinary number.
Quartic specials(Generator& g) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto pick = [&]() -> double {
        switch (g() % 14) {
            case 0:
                return 0.0;
            case 1:
                return -0.0;
            case 2:
                return inf;
            case 3:
                return -inf;
            case 4:
                return (g() & 1) ? nan : -nan;
            case 5:
                return std::numeric_limits<double>::denorm_min();
            case 6:
                return from_bits(g() & 0x800fffffffffffffull);  // subnormal, either sign
            case 7:
                return std::numeric_limits<double>::min();
            case 8:
                return (g() & 1) ? std::numeric_limits<double>::max() : -1e308;
            case 9:
                return power_of(g, uniform_int(g, -1074, -1000));
            default:
                return static_cast<double>(uniform_int(g, -9, 9));
        }
    };
    return {pick(), pick(), pick(), pick()};
}

struct Family {
    const char* name;
    Quartic (*make)(Generator&);
};

const Family families[] = {
    {"small integers", small_integers},
    {"wide integers", wide_integers},
    {"wide exponents", wide_exponents},
    {"scale edges", scale_edges},
    {"near ties", near_ties},
    {"random bits", random_bits},
    {"specials", specials},
};

}  // namespace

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
