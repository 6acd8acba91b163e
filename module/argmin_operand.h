// A coefficient of quartic_argmin as the solver reads it: where it lies,
// by strides over the broadcast shape.
#pragma once

#include <pybind11/numpy.h>

#include <cstdint>
#include <vector>

#include "solver/argmin/solve_argmin.h"

namespace tarvex {

using BroadcastShape = std::vector<std::int64_t>;

// One coefficient read where it lies: the caller's own array when it holds
// aligned, native float32 or float64 values, broadcast or strided as it may
// be; else its values cast once to float64, at their own size (a broadcast
// view's distinct values only), never at the broadcast shape's.
class ArgminOperand {
public:
    ArgminOperand() = default;
    // `array` must broadcast to `shape`, which has at most argmin_max_dims
    // dimensions.
    ArgminOperand(const pybind11::array& array, const BroadcastShape& shape);

    ArgminInput input() const;

    // Whether writing the results into `out` (C-contiguous, of the shape
    // and holding at least one element) could change a value before the
    // solver has read it: true where the memory read overlaps `out` other
    // than element for element at the same size.
    bool conflicts_with(const pybind11::array& out, const BroadcastShape& shape) const;

private:
    pybind11::array array_;
    std::int64_t strides_[argmin_max_dims] = {};
};

}  // namespace tarvex
