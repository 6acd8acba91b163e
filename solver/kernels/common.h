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

#if defined(__FMA__) && !defined(TARVEX_FP_CONTRACT_OFF)
#error "tarvex::kernels: compile with -ffp-contract=off and -DTARVEX_FP_CONTRACT_OFF when FMA is enabled"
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

}  // namespace detail
}  // namespace kernels
}  // namespace tarvex
