// `_tarvex_testing`: hooks for the test suite and the benchmark into the
// solver's internals. Not part of the public interface; nothing here is stable.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "module/testing_argmin.h"
#include "module/testing_selftest.h"
#include "solver/fork_guard.h"
#include "solver/kernel_paths.h"
#include "solver/overflow_fallback.h"
#include "solver/overflow_screen.h"
#include "solver/partition.h"
#include "solver/reference/solve_minima_reference.h"
#include "solver/solve_minima.h"
#include "solver/tiles/tile_scratch.h"
#include "solver/tiles/vector_tile.h"

namespace py = pybind11;

namespace {

using Floats = py::array_t<float, py::array::c_style | py::array::forcecast>;

std::int32_t common_length(const Floats& a, const Floats& b, const Floats& c, const Floats& d) {
    const py::ssize_t size = a.size();
    if (b.size() != size || c.size() != size || d.size() != size)
        throw std::invalid_argument("a, b, c and d must have the same length");
    return static_cast<std::int32_t>(size);
}

tarvex::reference::MathFunctions math_named(const std::string& name) {
    if (name == "libm") return tarvex::reference::MathFunctions::libm;
    if (name == "kernels") return tarvex::reference::MathFunctions::kernels;
    throw std::invalid_argument("math must be 'libm' or 'kernels', not '" + name + "'");
}

const tarvex::SimdPath& path_named(const std::string& name) {
    for (const tarvex::SimdPath& path : tarvex::simd_paths()) {
        if (name != path.name) continue;
        if (!path.cpu_supports())
            throw std::invalid_argument("this CPU cannot run the " + name + " path");
        return path;
    }
    throw std::invalid_argument("no instruction-set path named '" + name + "'");
}

py::array_t<float> copy_out(const std::unique_ptr<float[]>& data, std::int32_t n) {
    py::array_t<float> array(n);
    std::copy(data.get(), data.get() + n, array.mutable_data());
    return array;
}

// Runs the reference passes on the calling thread and returns every scratch
// array together with the result, so that tests can check intermediate values.
py::dict solve_with_scratch(Floats a, Floats b, Floats c, Floats d, const std::string& math,
                            bool resolve_overflow) {
    const std::int32_t n = common_length(a, b, c, d);
    tarvex::reference::ScratchSet s(n);
    py::array_t<float> out(n);
    tarvex::reference::solve_minima_reference_serial(math_named(math), n, a.data(), b.data(),
                                                     c.data(), d.data(), s, out.mutable_data(),
                                                     resolve_overflow);
    py::dict scratch;
    scratch["q"] = copy_out(s.q, n);
    scratch["r"] = copy_out(s.r, n);
    scratch["q_cubed"] = copy_out(s.q_cubed, n);
    scratch["discriminant"] = copy_out(s.discriminant, n);
    scratch["cubic_b"] = copy_out(s.cubic_b, n);
    scratch["cubic_c"] = copy_out(s.cubic_c, n);
    scratch["cubic_d"] = copy_out(s.cubic_d, n);
    scratch["swap"] = copy_out(s.swap, n);
    scratch["theta"] = copy_out(s.theta, n);
    scratch["root_scale"] = copy_out(s.root_scale, n);
    scratch["root1"] = copy_out(s.root1, n);
    scratch["root2"] = copy_out(s.root2, n);
    scratch["root3"] = copy_out(s.root3, n);
    scratch["out"] = out;
    return scratch;
}

// The two-pass reference design with its thirteen full-length arrays and two
// parallel regions.
py::array_t<float> solve_reference(Floats a, Floats b, Floats c, Floats d,
                                   const std::string& math) {
    const std::int32_t n = common_length(a, b, c, d);
    const auto functions = math_named(math);
    py::array_t<float> out(n);
    tarvex::reference::solve_minima_reference(functions, n, a.data(), b.data(), c.data(), d.data(),
                                              out.mutable_data());
    return out;
}

// The double-precision solve that replaces the float one where a value of
// the latter overflowed, and whether one did, quartic by quartic, for any
// coefficients (the solver itself asks only for finite ones with a != 0).
template <typename Result, typename PerQuartic>
py::array_t<Result> each_quartic(const Floats& a, const Floats& b, const Floats& c, const Floats& d,
                                 PerQuartic per_quartic) {
    const std::int32_t n = common_length(a, b, c, d);
    py::array_t<Result> out(n);
    for (std::int32_t i = 0; i < n; ++i)
        out.mutable_data()[i] = per_quartic(a.data()[i], b.data()[i], c.data()[i], d.data()[i]);
    return out;
}

py::array_t<float> solve_in_double(Floats a, Floats b, Floats c, Floats d) {
    return each_quartic<float>(a, b, c, d, [](float a, float b, float c, float d) {
        return tarvex::solve_in_double(a, b, c, d);
    });
}

py::array_t<bool> single_precision_overflows(Floats a, Floats b, Floats c, Floats d) {
    return each_quartic<bool>(a, b, c, d, [](float a, float b, float c, float d) {
        return tarvex::single_precision_overflows(a, b, c, d);
    });
}

// Whether the coefficients' exponents alone rule out every overflow, for
// the whole batch at once (false) or quartic by quartic (true).
py::object overflow_impossible(Floats a, Floats b, Floats c, Floats d, bool each) {
    const std::int32_t n = common_length(a, b, c, d);
    if (!each)
        return py::bool_(tarvex::overflow_impossible(
            tarvex::coefficient_bounds(n, a.data(), b.data(), c.data(), d.data())));
    py::array_t<bool> out(n);
    for (std::int32_t i = 0; i < n; ++i)
        out.mutable_data()[i] = tarvex::overflow_impossible(
            tarvex::coefficient_bounds(1, a.data() + i, b.data() + i, c.data() + i, d.data() + i));
    return std::move(out);
}

// The fast solver on a named instruction-set path, so that tests can compare
// the paths on one machine.
py::array_t<float> solve_on_path(const std::string& name, Floats a, Floats b, Floats c, Floats d) {
    const tarvex::SimdPath& path = path_named(name);
    const std::int32_t n = common_length(a, b, c, d);
    py::array_t<float> out(n);
    tarvex::solve_minima_on_path(path, n, a.data(), b.data(), c.data(), d.data(),
                                 out.mutable_data());
    return out;
}

// One math kernel or exact division, element by element, as built for a
// named instruction-set path.
py::array_t<float> kernel_on_path(const std::string& path_name, const std::string& kernel,
                                  Floats x) {
    const tarvex::SimdPath& path = path_named(path_name);
    for (int k = 0; k < tarvex::kernel_count; ++k) {
        const tarvex::KernelEntry& entry = tarvex::kernel_table[k];
        if (kernel != entry.name) continue;
        py::array_t<float> out(x.size());
        tarvex::kernel_loop(entry, path)(x.size(), x.data(), out.mutable_data());
        return out;
    }
    throw std::invalid_argument("no kernel named '" + kernel + "'");
}

std::vector<std::string> kernel_names() {
    std::vector<std::string> names;
    for (int k = 0; k < tarvex::kernel_count; ++k) names.emplace_back(tarvex::kernel_table[k].name);
    return names;
}

std::vector<std::string> paths() {
    std::vector<std::string> names;
    for (const tarvex::SimdPath& path : tarvex::simd_paths()) names.emplace_back(path.name);
    return names;
}

std::vector<std::string> supported_paths() {
    std::vector<std::string> names;
    for (const tarvex::SimdPath& path : tarvex::simd_paths())
        if (path.cpu_supports()) names.emplace_back(path.name);
    return names;
}

// What no solver can beat: read the four coefficient arrays once and write
// one float per quartic, with the same thread split as the solver.
py::array_t<float> streaming_floor(Floats a, Floats b, Floats c, Floats d) {
    const std::int32_t n = common_length(a, b, c, d);
    py::array_t<float> result(n);
    const float* pa = a.data();
    const float* pb = b.data();
    const float* pc = c.data();
    const float* pd = d.data();
    float* out = result.mutable_data();
    const bool parallel = n > tarvex::serial_threshold && tarvex::parallel_regions_allowed();
#pragma omp parallel if (parallel)
    {
        const tarvex::IndexRange share = tarvex::own_share(n);
        for (std::int32_t i = share.begin; i < share.end; ++i)
            out[i] = (pa[i] + pb[i]) + (pc[i] + pd[i]);
    }
    return result;
}

py::tuple static_share(std::int32_t n, std::int32_t threads, std::int32_t thread) {
    const tarvex::IndexRange range = tarvex::static_share(n, threads, thread);
    return py::make_tuple(range.begin, range.end);
}

// GCC defines this under -fsanitize=address. Tests that measure memory from
// outside (address-space limits, resident size) cannot run under
// AddressSanitizer, which reserves terabytes of shadow address space and
// holds freed blocks in quarantine; its leak checker covers those runs.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

}  // namespace

