/*
 * Exposes two functions to Python tests and benchmarks: one runs the minimiser on a chosen
 * instruction-set path, the other times bare memory traffic as a lower bound. Both take their
 * coefficients as C-contiguous float64 arrays, which pybind11 converts from other types or layouts
 * before the body runs, so the data can be read as n flat doubles. Sizes are checked before any
 * pointer is handed on, and each result is a new one-dimensional array.
 */
#include "module/testing_argmin.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "solver/argmin/solve_argmin.h"
#include "solver/fork_guard.h"

namespace py = pybind11;

namespace {

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Compares element counts, not shapes: a 2x3 array and a flat one of 6 pass together with n = 6,
// while a single-element array is not broadcast.
py::ssize_t common_size(const Doubles& a, const Doubles& b, const Doubles& c, const Doubles& d) {
    const py::ssize_t n = a.size();
    if (b.size() != n || c.size() != n || d.size() != n)
        throw std::invalid_argument("a, b, c and d must have the same size");
    return n;
}

tarvex::SimdPathId argmin_path_named(const std::string& name) {
    for (const tarvex::SimdPath& path : tarvex::simd_paths()) {
        if (name != path.name) continue;
        // Checked before the id is handed out, since running instructions the CPU lacks would kill
        // the process instead of raising ValueError.
        if (!path.cpu_supports())
            throw std::invalid_argument("this CPU cannot run the " + name + " path");
        return path.id;
    }
    throw std::invalid_argument("no instruction-set path named '" + name + "'");
}

// The minimiser on a named instruction-set path, float64 in and out, so
// that tests can compare the paths on one machine; on [lo, hi] where both
// are given (arrays of the same size).
py::array_t<double> argmin_on_path(const std::string& name, Doubles a, Doubles b, Doubles c,
                                   Doubles d, std::optional<Doubles> lo,
                                   std::optional<Doubles> hi) {
    const tarvex::SimdPathId path = argmin_path_named(name);
    const py::ssize_t n = common_size(a, b, c, d);
    // The first test settles that both or neither are given, so once lo is set, hi can be
    // dereferenced too.
    if (lo.has_value() != hi.has_value() || (lo && (lo->size() != n || hi->size() != n)))
        throw std::invalid_argument("lo and hi must both be given, of the size of a");
    py::array_t<double> out(n);
    const tarvex::ArgminInput inputs[4] = {{a.data(), tarvex::ArgminType::float64, false},
                                           {b.data(), tarvex::ArgminType::float64, false},
                                           {c.data(), tarvex::ArgminType::float64, false},
                                           {d.data(), tarvex::ArgminType::float64, false}};
    // Without bounds these hold null pointers, and the call below then passes nullptr in place of
    // the whole struct.
    const tarvex::ArgminBounds bounds{
        {lo ? lo->data() : nullptr, tarvex::ArgminType::float64, false},
        {hi ? hi->data() : nullptr, tarvex::ArgminType::float64, false}};
    tarvex::solve_argmin_on_path(path, n, inputs, {out.mutable_data(), tarvex::ArgminType::float64},
                                 nullptr, lo ? &bounds : nullptr);
    return out;
}

// The double-precision floor: read the four coefficient arrays once and
// write one double per quartic into a new array, with the same threads.
py::array_t<double> streaming_floor64(Doubles a, Doubles b, Doubles c, Doubles d) {
    const py::ssize_t n = common_size(a, b, c, d);
    py::array_t<double> result(n);
    const double* pa = a.data();
    const double* pb = b.data();
    const double* pc = c.data();
    const double* pd = d.data();
    double* out = result.mutable_data();
    const bool parallel = n > tarvex::argmin_serial_threshold && tarvex::parallel_regions_allowed();
    {
        // The loop touches only raw pointers taken beforehand; the arrays behind them stay alive
        // as parameters and locals until the return.
        py::gil_scoped_release release;
#pragma omp parallel for schedule(static) if (parallel)
        for (py::ssize_t i = 0; i < n; ++i) out[i] = (pa[i] + pb[i]) + (pc[i] + pd[i]);
    }
    return result;
}

}  // namespace

void add_argmin_hooks(py::module_& m) {
    m.def("argmin_on_path", &argmin_on_path, py::arg("name"), py::arg("a"), py::arg("b"),
          py::arg("c"), py::arg("d"), py::arg("lo") = py::none(), py::arg("hi") = py::none());
    m.def("streaming_floor64", &streaming_floor64);
    m.attr("argmin_serial_threshold") = tarvex::argmin_serial_threshold;
}
