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
void require_at_least(const char* name, const py::buffer_info& view, py::ssize_t n) {
    if (view.size < n) {
        std::ostringstream message;
        message << name << " holds " << view.size << " element" << (view.size == 1 ? "" : "s")
                << ", fewer than the " << n << " quartics given by a";
        throw std::invalid_argument(message.str());
    }
}

// The solver reads n flat, contiguous, aligned floats. A C-contiguous,
// aligned float32 array is used in place, uncopied. Anything else (a strided,
// reversed, broadcast or Fortran-order view, or a buffer at an odd byte
// offset, which the float32 conversion lets through as it is) is handed over
// as a copy of just its first n values in C order: a broadcast b far longer
// than a must not be expanded in full. A failed copy raises the error NumPy
// set (MemoryError); it must never leave a null array behind.
ContiguousFloats leading_values(const py::array_t<float>& array, py::ssize_t n) {
    const bool aligned = reinterpret_cast<std::uintptr_t>(array.data()) % alignof(float) == 0;
    if (aligned && (array.flags() & py::array::c_style)) return ContiguousFloats(array);
    const py::object first_n = array.attr("flat")[py::slice(0, n, 1)];
    return ContiguousFloats(first_n);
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
    const py::buffer_info ha = a.request();
    const py::buffer_info hb = b.request();
    const py::buffer_info hc = c.request();
    const py::buffer_info hd = d.request();
    const py::buffer_info he = e.request();  // the constant term never moves a minimum
    static_cast<void>(he);

    if (ha.ndim != 1) {
        std::stringstream message;
        message << "ha.ndim != 1" << std::endl;
        message << "ha.ndim: " << ha.ndim << std::endl;
        throw std::runtime_error(message.str());
    }
    if (ha.size > max_batch) {
        std::ostringstream message;
        message << "a holds " << ha.size << " elements, more than the " << max_batch
                << " quartics one call can solve";
        throw std::length_error(message.str());
    }
    const auto n = static_cast<std::int32_t>(ha.size);
    require_at_least("b", hb, n);
    require_at_least("c", hc, n);
    require_at_least("d", hd, n);

    const ContiguousFloats ca = leading_values(a, n);
    const ContiguousFloats cb = leading_values(b, n);
    const ContiguousFloats cc = leading_values(c, n);
    const ContiguousFloats cd = leading_values(d, n);

    py::array_t<float> result(ha.size);
    float* out = result.mutable_data();

    if (use_gpu) warn_cpu_only();

    solve_minima_cpu(n, ca.data(), cb.data(), cc.data(), cd.data(), out);
    return result;
}

}  // namespace tarvex
