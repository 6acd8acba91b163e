// A cheap upper bound on the cube root, for starting a Newton iteration.
#pragma once

#include "solver/argmin/binary64.h"

namespace tarvex::argmin {

// Domain: v >= 0 (NaN propagates as NaN). Result: u with
// cbrt(v) <= u <= 1.042·cbrt(v) for v >= 2^-1000; for smaller v (zero
// included) u is at most 2^-333, an upper bound on their cube roots.
// Method: v = m·2^(3j) with m in [1, 8); cbrt is concave, so each of its
// tangents bounds it from above, and the lower of the two tangents at
// m = 1.728 and m = 5.832 (cube roots 1.2 and 1.8) is within 4.2 % on
// [1, 8]. Plain arithmetic only.
inline double cube_root_bound(double v) {
    const double w = v > 0x1p-1000 ? v : 0x1p-1000;
    const double e = exponent_field(w) - 1023.0;
    const double j = floor_small((e + 0.5) * (1.0 / 3.0));
    const double rem = e - 3.0 * j;  // 0, 1 or 2
    const double m = from_bits((bits_of(w) & mantissa_bits) | bits_of(pow2_normal(rem)));
    const double low = 0.8 + m * (1.0 / 4.32);
    const double high = 1.2 + m * (1.0 / 9.72);
    const double root = low < high ? low : high;
    // A NaN or huge v would come out finite; the caller never passes one on
    // a path whose result it keeps, but keep it NaN-propagating anyway.
    return v < 0x1p1000 ? root * pow2_normal(j) : v;
}

}  // namespace tarvex::argmin
