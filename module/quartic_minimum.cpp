#include "module/quartic_minimum.h"

#include <cstdint>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "solver/solve_minima.h"

namespace py = pybind11;

namespace tarvex {
namespace {

using ContiguousFloats = py::array_t<float, py::array::c_style | py::array::forcecast>;

constexpr py::ssize_t max_batch = std::numeric_limits<std::int32_t>::max();

// The solver reads b, c and d as n flat floats; a shorter array would be read
// past its end.
void require_at_least(const char* name, py::ssize_t size, py::ssize_t n) {
    if (size < n) {
        std::ostringstream message;
        message << name << " holds " << size << " element" << (size == 1 ? "" : "s")
                << ", fewer than the " << n << " quartics given by a";
        throw std::invalid_argument(message.str());
    }
}

// The solver reads flat contiguous memory; a strided, reversed or
// Fortran-order view is handed over as a C-ordered copy of the same values,
// kept alive by `copy`. A C-contiguous float32 array is used in place.
const float* c_contiguous(const py::array_t<float>& array, ContiguousFloats& copy) {
    if (array.flags() & py::array::c_style) return array.data();
    copy = ContiguousFloats::ensure(array);
    return copy.data();
}

void warn_cpu_only() {
    std::stringstream warning;
    warning << "WARNING: use_gpu set to True, this package was built with CPU only option "
               "please build package with GPU to use GPU capability"
            << std::endl;
    std::cout << warning.str() << std::endl;
}

}  // namespace

py::array_t<float> QuarticMinimum(py::array_t<float> a, py::array_t<float> b,
                                  py::array_t<float> c, py::array_t<float> d,
                                  py::array_t<float> e, bool use_gpu) {
    // The array's own fields rather than buffer views: a small batch would
    // otherwise spend most of its call building five of them.
    static_cast<void>(e);  // the constant term never moves a minimum
    if (a.ndim() != 1) {
        std::stringstream message;
        message << "ha.ndim != 1" << std::endl;
        message << "ha.ndim: " << a.ndim() << std::endl;
        throw std::runtime_error(message.str());
    }
    const py::ssize_t size = a.size();
    if (size > max_batch) {
        std::ostringstream message;
        message << "a holds " << size << " elements, more than the " << max_batch
                << " quartics one call can solve";
        throw std::length_error(message.str());
    }
    const auto n = static_cast<std::int32_t>(size);
    require_at_least("b", b.size(), n);
    require_at_least("c", c.size(), n);
    require_at_least("d", d.size(), n);

    ContiguousFloats copies[4];
    const float* pa = c_contiguous(a, copies[0]);
    const float* pb = c_contiguous(b, copies[1]);
    const float* pc = c_contiguous(c, copies[2]);
    const float* pd = c_contiguous(d, copies[3]);

    py::array_t<float> result(size);
    float* out = result.mutable_data();

    if (use_gpu) warn_cpu_only();

    solve_minima_cpu(n, pa, pb, pc, pd, out);
    return result;
}

}  // namespace tarvex
