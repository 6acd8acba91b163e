// The dry run's random quartics.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tarvex {

// Five zero-filled coefficient arrays of n floats, created a, b, c, d, e and
// released in reverse, also when a later allocation fails. A negative n fails
// with std::bad_array_new_length before anything is allocated.
struct QuarticBatch {
    explicit QuarticBatch(std::int32_t n);

    std::unique_ptr<float[]> a;  // x⁴
    std::unique_ptr<float[]> b;  // x³
    std::unique_ptr<float[]> c;  // x²
    std::unique_ptr<float[]> d;  // x
    std::unique_ptr<float[]> e;  // constant term: generated, never solved with
};

// Fills target[0..n-1]; false when it was interrupted before the end.
using CoefficientFill = std::function<bool(std::int32_t n, float* target)>;

// Fills a, b, c, d and e in that order, one call of fill each, then turns
// every zero of a into one so that no quartic lacks its leading term.
// Returns false, at once, when a fill does.
bool generate_quartics(std::int32_t n, QuarticBatch& batch, const CoefficientFill& fill);

}  // namespace tarvex
