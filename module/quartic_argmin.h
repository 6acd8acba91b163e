// The Python entry of the global minimiser.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace tarvex {

pybind11::object quartic_argmin(pybind11::object a, pybind11::object b, pybind11::object c,
                                pybind11::object d, pybind11::object lo, pybind11::object hi,
                                pybind11::object out, pybind11::object dtype);

}  // namespace tarvex