PYBIND11_MODULE(_tarvex_testing, m) {
    m.doc() = "Test hooks into Tarvex's solver internals (private, unstable).";
    m.def("solve_with_scratch", &solve_with_scratch, py::arg("a"), py::arg("b"), py::arg("c"),
          py::arg("d"), py::arg("math") = "libm", py::arg("resolve_overflow") = true);
    m.def("solve_reference", &solve_reference, py::arg("a"), py::arg("b"), py::arg("c"),
          py::arg("d"), py::arg("math") = "libm");
    m.def("solve_on_path", &solve_on_path);
    m.def("solve_in_double", &solve_in_double);
    m.def("single_precision_overflows", &single_precision_overflows);
    m.def("overflow_impossible", &overflow_impossible, py::arg("a"), py::arg("b"), py::arg("c"),
          py::arg("d"), py::arg("each") = false);
    m.def("paths", &paths);
    m.def("supported_paths", &supported_paths);
    m.def("kernel_on_path", &kernel_on_path, py::arg("path"), py::arg("kernel"), py::arg("x"));
    m.def("kernel_names", &kernel_names);
    m.def("best_path", [] { return std::string(tarvex::best_simd_path().name); });
    m.def("streaming_floor", &streaming_floor);
    m.def("max_threads", [] { return omp_get_max_threads(); });
    m.def("static_share", &static_share);
    m.attr("tile_size") = tarvex::tiles::tile_size;
    m.attr("avx2_tile_size") = tarvex::tiles::vector_tile_size;
    m.attr("serial_threshold") = tarvex::serial_threshold;
    add_selftest_hooks(m);
    add_argmin_hooks(m);
    m.attr("sanitized") = sanitized;
}
