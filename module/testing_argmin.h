// Test and benchmark hooks into the global minimiser.
#pragma once

#include <pybind11/pybind11.h>

void add_argmin_hooks(pybind11::module_& m);
