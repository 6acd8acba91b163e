#include "solver/overflow_fallback.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "solver/double_math.h"

namespace tarvex {
namespace {

bool is_finite(double x) { return std::fabs(x) <= std::numeric_limits<double>::max(); }

// Five decimal places, halfway cases away from zero, as the float solve
// rounds Q and R.
double quantise(double value) { return std::round(100000.0 * value) / 100000.0; }

// The monic derivative x³ + B·x² + C·x + D of a quartic, the quantities Q
// and R of its closed-form solution, and the quartic's own coefficients,
// which decide between the two outer roots.
struct Cubic {
    double a, b, c, d;
    double B, Q, R, discriminant;
    double three_roots_threshold;  // the three-root branch is taken at or below it
};

double cardano_root(const Cubic& k, double discriminant) {
    const double s = std::sqrt(discriminant);
    return (double_math::cbrt(k.R + s) + double_math::cbrt(k.R - s)) - k.B / 3.0;
}

// The float solve's choice, step for step in double: Cardano's formula for
// one real root, or where the trigonometric form is undefined; otherwise the
// outer root of the three at which the quartic is lower, the larger one on a
// tie. NaN where a value overflowed on the way, so that the caller can scale.
double choose_root(const Cubic& k) {
    if (!(k.discriminant <= k.three_roots_threshold)) return cardano_root(k, k.discriminant);
    const double neg_q_cubed = -((k.Q * k.Q) * k.Q);
    const double cos_theta = k.R / std::sqrt(neg_q_cubed);
    if (!(neg_q_cubed > 0.0 && std::fabs(cos_theta) <= 1.0))
        return cardano_root(k, std::max(k.discriminant, 0.0));
    const double theta = double_math::acos(cos_theta);
    const double half_scale = std::sqrt(-k.Q);
    const double root_scale = half_scale + half_scale;
    const double shift = k.B / 3.0;
    double roots[3] = {root_scale * double_math::cos(theta / 3.0) - shift,
                       double_math::cos((theta + 6.2831854) / 3.0) * root_scale - shift,
                       double_math::cos((theta + 12.5663708) / 3.0) * root_scale - shift};
    // Descending, by the same three strict compare-exchanges.
    for (const int upper : {0, 1, 0})
        if (roots[upper + 1] > roots[upper]) std::swap(roots[upper], roots[upper + 1]);
    const double h = roots[0];
    const double l = roots[2];
    const double h2 = h * h, h3 = h2 * h, h4 = h3 * h;
    const double l2 = l * l, l3 = l2 * l, l4 = l3 * l;
    const double v = ((((h4 - l4) * k.a + (h3 - l3) * k.b) + (h2 - l2) * k.c) + (h - l) * k.d);
    if (!is_finite(v)) return std::numeric_limits<double>::quiet_NaN();
    return (v <= 0.0) ? h : l;
}

// x = 2^e·y turns the monic derivative into y³ + (B/2^e)·y² + (C/2^2e)·y +
// D/2^3e, and the quartic's values scale by 2^-4e, so the roots scale and the
// comparison of the outer values keeps its sign; powers of two scale
// exactly. The exponent brings the largest of |B|, √|C|, ∛|D| near 1.
int scale_exponent(double B, double C, double D) {
    int e = 0;
    if (B != 0.0) e = std::max(e, std::ilogb(B) + 1);
    if (C != 0.0) e = std::max(e, std::ilogb(C) / 2 + 1);
    if (D != 0.0) e = std::max(e, std::ilogb(D) / 3 + 1);
    return e;
}

}  // namespace

float solve_in_double(float a32, float b32, float c32, float d32) {
    const double a = a32, b = b32, c = c32, d = d32;
    // Finite in double for any finite floats with a != 0: |b/a| < 2^277.
    const double B = (b / a) * 0.75;
    const double C = (c / a) * 0.5;
    const double D = (d / a) * 0.25;

    Cubic k{a, b, c, d, B, 0.0, 0.0, 0.0, 1e-05};
    k.Q = quantise(C / 3.0 - (B * B) / 9.0);
    k.R = quantise(((C * B) / 6.0 - ((B * B) * B) / 27.0) - D * 0.5);
    k.discriminant = k.R * k.R + (k.Q * k.Q) * k.Q;
    if (is_finite(k.discriminant)) {
        const double x = choose_root(k);
        if (is_finite(x)) return static_cast<float>(x);
    }

    // Even double overflowed: R² or Q³ beyond 10^308, or the quartic's values
    // at the outer roots. With c/a and d/a below 2^277 (about 2.4·10^83)
    // that needs |B| above 10^51 or so, and then |Q| ≈ B²/9 and |R| ≈
    // |B|³/27 exceed 10^100, where a double holds no digit below its units,
    // let alone at the fifth decimal place: rounding Q and R to five places
    // changes each by at most one rounding of a double, like any other
    // operation here. So the same formulas without that rounding, and with
    // the three-root threshold scaled along, are the same formulas, carried
    // out on a scaled cubic where nothing overflows.
    const int e = scale_exponent(B, C, D);
    const double Bs = std::ldexp(B, -e);
    const double Cs = std::ldexp(C, -2 * e);
    const double Ds = std::ldexp(D, -3 * e);
    Cubic s{
        a,   std::ldexp(b, -e),        std::ldexp(c, -2 * e), std::ldexp(d, -3 * e), Bs, 0.0, 0.0,
        0.0, std::ldexp(1e-05, -6 * e)};
    s.Q = Cs / 3.0 - (Bs * Bs) / 9.0;
    s.R = ((Cs * Bs) / 6.0 - ((Bs * Bs) * Bs) / 27.0) - Ds * 0.5;
    s.discriminant = s.R * s.R + (s.Q * s.Q) * s.Q;
    // Beyond the float range the conversion gives an infinity of x's sign.
    return static_cast<float>(std::ldexp(choose_root(s), e));
}

void resolve_overflowed(std::int32_t len, const float* a, const float* b, const float* c,
                        const float* d, float* out) {
    for (std::int32_t i = 0; i < len; ++i) {
        if (std::isfinite(out[i])) continue;
        if (!(std::isfinite(a[i]) && std::isfinite(b[i]) && std::isfinite(c[i]) &&
              std::isfinite(d[i]) && a[i] != 0.0f))
            continue;
        out[i] = solve_in_double(a[i], b[i], c[i], d[i]);
    }
}

}  // namespace tarvex
