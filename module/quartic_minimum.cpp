#include "module/quartic_minimum.h"

#include <cstdint>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "module/python_signals.h"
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

// The solver reads n flat, contiguous, aligned values. A C-contiguous,
// aligned float32 array, or a float64 one the caster kept (see
// Float32Argument), is used in place, uncopied. Anything else (a strided,
// reversed, broadcast or Fortran-order view, or a buffer at an odd byte
// offset, which the float32 conversion lets through as it is) is handed over
// as a copy of just its first n values in C order, kept alive by `copy`: a
// broadcast b far longer than a must not be expanded in full. A failed copy
// raises the error NumPy set (MemoryError); it never leaves a null array.
Coefficients leading_values(const Float32Argument& array, py::ssize_t n, py::object& copy) {
    if (array.holds_doubles()) return {nullptr, static_cast<const double*>(array.data())};
    if (array.aligned_c_contiguous()) return {static_cast<const float*>(array.data()), nullptr};
    ContiguousFloats leading(array.object().attr("flat")[py::slice(0, n, 1)]);
    copy = leading;
    return {leading.data(), nullptr};
}

// Frozen: see docs/compatibility.md (the GPU warning).
void warn_cpu_only() {
    std::stringstream warning;
    warning << "WARNING: use_gpu set to True, this package was built with CPU only option "
               "please build package with GPU to use GPU capability"
            << std::endl;
    std::cout << warning.str() << std::endl;
}

}  // namespace

py::array_t<float> QuarticMinimum(const Float32Argument& a, const Float32Argument& b,
                                  const Float32Argument& c, const Float32Argument& d,
                                  const UnreadArgument& e, bool use_gpu) {
    // The array's own fields rather than buffer views: a small batch would
    // otherwise spend most of its call building five of them.
    static_cast<void>(
        e);  // the constant term never moves a minimum. Frozen: see docs/compatibility.md
    if (a.ndim() != 1) {  // Frozen: see docs/compatibility.md (the message)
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

    // Made only for the arguments that need one.
    py::object copies[4];
    const Coefficients coefficients[4] = {
        leading_values(a, n, copies[0]), leading_values(b, n, copies[1]),
        leading_values(c, n, copies[2]), leading_values(d, n, copies[3])};

    py::array_t<float> result(size);
    float* out = result.mutable_data();

    if (use_gpu) warn_cpu_only();

    // On Ctrl-C the result array is dropped with the exception.
    if (!solve_minima_cpu(n, coefficients, out, python_signals())) throw py::error_already_set();
    return result;
}

}  // namespace tarvex
