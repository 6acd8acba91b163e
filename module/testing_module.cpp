// `_tarvex_testing`: hooks for the test suite into the solver's internals.
// Not part of the public interface; nothing here is stable.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <stdexcept>

#include "solver/partition.h"
#include "solver/scratch_set.h"

namespace py = pybind11;

namespace {

using Floats = py::array_t<float, py::array::c_style | py::array::forcecast>;

py::array_t<float> copy_out(const std::unique_ptr<float[]>& data, std::int32_t n) {
    py::array_t<float> array(n);
    std::copy(data.get(), data.get() + n, array.mutable_data());
    return array;
}

// Runs both passes on the calling thread and returns every scratch array
// together with the result, so that tests can check intermediate values.
py::dict solve_with_scratch(Floats a, Floats b, Floats c, Floats d) {
    const py::ssize_t size = a.size();
    if (b.size() != size || c.size() != size || d.size() != size)
        throw std::invalid_argument("a, b, c and d must have the same length");
    const auto n = static_cast<std::int32_t>(size);
    tarvex::ScratchSet s(n);
    py::array_t<float> out(n);
    tarvex::reduce_cubics(n, a.data(), b.data(), c.data(), d.data(), s);
    tarvex::select_roots(n, a.data(), b.data(), c.data(), d.data(), s, out.mutable_data());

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
    m.def("solve_with_scratch", &solve_with_scratch);
    m.def("static_share", &static_share);
    m.attr("sanitized") = sanitized;
}
