#include "solver/overflow_fallback.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "solver/double_math.h"
#include "solver/kernels/acos.h"
#include "solver/kernels/cos.h"
#include "solver/overflow_screen.h"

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
    double B, C, D;
    double Q, R, discriminant;
    double three_roots_threshold;  // the three-root branch is taken at or below it
    // Whether Q and R are those of this very cubic: unquantised, or so large
    // that five decimal places lie below their last digit.
    bool exact;
};

// The closed forms reach a root through y = x + B/3, which cancels where
// B/3 is far larger than the root (a float solve that overflowed lands
// there with its B² or B³ beyond the float range, and its roots can lose
// every digit). So, where Q and R are the cubic's own, Newton's method on
// x³ + B·x² + C·x + D itself takes each root the rest of the way: a step is
// kept only while it lowers |g(x)| and stays within `reach` of where the
// closed form put the root, so that it cannot wander to another root.
double polish(const Cubic& k, double x, double reach) {
    if (!k.exact) return x;
    const auto g = [&k](double t) { return ((t + k.B) * t + k.C) * t + k.D; };
    const double start = x;
    double gx = g(x);
    for (int step = 0; step < 8 && gx != 0.0; ++step) {
        const double slope = (3.0 * x + 2.0 * k.B) * x + k.C;
        const double next = x - gx / slope;
        if (!(std::fabs(next - start) <= reach)) break;
        const double g_next = g(next);
        if (!(std::fabs(g_next) < std::fabs(gx))) break;
        x = next;
        gx = g_next;
    }
    return x;
}

// Cardano's formula adds the cube roots of R + √disc and R − √disc. Their
// product is −Q, so the one of smaller magnitude is taken as −Q over the
// other: where Q > 0 outweighs R the two nearly cancel, and their sum as
// written loses every digit (a float solve that overflowed lands there with
// its B² or R² beyond the float range).
double cardano_root(const Cubic& k, double discriminant) {
    const double s = std::sqrt(discriminant);
    const double larger = double_math::cbrt(k.R < 0.0 ? k.R - s : k.R + s);
    const double y = (larger == 0.0) ? 0.0 : larger - k.Q / larger;
    // One real root: no other for Newton's method to find.
    return polish(k, y - k.B / 3.0, std::numeric_limits<double>::infinity());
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
    // Each outer root moves by less than a quarter of its distance to the
    // middle one, which keeps it apart from that root.
    const double h = polish(k, roots[0], (roots[0] - roots[1]) * 0.25);
    const double l = polish(k, roots[2], (roots[1] - roots[2]) * 0.25);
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

    Cubic k{a, b, c, d, B, C, D, 0.0, 0.0, 0.0, 1e-05, false};
    const double Q = C / 3.0 - (B * B) / 9.0;
    const double R = ((C * B) / 6.0 - ((B * B) * B) / 27.0) - D * 0.5;
    k.Q = quantise(Q);
    k.R = quantise(R);
    // From 2^53 / 100000 on, a double has no digit at the fifth decimal
    // place, and the rounding changes nothing but the last bit or so.
    const auto unrounded = [](double value, double rounded) {
        return rounded == value || std::fabs(value) >= 0x1p53 / 100000.0;
    };
    k.exact = unrounded(Q, k.Q) && unrounded(R, k.R);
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
    Cubic s{a,
            std::ldexp(b, -e),
            std::ldexp(c, -2 * e),
            std::ldexp(d, -3 * e),
            Bs,
            Cs,
            Ds,
            0.0,
            0.0,
            0.0,
            std::ldexp(1e-05, -6 * e),
            true};
    s.Q = Cs / 3.0 - (Bs * Bs) / 9.0;
    s.R = ((Cs * Bs) / 6.0 - ((Bs * Bs) * Bs) / 27.0) - Ds * 0.5;
    s.discriminant = s.R * s.R + (s.Q * s.Q) * s.Q;
    // Beyond the float range the conversion gives an infinity of x's sign.
    return static_cast<float>(std::ldexp(choose_root(s), e));
}

