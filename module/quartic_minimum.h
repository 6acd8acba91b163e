// The Python entry that solves a batch.
#pragma once

#include <pybind11/numpy.h>

#include "module/float32_argument.h"

namespace tarvex {

pybind11::array_t<float> QuarticMinimum(const Float32Argument& a, const Float32Argument& b,
                                        const Float32Argument& c, const Float32Argument& d,
                                        const UnreadArgument& e, bool use_gpu);

}  // namespace tarvex
