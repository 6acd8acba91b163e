#include "solver/argmin/bounded_search.h"

#include <cmath>
#include <limits>

namespace tarvex::argmin {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Every critical point of a `Scaled` polynomial lies in |y| < 3 (Cauchy's
// bound on f': 1 + max over i < n of i·|P_i| / (n·|P_n|) < 1 + 2(n-1)/n);
// beyond this reach f is monotone, with a margin.
constexpr double reach = 4.0;

// p[1..n] rewritten exactly at a scale where they are of order one:
//   f(2^k·y) = 2^(e + n·k) · (P[n]·y^n + ... + P[1]·y),
// with |P[n]| in [1, 2) and every other |P[i]| < 2 (those far smaller are
// rounded as they fall below the double range, where they cannot move
// anything that matters).
struct Scaled {
    int n;
    int k;
    double P[5];
};

int ceil_div(int a, int b) {  // b > 0
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

Scaled scale(const double (&p)[5], int n) {
    Scaled s{n, 0, {0, 0, 0, 0, 0}};
    const int top = std::ilogb(p[n]);
    bool any = false;
    for (int i = 1; i < n; ++i) {
        if (p[i] == 0) continue;
        const int need = ceil_div(std::ilogb(p[i]) - top, n - i);
        s.k = any && s.k > need ? s.k : need;
        any = true;
    }
    for (int i = 1; i <= n; ++i) s.P[i] = std::ldexp(p[i], -top - (n - i) * s.k);
    return s;
}

// p[1..n] at the scale 2^k, divided by the power of two that brings its
// largest term at |y| = 1 to order one: every |P[i]| < 2, and a term that
// falls below the double range is some 2^1000 times smaller than that one.
Scaled frame(const double (&p)[5], int n, int k) {
    Scaled s{n, k, {0, 0, 0, 0, 0}};
    int top = -1000000;
    for (int i = 1; i <= n; ++i)
        if (p[i] != 0 && std::ilogb(p[i]) + i * k > top) top = std::ilogb(p[i]) + i * k;
    for (int i = 1; i <= n; ++i) s.P[i] = std::ldexp(p[i], i * k - top);
    return s;
}

int floor_div(int a, int b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The scales at which the roots of f' lie: one per edge of the upper
// convex hull of the points (i - 1, exponent of i·p[i]) (its Newton
// polygon), where two of its terms balance; every root lies within a few
// binades of one of them.
int root_scales(const double (&p)[5], int n, int (&scales)[3]) {
    int xs[4], es[4], points = 0;
    for (int i = 1; i <= n; ++i) {
        if (p[i] == 0) continue;
        const int e = std::ilogb(p[i]) + (i == 4 ? 2 : i >= 2 ? 1 : 0);  // of i·p[i], near enough
        // The upper hull from left to right: drop points below the chord.
        while (points >= 2) {
            const long long cross =
                static_cast<long long>(xs[points - 1] - xs[points - 2]) * (e - es[points - 2]) -
                static_cast<long long>(es[points - 1] - es[points - 2]) * (i - 1 - xs[points - 2]);
            if (cross < 0) break;
            --points;
        }
        xs[points] = i - 1;
        es[points] = e;
        ++points;
    }
    int count = 0;
    for (int j = 0; j + 1 < points; ++j)
        scales[count++] = floor_div(es[j] - es[j + 1], xs[j + 1] - xs[j]);
    return count;
}

double slope(const Scaled& s, double y) {
    double g = s.n * s.P[s.n];
    for (int i = s.n - 1; i >= 1; --i) g = g * y + i * s.P[i];
    return g;
}

double bend(const Scaled& s, double y) {
    double h = s.n * (s.n - 1) * s.P[s.n];
    for (int i = s.n - 1; i >= 2; --i) h = h * y + i * (i - 1) * s.P[i];
    return s.n >= 2 ? h : 0.0;
}

// A point between u < v that splits the bracket in halves of magnitude
// where it spans several binades on one side of 0 (a root near 0 at the
// polynomial's scale may lie hundreds of binades below it: halving the
// bracket would take as many steps), 0 where it straddles 0, else the
// middle.
double split(double u, double v) {
    if (u < 0 && v > 0) return 0.0;
    const double near = u >= 0 ? u : -v, far = u >= 0 ? v : -u;  // 0 <= near < far
    if (far <= 4.0 * near) return u + 0.5 * (v - u);
    const double between = near > 0 ? std::sqrt(near) * std::sqrt(far) : far * 0x1p-64;
    return u >= 0 ? between : -between;
}

// The root of f' in (u, v), where f' is increasing with f'(u) < 0 < f'(v):
// Newton's steps, kept inside the shrinking bracket, and splitting it
// (`split`) where a step would leave it, and on every third step. Ends when the bracket can shrink
// no further or after 300 steps (a multiple root converges slowly, but
// there the value of f is flat to within rounding).
double root_in(const Scaled& s, double u, double v) {
    double y = split(u, v);
    for (int step = 0; step < 300; ++step) {
        const double g = slope(s, y);
        if (g == 0) return y;
        (g < 0 ? u : v) = y;
        const double h = bend(s, y);
        // Every third step splits: Newton's steps towards a root far below
        // the bracket's scale only halve the distance.
        double next = h > 0 && step % 3 != 2 ? y - g / h : nan;
        if (!(next > u && next < v)) next = split(u, v);
        if (!(next > u && next < v)) break;
        y = next;
    }
    return y;
}

// The positions in (-window, window) where f' turns (the roots of f''), in
// order, with the two ends of that range around them.
int turning_points(const Scaled& s, double window, double (&at)[4]) {
    int count = 0;
    at[count++] = -window;
    if (s.n == 4) {
        // f''/2 = 6·P4·y² + 3·P3·y + P2, solved without cancellation.
        const double qa = 6.0 * s.P[4], qb = 3.0 * s.P[3], qc = s.P[2];
        const double disc = qb * qb - 4.0 * qa * qc;
        if (disc > 0) {
            const double q = -0.5 * (qb + (qb < 0 ? -std::sqrt(disc) : std::sqrt(disc)));
            double r1 = q / qa, r2 = q != 0 ? qc / q : r1;
            if (r1 > r2) {
                const double t = r1;
                r1 = r2;
                r2 = t;
            }
            if (r1 > -window && r1 < window) at[count++] = r1;
            if (r2 > at[count - 1] && r2 < window) at[count++] = r2;
        }
    } else if (s.n == 3) {
        const double r = -s.P[2] / (3.0 * s.P[3]);
        if (r > -window && r < window) at[count++] = r;
    }
    at[count++] = window;
    return count;
}

// The local minima of f in (-window, window), in order: where f' rises
// through zero on a stretch where it is monotone (a root shared by two
// stretches is taken once).
int local_minima(const Scaled& s, double window, double (&minima)[3]) {
    double at[4];
    const int points = turning_points(s, window, at);
    int count = 0;
    for (int j = 0; j + 1 < points; ++j) {
        const double u = at[j], v = at[j + 1];
        const double gu = slope(s, u), gv = slope(s, v);
        if (!(gv > 0) || !(gu <= 0)) continue;
        const double y = gu == 0 ? u : root_in(s, u, v);
        if (count == 0 || minima[count - 1] < y) minima[count++] = y;
    }
    return count;
}

struct Candidate {
    double x;      // the position returned
    double y;      // at the polynomial's scale
    int exponent;  // of |x| (not bounded by the double range), for the comparison's scale
    bool end;      // an end, exact as x (y may have left the double range)
    int k = 0;     // the scale of y: x = 2^k·y
};

// f at a candidate as m·2^e, with m 0 or of magnitude in [1, 2): each
// value at the candidate's own scale 2^j, with the polynomial divided by
// the power of two that brings its largest term there to order one, so
// that nothing overflows, a term that falls below the double range is some
// 2^1000 times smaller than the largest, and values far apart in size
// (of candidates far apart in position) still compare.
struct Value {
    double m;
    int e;
};

Value value_at(const double (&p)[5], int n, const Candidate& c) {
    if (c.exponent == -100000) return {0.0, 0};  // f(0) = 0
    const int j = c.exponent;
    int top = -1000000;
    for (int i = 1; i <= n; ++i)
        if (p[i] != 0 && std::ilogb(p[i]) + i * j > top) top = std::ilogb(p[i]) + i * j;
    const double z = c.end ? std::ldexp(c.x, -j) : std::ldexp(c.y, c.k - j);
    double f = std::ldexp(p[n], n * j - top);
    for (int i = n - 1; i >= 1; --i) f = f * z + std::ldexp(p[i], i * j - top);
    f *= z;
    if (f == 0) return {0.0, 0};
    const int e = std::ilogb(f);
    return {std::ldexp(f, -e), top + e};
}

bool lower(const Value& v, const Value& w) {
    if ((v.m < 0) != (w.m < 0) || v.m == 0 || w.m == 0 || v.e == w.e) return v.m < w.m;
    return v.m > 0 ? v.e < w.e : v.e > w.e;
}

}  // namespace

double bounded_minimum(double a, double b, double c, double d, double lo, double hi) {
    const double p[5] = {0.0, d, c, b, a};
    for (double v : p)
        if (!std::isfinite(v)) return nan;
    if (!(lo <= hi) || lo == inf || hi == -inf) return nan;
    int n = 4;
    while (n > 0 && p[n] == 0) --n;
    if (n == 0) return lo == -inf ? nan : lo;
    // The sign of f far out on each side.
    const bool rises_right = p[n] > 0;
    const bool rises_left = (n % 2 == 0) == rises_right;
    if ((hi == inf && !rises_right) || (lo == -inf && !rises_left)) return nan;
    if (n == 1) return p[1] > 0 ? lo : hi;

    const Scaled s = scale(p, n);
    const double y_lo = std::ldexp(lo, -s.k), y_hi = std::ldexp(hi, -s.k);

    // The candidates: the ends, and the local minima inside. An end beyond
    // the reach on a side where f rises outwards is higher than the point of
    // the interval nearest the reach, so it can only win where it is the
    // only one. The minima are sought at the scale of each root of f' (a
    // root far below the scale of the largest may be one whose terms fall
    // below the double range there), and at the largest scale within its
    // reach; one found twice is harmless.
    Candidate candidates[16];
    int count = 0;
    if (lo != -inf && !(y_lo < -reach && rises_left))
        candidates[count++] = {lo, y_lo, lo == 0 ? -100000 : std::ilogb(lo), true};
    if (hi != inf && !(y_hi > reach && rises_right))
        candidates[count++] = {hi, y_hi, hi == 0 ? -100000 : std::ilogb(hi), true};
    const auto add_minima = [&](const Scaled& f, double window) {
        double minima[3];
        const int m = local_minima(f, window, minima);
        for (int i = 0; i < m; ++i) {
            const double x = std::ldexp(minima[i], f.k);
            if (lo < x && x < hi)
                candidates[count++] = {x, minima[i],
                                       minima[i] == 0 ? -100000 : std::ilogb(minima[i]) + f.k,
                                       false, f.k};
        }
    };
    add_minima(s, reach);
    // The other scales only where a coefficient fell out of the double's
    // precision at the largest (else that one frame resolves every root).
    bool lost = false;
    for (int i = 1; i < n; ++i) lost |= p[i] != 0 && std::fabs(s.P[i]) < 0x1p-960;
    int scales[3];
    const int frames = lost ? root_scales(p, n, scales) : 0;
    for (int i = 0; i < frames; ++i) add_minima(frame(p, n, scales[i]), 0x1p10);
    // In increasing order (insertion sort: a handful), so that of equal
    // values the first is the smaller x.
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && candidates[j].x < candidates[j - 1].x; --j) {
            const Candidate t = candidates[j];
            candidates[j] = candidates[j - 1];
            candidates[j - 1] = t;
        }
    if (count == 0) return nan;  // not reached: a rising end or a minimum is always left
    if (count == 1) return candidates[0].x;

    int best = 0;
    Value lowest{};
    for (int i = 0; i < count; ++i) {
        const Value v = value_at(p, n, candidates[i]);
        if (i == 0 || lower(v, lowest)) {
            best = i;
            lowest = v;
        }
    }
    return candidates[best].x;
}

}  // namespace tarvex::argmin