namespace {

bool is_finite(float x) { return std::fabs(x) <= std::numeric_limits<float>::max(); }

float quantise(float value) { return std::round(100000.0f * value) / 100000.0f; }

float kernel_acos(float x) { return kernels::acos(x); }
float kernel_cos(float x) { return kernels::cos(x); }

}  // namespace

const RootTrigonometry kernel_trigonometry = {&kernel_acos, &kernel_cos};

bool single_precision_overflows(float a, float b, float c, float d,
                                const RootTrigonometry& trigonometry) {
    const float B = (b / a) * 0.75f;
    const float C = (c / a) * 0.5f;
    const float D = (d / a) * 0.25f;
    const float q = C / 3.0f - (B * B) / 9.0f;
    const float p = (C * B) / 6.0f - ((B * B) * B) / 27.0f;
    const float r = static_cast<float>(static_cast<double>(p) - static_cast<double>(D) * 0.5);
    const float Q = quantise(q);
    const float R = quantise(r);
    const float q_cubed = (Q * Q) * Q;
    const float discriminant = R * R + q_cubed;
    // Nothing in the reduction turns an infinity or a NaN back into a finite
    // value (no value is divided by another, and infinity times zero is NaN),
    // so each of its values that overflowed leaves the discriminant
    // infinite or NaN.
    if (!is_finite(discriminant)) return true;
    // Cardano's branch: with R² finite, |R| < 2^64, and its square root, sum
    // and difference, cube roots and B/3 cannot overflow.
    if (!(static_cast<double>(discriminant) <= 1e-05)) return false;
    const float neg_q_cubed = -q_cubed;
    const float cos_theta = R / std::sqrt(neg_q_cubed);
    if (!(neg_q_cubed > 0.0f && std::fabs(cos_theta) <= 1.0f)) return false;  // Cardano's too
    // The trigonometric branch: finite roots, whose powers and V may not be.
    const float theta = trigonometry.acos(cos_theta);
    const float half_scale = std::sqrt(-Q);
    const float root_scale = half_scale + half_scale;
    const float k = B / 3.0f;
    float roots[3] = {
        root_scale * trigonometry.cos(theta / 3.0f) - k,
        trigonometry.cos(static_cast<float>(static_cast<double>(theta) + 6.2831854) / 3.0f) *
                root_scale -
            k,
        trigonometry.cos(static_cast<float>(static_cast<double>(theta) + 12.5663708) / 3.0f) *
                root_scale -
            k};
    for (const int upper : {0, 1, 0})
        if (roots[upper + 1] > roots[upper]) std::swap(roots[upper], roots[upper + 1]);
    const float h = roots[0];
    const float l = roots[2];
    const float h2 = h * h, h3 = h2 * h, h4 = h3 * h;
    const float l2 = l * l, l3 = l2 * l, l4 = l3 * l;
    // An infinity or NaN in any power, term or partial sum reaches V: sums
    // and products with a non-zero finite value keep it, and a product with
    // zero makes it NaN.
    const float v = ((((h4 - l4) * a + (h3 - l3) * b) + (h2 - l2) * c) + (h - l) * d);
    return !is_finite(v);
}

void resolve_overflowed(std::int32_t len, const float* a, const float* b, const float* c,
                        const float* d, float* out, const RootTrigonometry& trigonometry) {
    for (std::int32_t i = 0; i < len; ++i) {
        if (!(std::isfinite(a[i]) && std::isfinite(b[i]) && std::isfinite(c[i]) &&
              std::isfinite(d[i]) && a[i] != 0.0f))
            continue;
        if (std::isfinite(out[i]) &&
            (overflow_impossible(coefficient_bounds(1, a + i, b + i, c + i, d + i)) ||
             !single_precision_overflows(a[i], b[i], c[i], d[i], trigonometry)))
            continue;
        out[i] = solve_in_double(a[i], b[i], c[i], d[i]);
    }
}

}  // namespace tarvex
