// Random quartics for the comparisons of the minimiser's AVX2 stages with
// the portable ones (compare_avx2_stages.cpp, compare_avx2_bounded.cpp):
// families that reach the edges of the scaling, near ties and every special
// value, so that each selection of the stages meets the inputs that decide it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "solver/argmin/binary64.h"

namespace argmin_stages {

using tarvex::argmin::from_bits;
inline std::uint64_t bits(double x) { return tarvex::argmin::bits_of(x); }

using Generator = std::mt19937_64;

// ±m · 2^e with a uniform mantissa, e clamped to the doubles (so that the
// ends give subnormals, zeros and infinities).
inline double power_of(Generator& g, int e) {
    const double m = 1.0 + std::uniform_real_distribution<double>(0.0, 1.0)(g);
    const double x = std::ldexp(m, e);
    return (g() & 1) ? -x : x;
}

inline int uniform_int(Generator& g, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(g);
}

// a > 0 in most lanes, so that most lanes are quartics with a minimum.
inline double mostly_positive(Generator& g, double a) { return g() % 8 == 0 ? a : std::fabs(a); }

struct Quartic {
    double a, b, c, d;
};

inline Quartic small_integers(Generator& g) {
    const auto n = [&] { return static_cast<double>(uniform_int(g, -100, 100)); };
    return {mostly_positive(g, n()), n(), n(), n()};
}

inline Quartic wide_integers(Generator& g) {
    const auto n = [&] {
        return static_cast<double>(static_cast<std::int64_t>(g()) >> uniform_int(g, 1, 63));
    };
    return {mostly_positive(g, n()), n(), n(), n()};
}

// Independent exponents over the whole range of doubles.
inline Quartic wide_exponents(Generator& g) {
    const auto n = [&] { return power_of(g, uniform_int(g, -1080, 1024)); };
    return {mostly_positive(g, n()), n(), n(), n()};
}

// Exponents that put the coefficients near the edges of the scaling: b, c
// and d at about 2^k, 2^2k and 2^3k times a with k large, each a little
// above or far below its share, so that the shifts reach the subnormal
// powers and past them, and the scale reaches beyond the normal exponents.
inline Quartic scale_edges(Generator& g) {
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
inline Quartic near_ties(Generator& g) {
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

// Terms missing: each of b, c and d is ±0 half the time, else of its share
// of the scale, or at times far below it. With c = 0 a turn of f' lies at
// exactly 0, and the outer critical point beyond it exists or not by the
// signs of b and d; with b = 0 or c > 0 f' may have one real root.
inline Quartic missing_terms(Generator& g) {
    const int e = uniform_int(g, -60, 60);
    const auto term = [&](int multiple) {
        if (g() % 2 == 0) return (g() & 1) ? 0.0 : -0.0;
        const int drop = g() % 4 == 0 ? uniform_int(g, -80, 0) : uniform_int(g, -4, 4);
        return power_of(g, multiple * e + drop);
    };
    const double a = power_of(g, uniform_int(g, -4, 4));
    return {mostly_positive(g, a), term(1), term(2), term(3)};
}

inline Quartic random_bits(Generator& g) {
    return {from_bits(g()), from_bits(g()), from_bits(g()), from_bits(g())};
}

// Each coefficient one of the special values or an ordinary number.
inline Quartic specials(Generator& g) {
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

inline const Family families[] = {
    {"small integers", small_integers}, {"wide integers", wide_integers},
    {"wide exponents", wide_exponents}, {"scale edges", scale_edges},
    {"near ties", near_ties},           {"missing terms", missing_terms},
    {"random bits", random_bits},       {"specials", specials},
};

}  // namespace argmin_stages
