// Test hooks into the dry run's data generation.
#pragma once

#include <pybind11/pybind11.h>

void add_selftest_hooks(pybind11::module_& m);
