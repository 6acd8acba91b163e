// Whether float64 coefficients round to float32 without a floating-point
// exception that NumPy would report.
#pragma once

#include <cstdint>

namespace tarvex {

// Whether every one of n doubles is quiet: zero, or of magnitude within the
// normal float range [2^-126, FLT_MAX]. Rounding such a value to float
// raises no floating-point exception but inexact, so NumPy's cast of the
// array to float32 would neither warn nor raise, whatever numpy.errstate
// says. NaN, infinities and values that overflow or underflow are not quiet
// (nor, to keep the test short, exact subnormals and the few values just
// above FLT_MAX that round down to it); for an array holding any, the caller
// lets NumPy cast it. Long arrays are shared among the solver's threads.
bool narrows_quietly(std::int64_t n, const double* in);

// From this length narrows_quietly shares the array among the threads;
// below it a thread team's start-up costs more than it saves.
constexpr std::int64_t narrow_parallel_from = std::int64_t{1} << 16;

}  // namespace tarvex
