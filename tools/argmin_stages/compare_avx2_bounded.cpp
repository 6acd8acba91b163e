// The minimiser's AVX2 bounded choice (solver/argmin/avx2_bounded.h) against
// the portable one (PortableStages::bounded in solver/argmin/argmin_tile.h),
// whole tiles, bit for bit: the random quartics of quartic_families.h, each
// lane on an interval of its own, solved by `solve_bounded_tile` with either
// set of stages, every output compared as 64 bits (NaNs included). The
// intervals are drawn around each quartic's own global minimiser and scale
// (from the portable unbounded tile), so that the minimiser falls inside,
// outside, on an end or a rounding away from one, and the other minimum
// competes with the ends; and they take every awkward form: half lines, the
// whole line, lo = hi, lo > hi, NaN and infinite bounds, signed zeros, ends
// near 0 at tiny and huge scales, random bit patterns. Tile lengths vary,
// so that the portable tails run too. Prints the count per family and the
// first differences, and fails on any. Needs a CPU with AVX2 and FMA. From
// the repository root, with the solver's floating-point options:
//   g++ -std=c++17 -O2 -ffp-contract=off -fno-math-errno -fno-trapping-math -I.
//       tools/argmin_stages/compare_avx2_bounded.cpp solver/argmin/bounded_search.cpp
//       -o build/compare_avx2_bounded
//   build/compare_avx2_bounded [quartics per family [seed]]
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <utility>

#include "solver/argmin/argmin_tile.h"
#include "solver/argmin/avx2_stages.h"
#include "tools/argmin_stages/quartic_families.h"

