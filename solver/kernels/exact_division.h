// Division of a float by a small constant, correctly rounded, without the
// divider.
#pragma once

namespace tarvex {
namespace kernels {

// Returns x / divisor rounded to the nearest float, bit for bit what the
// single-precision division gives: for divisors 3, 6, 9 and 27 for every
// float x (signed zeros, subnormals, infinities; NaN in gives NaN out), for
// 100000 for every x except nonzero ones below 2⁻¹⁰⁹ in magnitude, whose
// quotient is subnormal and can sit exactly on a rounding boundary. The
// solver divides by 100000 only integral values, which are far from there.
//
// Why it is exact: the double product x · RN(1/divisor) lies within about
// 2⁻⁵² relative of the true quotient, while for these divisors (3, 6, 9, 27
// and 100000: an odd factor of at most 17 bits times a power of two) the true
// quotient of a 24-bit float with a normal quotient never comes closer than
// about 2⁻⁴⁰ relative to a rounding boundary of single precision, and never
// meets one. So the one
// rounding to float lands where the true division's rounding does.
// `tools/check_math_accuracy.py --division` checks this over all 2³² floats
// for each divisor; tests/test_kernel_accuracy.py samples it on every
// instruction-set path.
//
// Why it matters: the divider is the narrowest unit of the core (one 512-bit
// division every ten cycles or so), and the solver divides by constants ten
// times per quartic; a widening, a multiplication and a narrowing run on the
// ordinary pipes.
template <int divisor>
inline float divide_exactly(float x) {
    constexpr double reciprocal = 1.0 / divisor;
    return static_cast<float>(static_cast<double>(x) * reciprocal);
}

}  // namespace kernels
}  // namespace tarvex
