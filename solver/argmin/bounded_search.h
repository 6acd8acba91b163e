// The smallest value of a quartic on an interval, for every kind of input,
// one quartic at a time: the general answer behind the tile's fast choice
// (solver/argmin/bounded_choice.h), taken by the lanes that choice leaves.
#pragma once

namespace tarvex::argmin {

// Of f(x) = a·x⁴ + b·x³ + c·x² + d·x on [lo, hi] (either end may be
// infinite), returns the position of the smallest value: a finite end or a
// local minimum inside, whichever is lowest; of equal values, the smaller
// x. Ends are returned exactly; a local minimum to within the rounding of
// f' at it (so the value there is within a few units in the last place of
// the size of f's terms of the minimum value).
// NaN where no smallest value exists, or for any NaN or infinite argument
// among a, b, c, d and for a NaN bound: lo > hi; no real number in the
// interval (lo = hi = ±inf); f falling without end towards an infinite
// end (a < 0 with either end infinite, an odd leading degree with its
// falling side open, a = b = 0 with c < 0 and an end open); f constant
// with lo = -inf (every point is lowest, none is smallest).
// Only +, -, ×, ÷, sqrt, ldexp and ilogb: the same bits on every machine.
double bounded_minimum(double a, double b, double c, double d, double lo, double hi);

}  // namespace tarvex::argmin
