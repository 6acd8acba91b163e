// Test hooks into the random fill and the dry run's data generation, which
// the public module only reaches through an unseeded, printing benchmark.
#include "module/testing_selftest.h"

#include <omp.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>

#include "selftest/coefficient_draw.h"
#include "selftest/quartic_batch.h"
#include "selftest/random_fill.h"

namespace py = pybind11;

namespace {

using Floats = py::array_t<float, py::array::c_style>;

// Sets the team size of the following parallel regions for the length of one
// hook (0 keeps the runtime's default), so a test can ask for the
// single-thread order or a larger team without a separate process.
class TeamSize {
public:
    explicit TeamSize(int threads) : saved_(omp_get_max_threads()) {
        if (threads > 0) omp_set_num_threads(threads);
    }
    ~TeamSize() { omp_set_num_threads(saved_); }
    TeamSize(const TeamSize&) = delete;
    TeamSize& operator=(const TeamSize&) = delete;

private:
    int saved_;
};

// The fill writes n floats into the caller's array, which must hold them; the
// rest of the array lets a test see that nothing beyond n is touched.
float* writable_floats(Floats& target, std::int32_t n) {
    if (!target.writeable()) throw std::invalid_argument("target is read-only");
    if (n > target.size()) throw std::invalid_argument("target is shorter than n");
    return target.mutable_data();
}

void fill_seeded(Floats target, std::int32_t n, std::uint32_t seed, int threads) {
    float* data = writable_floats(target, n);
    const TeamSize team(threads);
    tarvex::fill_coefficients_from_seed(n, data, seed);
}

void fill_from_device(Floats target, std::int32_t n, int threads) {
    float* data = writable_floats(target, n);
    const TeamSize team(threads);
    tarvex::fill_random_coefficients(n, data);
}

py::array_t<std::uint64_t> engine_draws(std::uint64_t seed, std::int64_t count) {
    if (count < 0) throw std::invalid_argument("count must not be negative");
    std::mt19937_64 engine(seed);
    py::array_t<std::uint64_t> draws(count);
    std::generate_n(draws.mutable_data(), count, engine);
    return draws;
}

py::array_t<float> as_array(const tarvex::BatchFloats& data, std::int32_t n) {
    py::array_t<float> array(std::max(n, 0));
    std::copy(data.get(), data.get() + std::max(n, 0), array.mutable_data());
    return array;
}

// The dry run's data for n quartics, array k filled from seeds[k].
py::tuple generate_quartics_seeded(std::int32_t n, std::array<std::uint32_t, 5> seeds,
                                   int threads) {
    const TeamSize team(threads);
    tarvex::QuarticBatch batch(n);
    std::size_t next = 0;
    tarvex::generate_quartics(n, batch, [&](std::int32_t count, float* target) {
        tarvex::fill_coefficients_from_seed(count, target, seeds.at(next++));
        return true;
    });
    return py::make_tuple(as_array(batch.a, n), as_array(batch.b, n), as_array(batch.c, n),
                          as_array(batch.d, n), as_array(batch.e, n));
}

}  // namespace

void add_selftest_hooks(py::module_& m) {
    m.def("fill_seeded", &fill_seeded, py::arg("target").noconvert(), py::arg("n"), py::arg("seed"),
          py::arg("threads") = 0);
    m.def("fill_from_device", &fill_from_device, py::arg("target").noconvert(), py::arg("n"),
          py::arg("threads") = 0);
    m.def("coefficient_from_draw", &tarvex::coefficient_from_draw, py::arg("z"));
    m.def("engine_draws", &engine_draws, py::arg("seed"), py::arg("count"));
    m.def("generate_quartics_seeded", &generate_quartics_seeded, py::arg("n"), py::arg("seeds"),
          py::arg("threads") = 0);
}
