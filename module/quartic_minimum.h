// The Python entry that solves a batch.
#pragma once

#include <pybind11/numpy.h>

namespace tarvex {

pybind11::array_t<float> QuarticMinimum(pybind11::array_t<float> a, pybind11::array_t<float> b,
                                        pybind11::array_t<float> c, pybind11::array_t<float> d,
                                        pybind11::array_t<float> e, bool use_gpu);

}  // namespace tarvex
