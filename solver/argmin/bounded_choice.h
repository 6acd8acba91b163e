// The smallest value on an interval, for the lanes of a tile whose quartic
// has a > 0: from the two outer critical points the tile has found, in
// place of the global choice (`choose_stage`), with one polishing step for
// whichever point wins, and without a second solve.
#pragma once

#include <cstdint>

#include "solver/argmin/argmin_kernel.h"

namespace tarvex::argmin {

// Every critical point of a ScaledQuartic lies in |y| < 3; beyond this,
// f rises outwards on both sides, by far more than its rounding.
constexpr double bounded_reach = 4.0;

// f(y) of the scaled quartic by Horner's rule; for |y| <= 8 nothing
// overflows, and the error is a few units in the last place of the sum of
// the terms' magnitudes.
inline double value_at(const ScaledQuartic& f, double y) {
    return (((f.A * y + f.B) * y + f.C) * y + f.D) * y;
}

// `when_set` where the mask is all ones, `when_clear` where it is zero.
// The choices below are made by such masks, from sign bits: written as
// comparisons, GCC threads one condition through two copies of what
// follows and then cannot vectorise the booleans (nor, for SSE2, select
// 64-bit integers by a comparison).
inline double on_mask(std::uint64_t mask, double when_set, double when_clear) {
    return from_bits((bits_of(when_set) & mask) | (bits_of(when_clear) & ~mask));
}

// All ones where v's sign bit is set (v < 0, or -0), else zero.
inline std::uint64_t negative(double v) { return 0 - (bits_of(v) >> 63); }

// All ones where v is +0 or -0, else zero (NaN included), by integer
// operations alone (a floating-point 0.0 - |v|, say, a compiler may fold
// into -|v|, which is -0 at 0).
inline std::uint64_t zero_mask(double v) { return 0 - (((bits_of(v) & ~sign_bit) - 1) >> 63); }

// What the bounded choice leaves for a lane: the point to scale back (y,
// polished), or the end to return, and which of the two it is.
enum BoundedState : int { global_point = 0, other_point = 1, interval_end = 2, general_case = 3 };

// The choice in three stages, each a short loop body of its own, as the
// tile's are (one long body leaves the processor waiting on its chain of
// dependencies instead of overlapping lanes). What one stage leaves for
// the next: masks (all ones or zero) as 64-bit integers, so that no
// floating-point operation touches their bits.
struct BoundedCandidates {
    double global, other;      // the outer points at the quartic's scale
    double global_side;        // +1 where the global one is the right one, else -1
    double first, second;      // the two candidates, in order, clamped to ±8
    std::uint64_t first_far;   // the first valued +inf
    std::uint64_t second_far;  // the second valued +inf
    std::uint64_t global_inside, on_right, other_inside, unreliable;
    std::uint64_t other_rough;  // the other point too close to f''s turn to be polished in one step
};

// For a lane with a > 0, on [lo, hi] (lo <= hi, checked later):
// - The global minimum (the outer point `choose_stage` takes) inside:
//   that point, with exactly the polishing step `choose_stage` gives it,
//   so that it keeps the unbounded call's bits.
// - Otherwise the interval lies wholly on one side of it. Say the right:
//   f rises from there up to the middle critical point and falls to the
//   other outer point, a minimum where it has a root on its side, then
//   rises for good. So the lowest point is lo, or that other minimum where
//   it lies inside, or else hi: of the two candidates the lower value
//   wins, lo on a tie (the smaller x), hi never where it lies beyond the
//   reach (f only rises out there). The mirror image on the left. Where
//   the other outer point has no root on its side, it is a point on the
//   slope up from the global one: inside, it lies above the nearer end,
//   so it loses unless the two values agree to within rounding, and its
//   polishing step cannot leave it.
// - Left to the general search (`general_case`), after polishing the
//   global point (its answer where it lies inside): a scale beyond ±900,
//   where the ends' scaling could round; and, where the global minimum
//   lies outside and the interval reaches within small_y of 0 at the
//   quartic's scale, an outer point that close to 0, whose position the
//   fixed steps leave short of its digits (`rare_case`), or candidates all
//   that close to 0, where the terms of their values may fall below the
//   double range (from |y| >= small_y up, A·y⁴ alone is above 2^-96).
// The point chosen may lie a rounding outside [lo, hi] (its place was
// judged before polishing): the caller keeps it inside.
// Selections only, no branch on the data: the loops over the stages
// vectorise.
inline BoundedCandidates bounded_candidates(const ScaledQuartic& f, double w, double r,
                                            double s_left, double s_right, double c_given, double d,
                                            double lo, double hi) {
    const double left = w - (r + s_left);
    const double right = w + (r + s_right);
    // As right_is_lower, from the sign bit: adding +0 turns a -0 into +0,
    // which is not below 0 either.
    const std::uint64_t right_lower = negative(lowering(f, left, right) + 0.0);
    BoundedCandidates c;
    c.global = on_mask(right_lower, right, left);
    c.other = on_mask(right_lower, left, right);
    c.global_side = on_mask(right_lower, 1.0, -1.0);
    // With d = 0, f'(0) = 0: an outer point found below small_y is that root,
    // exactly 0, unless the others come that close too (|C| below 2^-10;
    // with |B| < 4 and A >= 1 they lie beyond 2^-14 otherwise).
    const std::uint64_t zero_root = zero_mask(d) & ~negative(__builtin_fabs(f.C) - 0x1p-10);
    const std::uint64_t global_small = negative(__builtin_fabs(c.global) - small_y);
    // Where r = 0 the derivative has one real root (or a triple one, at
    // the global point): the other point is then no critical point, and
    // its place near 0 does not matter. (Not s = 0: a root of f' far below
    // the scale can leave its e, and so s, below the double range.)
    const std::uint64_t one_root = zero_mask(r);
    // With c = 0, the turn of f' on the side that B's sign points to lies
    // at exactly 0, where f' is D. Where the other point lies on that side
    // and D has B's sign too, f' keeps that sign beyond the turn; where
    // D = 0, f' touches 0 there and keeps its sign on both sides. Either
    // way the other point is no minimum but a point on a slope, and its
    // place near 0 does not matter either (whole families of quartics with
    // c = 0 meet this on a half line from 0, and would all take the
    // general search).
    // The c given, not C: a c far below the others' scale can leave C at 0
    // and yet move a turn, and the minimum beyond it, off 0.
    const std::uint64_t sign_b = negative(f.B);
    const std::uint64_t slope_at_zero =
        zero_mask(c_given) & ~((sign_b ^ right_lower) | ((sign_b ^ negative(f.D)) & ~zero_mask(d)));
    const std::uint64_t other_small =
        negative(__builtin_fabs(c.other) - small_y) & ~(one_root | slope_at_zero);
    // An other point within 2^-10·r of the turn of f' next to it (s that
    // small) comes from an e = 2r³ ∓ q that cancelled: its relative error,
    // and so the point's, can be 2^-20 and more, beyond what one polishing
    // step mends. Where it wins, the general search finds it.
    c.other_rough = negative(on_mask(right_lower, s_left, s_right) - 0x1p-10 * r);
    c.other = on_mask(zero_root & other_small, 0.0, c.other);

    // One exact power of two where the scale is ordinary.
    const double k = f.k < -900.0 ? -900.0 : f.k > 900.0 ? 900.0 : f.k;
    const double to_scale = pow2_normal(-k);
    const double y_lo = lo * to_scale, y_hi = hi * to_scale;
    c.on_right = negative(c.global - y_lo);  // the interval lies right of the global minimum
    c.global_inside = ~(c.on_right | negative(y_hi - c.global));
    // (Where f' has one real root the other point is none, and no
    // candidate: f only rises away from the global one.)
    c.other_inside = negative(y_lo - c.other) & negative(c.other - y_hi) & ~one_root;

    // The two candidates, the first the smaller, valued at no more than
    // twice the reach, where nothing overflows (a candidate out there is
    // the first on the right, the second on the left, or an end beyond the
    // reach on the rising side, valued +inf).
    const double first = on_mask(c.on_right, y_lo, on_mask(c.other_inside, c.other, y_lo));
    const double second = on_mask(c.on_right, on_mask(c.other_inside, c.other, y_hi), y_hi);
    c.first_far = ~c.on_right & negative(first + bounded_reach);
    c.second_far = c.on_right & negative(bounded_reach - second);
    double first_at = first > -8.0 ? first : -8.0;
    c.first = first_at < 8.0 ? first_at : 8.0;
    double second_at = second > -8.0 ? second : -8.0;
    c.second = second_at < 8.0 ? second_at : 8.0;

    const double y_far = __builtin_fabs(c.first) > __builtin_fabs(c.second)
                             ? __builtin_fabs(c.first)
                             : __builtin_fabs(c.second);
    const std::uint64_t unresolved =
        ((global_small | other_small) & ~zero_root) | negative(y_far - small_y);
    const std::uint64_t extreme = negative(900.5 - __builtin_fabs(f.k));
    // (Only where the interval reaches within small_y of 0: elsewhere a
    // point that close to 0 is outside it, and the candidates are not.)
    const std::uint64_t near_zero = negative(y_lo - small_y) & negative(-small_y - y_hi);
    c.unreliable = extreme | (~c.global_inside & near_zero & unresolved);
    return c;
}

// Stage two: all ones where the second candidate is strictly lower (so a
// tie keeps the first, the smaller x). At most one of the two is +inf, so
// the difference is never NaN.
inline std::uint64_t second_lower(const ScaledQuartic& f, double first, double second,
                                  std::uint64_t first_far, std::uint64_t second_far) {
    const double first_value = on_mask(first_far, __builtin_inf(), value_at(f, first));
    const double second_value = on_mask(second_far, __builtin_inf(), value_at(f, second));
    return negative((second_value - first_value) + 0.0);
}

// Stage three: the point to polish (at, on its side), or the end, and the
// lane's state.
struct BoundedStep {
    double at;     // the critical point to polish, at the quartic's scale
    double side;   // +1 for the right outer point, -1 for the left
    double end;    // lo or hi where an end is chosen
    double state;  // a BoundedState
};

inline BoundedStep bounded_step(const BoundedCandidates& c, std::uint64_t second_lower, double lo,
                                double hi) {
    // The other point wins where it is the candidate taken.
    const std::uint64_t other_wins = c.other_inside & ~(c.on_right ^ second_lower);
    const std::uint64_t unreliable = c.unreliable | (~c.global_inside & other_wins & c.other_rough);
    const std::uint64_t at_other = ~c.global_inside & other_wins & ~unreliable;
    BoundedStep step;
    step.at = on_mask(at_other, c.other, c.global);
    step.side = on_mask(at_other, -c.global_side, c.global_side);
    step.end = on_mask(second_lower, hi, lo);
    step.state = on_mask(
        unreliable, general_case,
        on_mask(c.global_inside, global_point, on_mask(other_wins, other_point, interval_end)));
    return step;
}

// The lane's result once the tile's finish stage has scaled y back to x
// (y is NaN there for a lane with no quartic with a > 0): NaN for an
// interval with no real number (lo > hi, a NaN bound, lo = hi = ±inf);
// the end chosen; the point, kept inside [lo, hi]. `fix` is positive where
// the lane needs more: a global point among `rare_case`'s, a point chosen
// below small_y at the quartic's scale (whose last steps the general
// search takes), no quartic with a > 0, or a lane left to the search whose
// global point lies outside.
struct BoundedResult {
    double x;
    double fix;
};

// The result alone, `bounded_result`'s x.
inline double bounded_x(double x, double end, double state, double lo, double hi) {
    const bool valid = (lo <= hi) & (lo < __builtin_inf()) & (hi > -__builtin_inf());
    double kept = x > lo ? x : lo;
    kept = kept < hi ? kept : hi;
    return valid ? (state == interval_end ? end : kept) : nan;
}

// Positive wherever `bounded_result`'s fix is, and on few other lanes: a
// point below small_y (or NaN), no quartic, a lane left to the search. A
// few operations where the whole of `bounded_result` takes some forty, so
// that a tile pays for that only on the lanes that screen positive.
inline double may_need_more(double y, double state, double a) {
    const double unsettled = __builtin_fabs(y) >= small_y ? 0.0 : 1.0;
    const double no_quartic = a == 0 ? 1.0 : 0.0;
    return (unsettled + no_quartic) + (state == general_case ? 1.0 : 0.0);
}

inline BoundedResult bounded_result(double x, double y, double end, double state, double lo,
                                    double hi, double a, double d) {
    const bool valid = (lo <= hi) & (lo < __builtin_inf()) & (hi > -__builtin_inf());
    BoundedResult result;
    result.x = bounded_x(x, end, state, lo, hi);
    // Each term positive exactly where its reason holds: a sum of single
    // selections vectorises where boolean logic across them does not.
    // A global point (or a lane left to the search, which polished its
    // global point) takes `rare_case`'s steps where they apply.
    const double rare = rare_measure(y, a, d);
    const double global_rare =
        (state == global_point ? rare : 0.0) + (state == general_case ? rare : 0.0);
    // (A point chosen below small_y with d = 0 is the root at exactly 0.)
    const double size = state == other_point ? __builtin_fabs(y) + (d == 0 ? small_y : 0.0) : 1.0;
    const double other_small = size < small_y ? 1.0 : 0.0;
    const double no_quartic = y == y ? 0.0 : 1.0;
    const double outside = (x < lo ? 1.0 : 0.0) + (x > hi ? 1.0 : 0.0);
    const double general = state == general_case ? outside : 0.0;
    result.fix = valid ? ((global_rare + other_small) + (no_quartic + general)) : 0.0;
    return result;
}

}  // namespace tarvex::argmin
