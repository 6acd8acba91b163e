// Solves fixed batches of quartics and prints a hash of each batch's inputs
// and output bits, so that builds for different machines can be compared
// without Python: the same hashes mean the same results, bit for bit.
//
//   bit_hashes            every batch on the widest path this CPU runs
//   bit_hashes PATH       the same on the named instruction-set path
//   bit_hashes --paths    the paths this CPU runs, one per line
//
// One line per batch: name, size, input hash, output hash; then a line over
// all of them. The inputs come from integer arithmetic alone (a fixed-seed
// std::mt19937_64, whose sequence the C++ standard fixes, and exact scaling
// by powers of two), never from the library's distributions or math
// functions, whose results differ between implementations.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "solver/argmin/solve_argmin.h"
#include "solver/simd_path.h"
#include "solver/solve_minima.h"

namespace {

struct Batch {
    std::vector<float> a, b, c, d;

    void add(float a_i, float b_i, float c_i, float d_i) {
        a.push_back(a_i);
        b.push_back(b_i);
        c.push_back(c_i);
        d.push_back(d_i);
    }
    std::int32_t size() const { return static_cast<std::int32_t>(a.size()); }
};

float float_of(std::uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

std::uint32_t bits_of(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// 2^e as a double, from its bits: exact, for -1022 <= e <= 1023.
double power_of_two(int e) {
    const std::uint64_t bits = static_cast<std::uint64_t>(1023 + e) << 52;
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// FNV-1a, 64 bits, over each float's bits in little-endian byte order, so
// the hash does not depend on the machine's byte order either.
class Fnv1a {
public:
    void add(std::uint32_t word) {
        for (int shift = 0; shift < 32; shift += 8) {
            state_ ^= (word >> shift) & 0xffu;
            state_ *= 0x100000001b3u;
        }
    }
    void add(const std::vector<float>& values) {
        for (const float x : values) add(bits_of(x));
    }
    void add64(std::uint64_t word) {
        add(static_cast<std::uint32_t>(word));
        add(static_cast<std::uint32_t>(word >> 32));
    }
    std::uint64_t value() const { return state_; }

private:
    std::uint64_t state_ = 0xcbf29ce484222325u;
};

// Integers from -100 to 100, no zero leading coefficient: both branches, and
// many quartics with equal minima or repeated roots.
Batch integers(std::mt19937_64& rng, std::int32_t n) {
    Batch batch;
    auto draw = [&rng] { return static_cast<float>(static_cast<int>(rng() % 201) - 100); };
    for (std::int32_t i = 0; i < n; ++i) {
        float a = draw();
        if (a == 0.0f) a = 1.0f;
        const float b = draw(), c = draw(), d = draw();
        batch.add(a, b, c, d);
    }
    return batch;
}

// Roughly normal values (the sum of four uniform 24-bit integers, centred)
// times a random power of two from 2^-8 to 2^8.
Batch mixed_scale_normals(std::mt19937_64& rng, std::int32_t n) {
    Batch batch;
    auto draw = [&rng] {
        std::int64_t sum = 0;
        for (int k = 0; k < 4; ++k) sum += static_cast<std::int64_t>(rng() >> 40);
        const double centred = static_cast<double>(sum - 2 * ((std::int64_t{1} << 24) - 1));
        const int scale = static_cast<int>(rng() % 17) - 8;
        return static_cast<float>(centred * power_of_two(scale - 24));
    };
    for (std::int32_t i = 0; i < n; ++i) {
        const float a = draw(), b = draw(), c = draw(), d = draw();
        batch.add(a, b, c, d);
    }
    return batch;
}

// Magnitudes from 2^-100 to 2^101 (about 1e-30 to 1e30), either sign, and a
// tenth of b, c and d zero: overflow, underflow, the quantisation's extremes.
Batch wide_magnitudes(std::mt19937_64& rng, std::int32_t n) {
    Batch batch;
    auto draw = [&rng](bool may_be_zero) {
        const std::uint64_t r = rng();
        if (may_be_zero && r % 10 == 0) return 0.0f;
        const double mantissa = static_cast<double>((r >> 40) | (std::uint64_t{1} << 23));
        const int exponent = static_cast<int>((r >> 8) % 202) - 100 - 23;
        const double sign = (r >> 20) & 1 ? -1.0 : 1.0;
        return static_cast<float>(sign * mantissa * power_of_two(exponent));
    };
    for (std::int32_t i = 0; i < n; ++i) {
        const float a = draw(false), b = draw(true), c = draw(true), d = draw(true);
        batch.add(a, b, c, d);
    }
    return batch;
}

// Every 32-bit pattern is as likely: NaNs with any payload and sign,
// infinities, subnormals, and the whole range of exponents.
Batch random_bits(std::mt19937_64& rng, std::int32_t n) {
    Batch batch;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint64_t r = rng(), s = rng();
        batch.add(
            float_of(static_cast<std::uint32_t>(r)), float_of(static_cast<std::uint32_t>(r >> 32)),
            float_of(static_cast<std::uint32_t>(s)), float_of(static_cast<std::uint32_t>(s >> 32)));
    }
    return batch;
}

// Every combination of four of the awkward values.
Batch special_values() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float max = std::numeric_limits<float>::max();
    const float values[] = {
        0.0f,
        -0.0f,
        1.0f,
        -1.0f,
        0.5f,
        -3.0f,
        inf,
        -inf,
        float_of(0x7fc00000u),  // NaN
        float_of(0xffc00001u),  // negative NaN with a payload
        float_of(0x00000001u),  // smallest subnormal
        float_of(0x807fffffu),  // largest subnormal, negative
        std::numeric_limits<float>::min(),
        max,
        -max,
        -1e-20f,
        1e20f,
    };
    Batch batch;
    for (const float a : values)
        for (const float b : values)
            for (const float c : values)
                for (const float d : values) batch.add(a, b, c, d);
    return batch;
}

// The quartics with known answers from the test suite, repeated past the
// size where the solver splits a batch among threads.
Batch edge_cases() {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float rows[][4] = {
        {1, 0, -2, 0},    {1, 0, -6, 8},           {1, 0, -6, -8},
        {1, -4, -1, 6},   {1, 0, -2, 0.5f},        {1, 0, 0, 1},
        {-1, 0, 2, 0.5f}, {-1, 0, 0, 1},           {1, 0, 0, 0},
        {1, 4, 6, 4},     {1, 0, -0.06f, -0.016f}, {1, 0, 0, 0.001f},
        {1, 0, 0.06f, 0}, {-1, 0, 0, 0},           {0, 1, 1, 1},
        {0, 0, 0, 0},     {nan, 1, 1, 1},          {1, 0, 0, nan},
        {inf, 0, 0, 0},   {1, -inf, 0, 0},         {1, 0, inf, 0},
        {1, -4, 0, 0},    {3, -4, -12, 0},         {2, 3, -5, 1},
        {1, 2, 3, 4},     {1, 0, -6e34f, 0},       {1, 0, -2.0f / 3, 8.0f / 27},
    };
    constexpr std::int32_t row_count = sizeof rows / sizeof rows[0];
    Batch batch;
    for (std::int32_t i = 0; i < 4099; ++i) {
        const float* row = rows[i % row_count];
        batch.add(row[0], row[1], row[2], row[3]);
    }
    return batch;
}

const tarvex::SimdPath* supported_path_named(const std::string& name) {
    for (const tarvex::SimdPath& path : tarvex::simd_paths())
        if (name == path.name && path.cpu_supports()) return &path;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [PATH | --paths]\n", argv[0]);
        return 2;
    }
    const std::string argument = argc == 2 ? argv[1] : "";
    if (argument == "--paths") {
        for (const tarvex::SimdPath& path : tarvex::simd_paths())
            if (path.cpu_supports()) std::printf("%s\n", path.name);
        return 0;
    }
    const tarvex::SimdPath* path =
        argument.empty() ? &tarvex::best_simd_path() : supported_path_named(argument);
    if (path == nullptr) {
        std::fprintf(stderr, "no path named '%s' that this CPU runs\n", argument.c_str());
        return 2;
    }

    // Each batch has a generator of its own, so one batch's size does not
    // shift the next one's values.
    std::mt19937_64 integer_rng(1), normal_rng(2), wide_rng(3), bits_rng(4);
    const std::pair<const char*, Batch> batches[] = {
        {"integers", integers(integer_rng, 1000003)},
        {"mixed-scale-normals", mixed_scale_normals(normal_rng, 1000000)},
        {"wide-magnitudes", wide_magnitudes(wide_rng, 1000000)},
        {"random-bits", random_bits(bits_rng, 1000000)},
        {"special-values", special_values()},
        {"edge-cases", edge_cases()},
    };

    Fnv1a all_inputs, all_outputs;
    std::int64_t total = 0;
    for (const auto& [name, batch] : batches) {
        std::vector<float> out(batch.a.size());
        tarvex::solve_minima_on_path(*path, batch.size(), batch.a.data(), batch.b.data(),
                                     batch.c.data(), batch.d.data(), out.data());
        Fnv1a inputs, outputs;
        for (const std::vector<float>* coefficients : {&batch.a, &batch.b, &batch.c, &batch.d})
            inputs.add(*coefficients);
        outputs.add(out);
        std::printf("%s %d %016llx %016llx\n", name, static_cast<int>(batch.size()),
                    static_cast<unsigned long long>(inputs.value()),
                    static_cast<unsigned long long>(outputs.value()));
        all_inputs.add64(inputs.value());
        all_outputs.add64(outputs.value());
        total += batch.size();
    }
    std::printf("all %lld %016llx %016llx\n", static_cast<long long>(total),
                static_cast<unsigned long long>(all_inputs.value()),
                static_cast<unsigned long long>(all_outputs.value()));

    // The double-precision minimiser over the same batches (float32 in,
    // float64 out): its output hash per batch, then over all of them.
    Fnv1a argmin_all;
    for (const auto& [name, batch] : batches) {
        std::vector<double> out(batch.a.size());
        const tarvex::ArgminInput inputs[4] = {
            {batch.a.data(), tarvex::ArgminType::float32, false},
            {batch.b.data(), tarvex::ArgminType::float32, false},
            {batch.c.data(), tarvex::ArgminType::float32, false},
            {batch.d.data(), tarvex::ArgminType::float32, false}};
        tarvex::solve_argmin_on_path(path->id, batch.size(), inputs,
                                     {out.data(), tarvex::ArgminType::float64});
        Fnv1a outputs;
        for (const double x : out) {
            std::uint64_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            outputs.add64(bits);
        }
        std::printf("argmin-%s %d %016llx\n", name, static_cast<int>(batch.size()),
                    static_cast<unsigned long long>(outputs.value()));
        argmin_all.add64(outputs.value());
    }
    std::printf("argmin-all %lld %016llx\n", static_cast<long long>(total),
                static_cast<unsigned long long>(argmin_all.value()));

    // The same on an interval: [b, b + |d|] of each quartic (in float32, so
    // NaN, infinite, empty and single-point intervals come with the batches'
    // special values).
    Fnv1a bounded_all;
    for (const auto& [name, batch] : batches) {
        std::vector<double> out(batch.a.size());
        std::vector<float> lo(batch.b), hi(batch.b.size());
        for (std::size_t i = 0; i < hi.size(); ++i) hi[i] = batch.b[i] + std::fabs(batch.d[i]);
        const tarvex::ArgminInput inputs[4] = {
            {batch.a.data(), tarvex::ArgminType::float32, false},
            {batch.b.data(), tarvex::ArgminType::float32, false},
            {batch.c.data(), tarvex::ArgminType::float32, false},
            {batch.d.data(), tarvex::ArgminType::float32, false}};
        const tarvex::ArgminBounds bounds{{lo.data(), tarvex::ArgminType::float32, false},
                                          {hi.data(), tarvex::ArgminType::float32, false}};
        tarvex::solve_argmin_on_path(path->id, batch.size(), inputs,
                                     {out.data(), tarvex::ArgminType::float64}, nullptr, &bounds);
        Fnv1a outputs;
        for (const double x : out) {
            std::uint64_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            outputs.add64(bits);
        }
        std::printf("argmin-bounded-%s %d %016llx\n", name, static_cast<int>(batch.size()),
                    static_cast<unsigned long long>(outputs.value()));
        bounded_all.add64(outputs.value());
    }
    std::printf("argmin-bounded-all %lld %016llx\n", static_cast<long long>(total),
                static_cast<unsigned long long>(bounded_all.value()));
    return 0;
}
