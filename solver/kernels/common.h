// Shared helpers for the tarvex::kernels single-precision math routines.
//
// Every routine in this directory is written so that GCC's auto-vectoriser can
// turn `for (i) out[i] = kernels::f(in[i]);` into SIMD code, and so that the
// scalar, SSE2, AVX2 and AVX-512 builds produce identical bits.  That second
// property only holds if the compiler never fuses a multiply and an add into
// an FMA (which rounds once instead of twice).  GCC's default for C++ is
// -ffp-contract=fast, so a translation unit that targets an FMA-capable ISA
// must be compiled with -ffp-contract=off and say so by defining
// TARVEX_FP_CONTRACT_OFF; the check below turns a silently non-reproducible
// build into a compile error.
#pragma once

#include <cstdint>

#if (defined(__FMA__) || defined(__ARM_FEATURE_FMA)) && !defined(TARVEX_FP_CONTRACT_OFF)
#error \
    "tarvex::kernels: compile with -ffp-contract=off and -DTARVEX_FP_CONTRACT_OFF when FMA is enabled"
#endif

namespace tarvex {
namespace kernels {
namespace detail {

// __builtin_bit_cast (GCC >= 11, Clang >= 9) instead of memcpy: it is a plain
// register reinterpretation that the vectoriser sees through, and it is
// available in C++17 where std::bit_cast is not.
inline std::uint32_t bits_of(float f) { return __builtin_bit_cast(std::uint32_t, f); }
inline float float_of(std::uint32_t u) { return __builtin_bit_cast(float, u); }

constexpr std::uint32_t kSignMask = 0x80000000u;
constexpr std::uint32_t kAbsMask = 0x7fffffffu;
constexpr std::uint32_t kExpMask = 0x7f800000u;  // also the bits of +inf

// A quiet NaN with a fixed payload.  Routines return this (rather than an
// arithmetic NaN) for out-of-domain inputs because the payload of a NaN made
// by arithmetic depends on operand order, which the compiler may commute
// differently in scalar and vector code.
inline float canonical_nan() { return float_of(0x7fc00000u); }

inline std::uint64_t bits_of(double d) { return __builtin_bit_cast(std::uint64_t, d); }
inline double double_of(std::uint64_t u) { return __builtin_bit_cast(double, u); }

// Rounds the unevaluated sum hi + lo (|lo| <= |hi| or hi == 0) to the nearest
// float, ties to even, with a single effective rounding.
//
// Rounding hi + lo to double and then to float can go wrong when the double
// lands exactly on a float midpoint (acos(0x1.110b46p-26f) does this: pi/2 - x
// is a midpoint in double and the pi/2 tail that would break the tie is below
// half a double ulp).  Rounding the double to odd instead of to nearest fixes
// that: double has more than float's 24 + 1 bits, so round-to-odd followed by
// round-to-nearest equals one round-to-nearest.  Round-to-odd is obtained from
// the round-to-nearest sum and its exact error (Fast2Sum): when the sum is
// inexact, the odd one of {r, the neighbour towards the exact value}; that is
// rb | 1 going away from zero and (rb - 1) | 1 going towards it.  (Testing the
// last bit with a bool instead makes GCC 12 emit a 1-bit conversion it cannot
// vectorise.)  r == 0 only when hi == lo == 0, and then err == 0 too.
inline float round_sum_to_float(double hi, double lo) {
    const double r = hi + lo;
    const double err = lo - (r - hi);  // exact
    const std::uint64_t rb = bits_of(r);
    const bool away_from_zero = (err > 0.0) == (r > 0.0);
    // Selecting doubles rather than uint64 keeps the selects expressible with
    // SSE2 (a 64-bit integer blend on a double-compare mask is not).
    const double odd = away_from_zero ? double_of(rb | 1u) : double_of((rb - 1u) | 1u);
    return static_cast<float>(err != 0.0 ? odd : r);
}

}  // namespace detail
}  // namespace kernels
}  // namespace tarvex
