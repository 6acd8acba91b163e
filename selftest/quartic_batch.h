// The dry run's random quartics.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

#include "solver/interruption.h"

namespace tarvex {

struct FreeFloats {
    void operator()(float* data) const noexcept { std::free(data); }
};
using BatchFloats = std::unique_ptr<float[], FreeFloats>;

// n zero-filled floats from calloc: a large block comes straight from the
// operating system, whose fresh pages read as zero, so the zeros cost
// nothing until a page is first written, by the fill or the solver, both of
// which a Ctrl-C can stop; zeroing a gigabyte up front could not be stopped.
// A negative n fails with std::bad_array_new_length before anything is
// allocated, exhausted memory with std::bad_alloc.
BatchFloats make_batch_floats(std::int32_t n);

// Five zero-filled coefficient arrays of n floats, created a, b, c, d, e and
// released in reverse, also when a later allocation fails. A negative n fails
// with std::bad_array_new_length before anything is allocated.
struct QuarticBatch {
    explicit QuarticBatch(std::int32_t n);

    BatchFloats a;  // x⁴
    BatchFloats b;  // x³
    BatchFloats c;  // x²
    BatchFloats d;  // x
    BatchFloats e;  // constant term: generated, never solved with
};

// Fills target[0..n-1]; false when it was interrupted before the end.
using CoefficientFill = std::function<bool(std::int32_t n, float* target)>;

// Fills a, b, c, d and e in that order, one call of fill each, then turns
// every zero of a into one so that no quartic lacks its leading term.
// Returns false, at once, when a fill does, or when the interruption (asked
// every million values or so of that last pass) says stop.
bool generate_quartics(std::int32_t n, QuarticBatch& batch, const CoefficientFill& fill,
                       const Interruption* interruption = nullptr);

}  // namespace tarvex