namespace {

using tarvex::argmin::PortableStages;
using tarvex::argmin::solve_bounded_tile;
using tarvex::argmin::solve_tile;
using tarvex::argmin::tile_size;
using namespace argmin_stages;

// Each set of stages as the module builds it: the whole tile inlined into
// one function for its instruction set.
__attribute__((flatten)) __attribute__((noinline)) void portable_tile(std::int64_t len,
                                                                      const double* a,
                                                                      const double* b,
                                                                      const double* c,
                                                                      const double* d, double* x) {
    solve_tile<PortableStages>(len, a, b, c, d, x);
}

__attribute__((flatten)) __attribute__((noinline)) void portable_bounded(
    std::int64_t len, const double* a, const double* b, const double* c, const double* d,
    const double* lo, const double* hi, double* x) {
    solve_bounded_tile<PortableStages>(len, a, b, c, d, lo, hi, x);
}

__attribute__((flatten)) __attribute__((noinline)) __attribute__((target(TARVEX_TARGET_V3))) void
avx2_bounded(std::int64_t len, const double* a, const double* b, const double* c, const double* d,
             const double* lo, const double* hi, double* x) {
    solve_bounded_tile<tarvex::argmin::avx2::Stages>(len, a, b, c, d, lo, hi, x);
}

double uniform(Generator& g, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(g);
}

// A point near the quartic's minimiser x0 at its scale t: x0 itself, a
// rounding or a few away from it (either way), its mirror -x0, 0 of either
// sign, or a random point within a few t of it.
double near_point(Generator& g, double x0, double t) {
    switch (g() % 8) {
        case 0:
            return x0;
        case 1: {
            double x = x0;
            const double towards = (g() & 1) ? std::numeric_limits<double>::infinity() : -x0;
            for (int steps = uniform_int(g, 1, 4); steps > 0; --steps)
                x = std::nextafter(x, towards);
            return x;
        }
        case 2:
            return -x0;
        case 3:
            return (g() & 1) ? 0.0 : -0.0;
        case 4:
            return x0 * (1.0 + power_of(g, uniform_int(g, -53, -20)));
        default:
            return x0 + t * uniform(g, -3.0, 3.0);
    }
}

// The interval [lo, hi] for a lane whose unbounded minimiser is x0 (NaN
// where there is none).
std::pair<double, double> interval(Generator& g, double x0) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const bool found = std::isfinite(x0);
    // The quartic's scale: that of its minimiser, or any where it has none
    // (or where it is 0), now and then one at the ends of the doubles.
    double t = found && x0 != 0 ? std::fabs(x0) : std::ldexp(1.0, uniform_int(g, -100, 100));
    if (g() % 16 == 0) t = std::ldexp(1.0, uniform_int(g, -1074, 1023));
    const double x = found ? x0 : 0.0;
    switch (g() % 12) {
        case 0: {  // as the benchmark draws them
            const double lo = uniform(g, -3.0, 1.0);
            return {lo, lo + uniform(g, 0.0, 4.0)};
        }
        case 1:
        case 2: {  // an end near the minimiser, the other on either side
            const double e = near_point(g, x, t);
            const double f = e + t * uniform(g, 0.0, 4.0) * ((g() & 1) ? 1.0 : -1.0);
            return e <= f ? std::make_pair(e, f) : std::make_pair(f, e);
        }
        case 3:
        case 4: {  // both ends near it
            const double e = near_point(g, x, t), f = near_point(g, x, t);
            return e <= f ? std::make_pair(e, f) : std::make_pair(f, e);
        }
        case 5:  // half lines
            return (g() & 1) ? std::make_pair(near_point(g, x, t), inf)
                             : std::make_pair(-inf, near_point(g, x, t));
        case 6: {  // the whole line, or lo = hi
            if (g() % 4 == 0) return {-inf, inf};
            const double e = near_point(g, x, t);
            return {e, e};
        }
        case 7: {  // no real number in it, or a NaN bound
            switch (g() % 6) {
                case 0:
                    return {nan, near_point(g, x, t)};
                case 1:
                    return {near_point(g, x, t), nan};
                case 2:
                    return {nan, nan};
                case 3:
                    return (g() & 1) ? std::make_pair(inf, inf) : std::make_pair(-inf, -inf);
                case 4:
                    return {inf, -inf};
                default: {
                    const double e = near_point(g, x, t);
                    return {e + t, e};
                }
            }
        }
        case 8:
        case 9: {  // ends near 0 at tiny and huge scales, zeros of either sign
            const auto end = [&] {
                switch (g() % 4) {
                    case 0:
                        return (g() & 1) ? 0.0 : -0.0;
                    default:
                        return std::fabs(power_of(g, uniform_int(g, -1080, 1024)));
                }
            };
            const double e = end(), f = end();
            switch (g() % 3) {
                case 0:
                    return {-e, f};
                case 1:
                    return e <= f ? std::make_pair(e, f) : std::make_pair(f, e);
                default:
                    return e <= f ? std::make_pair(-f, -e) : std::make_pair(-e, -f);
            }
        }
        case 10: {  // an end at an infinity or a huge number, the other near
            const double far = (g() & 1) ? inf : std::numeric_limits<double>::max();
            return (g() & 1) ? std::make_pair(near_point(g, x, t), far)
                             : std::make_pair(-far, near_point(g, x, t));
        }
        default: {  // random bits, mostly in order
            const double e = from_bits(g()), f = from_bits(g());
            return g() % 4 == 0 || e <= f ? std::make_pair(e, f) : std::make_pair(f, e);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
        std::fprintf(stderr, "needs AVX2 and FMA\n");
        return 2;
    }
    const std::int64_t per_family = argc > 1 ? std::atoll(argv[1]) : 15000000;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    alignas(64) double a[tile_size], b[tile_size], c[tile_size], d[tile_size];
    alignas(64) double lo[tile_size], hi[tile_size], x0[tile_size];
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
            portable_tile(len, a, b, c, d, x0);
            for (std::int64_t i = 0; i < len; ++i) std::tie(lo[i], hi[i]) = interval(g, x0[i]);
            portable_bounded(len, a, b, c, d, lo, hi, want);
            avx2_bounded(len, a, b, c, d, lo, hi, got);
            for (std::int64_t i = 0; i < len; ++i) {
                if (bits(want[i]) == bits(got[i])) continue;
                ++family_differ;
                if (shown++ < 10)
                    std::printf("  differ: %a %a %a %a on [%a, %a]: portable %a, avx2 %a\n", a[i],
                                b[i], c[i], d[i], lo[i], hi[i], want[i], got[i]);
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
