// Runs every one of the 2^32 floats through each vectorised kernel and
// through the portable form it replaces, and prints per kernel how many
// inputs give different bits (NaN payloads included); then checks the
// ordering of the three cosines that lets the vector tiles skip one
// (middle_root) and the test that lets them decide a cosine's domain without
// dividing (defined_cosine). Exit status 0 when every check passes.
// Built twice by run.sh beside this file: for x86-64-v4 it checks the
// AVX-512 kernels, for x86-64-v3 the AVX2 ones (their names start with
// avx2_), each only on a CPU that runs them. Names on the command line pick
// kernels (default: all), and --every K checks only every K-th block of
// 65536 consecutive inputs (two blocks in each binade for K = 64), a quick
// sample for the test suite.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "solver/kernels/acos.h"
#include "solver/kernels/cbrt.h"
#include "solver/kernels/cos.h"
#include "solver/kernels/exact_division.h"
#include "solver/kernels/round_half_away.h"
#if defined(__aarch64__)
#include "solver/kernels/arm/neon_arithmetic.h"
#include "solver/kernels/arm/neon_math.h"
#include "solver/tiles/neon_tiles.h"
#elif defined(__AVX512F__)
#include "solver/kernels/x86/avx512_arithmetic.h"
#include "solver/kernels/x86/avx512_math.h"
#include "solver/tiles/avx512_tiles.h"
#else
#include "solver/kernels/x86/avx2_arithmetic.h"
#include "solver/kernels/x86/avx2_math.h"
#include "solver/tiles/avx2_vector.h"
#endif

namespace {

namespace k = tarvex::kernels;

constexpr std::int64_t block = 1 << 16;
constexpr int pair = 32;  // two vectors, as the tile loop passes them

using Portable = void (*)(const float*, float*, int);
using Vectorised = void (*)(const float*, float*);

template <float (*f)(float)>
void portable(const float* in, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = f(in[i]);
}

template <int divisor>
float true_division(float x) {
    return x / static_cast<float>(divisor);
}

struct Kernel {
    const char* name;
    Portable want;
    Vectorised got;
    bool ordinary_only = false;     // compare only x = ±0, NaN and 2^-100 <= |x| <= FLT_MAX
    int width = pair;               // floats per call of `got`
    bool numbers_only = false;      // compare every x but NaN
    bool normal_only = false;       // compare only normal x: 2^-126 <= |x| <= FLT_MAX
    bool below_split_only = false;  // compare only 0 <= x < cos's split, and −0
    bool whole_only = false;        // compare only x = ±0 and the finite integers
};

bool normal(std::uint32_t bits) {
    const std::uint32_t abits = bits & 0x7fffffffu;
    return abits >= 0x00800000u && abits < 0x7f800000u;
}

bool below_split(std::uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x >= 0.0f && x < k::cos_detail::kSplit;
}

bool whole(std::uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return std::isfinite(x) && std::trunc(x) == x;
}

bool ordinary(std::uint32_t bits) {
    const std::uint32_t abits = bits & 0x7fffffffu;
    return abits == 0 || abits > 0x7f800000u || (abits >= 0x0d800000u && abits < 0x7f800000u);
}

#if defined(__aarch64__)

namespace v = tarvex::kernels::neon;
constexpr int lanes = 4;

// A kernel on `count` vectors at once, as the solver passes them.
template <int count, void (*f)(const float32x4_t*, float32x4_t*)>
void vectors(const float* in, float* out) {
    float32x4_t x[count];
    for (int k = 0; k < count; ++k) x[k] = vld1q_f32(in + lanes * k);
    float32x4_t y[count];
    f(x, y);
    for (int k = 0; k < count; ++k) vst1q_f32(out + lanes * k, y[k]);
}

template <float32x4_t (*f)(float32x4_t)>
void elementwise(const float* in, float* out) {
    for (int k = 0; k < pair; k += lanes) vst1q_f32(out + k, f(vld1q_f32(in + k)));
}

// The NEON tile calls cbrt and cos on four vectors, acos on two, and cos on
// one for a vector with an angle outside the middle range; cbrt_normal only
// on four vectors of normal floats, cos_below_split only on four vectors
// of angles from 0 to below cos's split, the divisions only on tame values
// (their ordinary range) and the rounding only on numbers.
const Kernel kernels_checked[] = {
    {"neon_cbrt", portable<k::cbrt>, vectors<4, v::cbrt<4>>, false, 4 * lanes},
    {"neon_cbrt_normal", portable<k::cbrt>, vectors<4, v::cbrt_normal<4>>, false, 4 * lanes, false,
     true},
    {"neon_cos", portable<k::cos>, vectors<4, v::cos<4>>, false, 4 * lanes},
    {"neon_cos_below_split", portable<k::cos>, vectors<4, v::cos_below_split<4>>, false, 4 * lanes,
     false, false, true},
    {"neon_cos_single", portable<k::cos>, vectors<1, v::cos<1>>, false, lanes},
    {"neon_acos", portable<k::acos>, vectors<2, v::acos<2>>, false, 2 * lanes},
    {"neon_round_half_away", portable<k::round_half_away>, elementwise<v::round_half_away>, false,
     pair, true},
    {"neon_ordinary_by_3", portable<true_division<3>>, elementwise<v::divide_ordinary<3>>, true},
    {"neon_ordinary_by_6", portable<true_division<6>>, elementwise<v::divide_ordinary<6>>, true},
    {"neon_ordinary_by_9", portable<true_division<9>>, elementwise<v::divide_ordinary<9>>, true},
    {"neon_ordinary_by_27", portable<true_division<27>>, elementwise<v::divide_ordinary<27>>, true},
    {"neon_ordinary_by_100000", portable<true_division<100000>>,
     elementwise<v::divide_ordinary<100000>>, true},
};

constexpr const char* prefix = "neon_";
constexpr float kMiddleLow = tarvex::tiles::kMiddleLow;
constexpr float kMiddleHigh = tarvex::tiles::kMiddleHigh;
bool surely_defined(float rr, float n) {
    return vgetq_lane_u32(
               tarvex::tiles::neon_tiles::surely_defined(vdupq_n_f32(rr), vdupq_n_f32(n)), 0) != 0;
}
// ASIMD is part of every AArch64 CPU.
bool cpu_runs_kernels() { return true; }
constexpr const char* missing = "";

#elif defined(__AVX512F__)

namespace v = tarvex::kernels::avx512;

// A kernel on `count` vectors at once, as the solver passes them.
template <int count, void (*f)(const __m512*, __m512*)>
void vectors(const float* in, float* out) {
    __m512 x[count];
    for (int k = 0; k < count; ++k) x[k] = _mm512_loadu_ps(in + 16 * k);
    __m512 y[count];
    f(x, y);
    for (int k = 0; k < count; ++k) _mm512_storeu_ps(out + 16 * k, y[k]);
}

// A kernel as the solver calls it for a lone vector.
template <void (*f)(const __m512*, __m512*)>
void one_vector_at_a_time(const float* in, float* out) {
    for (int k = 0; k < 2; ++k) {
        const __m512 x = _mm512_loadu_ps(in + 16 * k);
        __m512 y;
        f(&x, &y);
        _mm512_storeu_ps(out + 16 * k, y);
    }
}

template <__m512 (*f)(__m512)>
void elementwise(const float* in, float* out) {
    _mm512_storeu_ps(out, f(_mm512_loadu_ps(in)));
    _mm512_storeu_ps(out + 16, f(_mm512_loadu_ps(in + 16)));
}

const Kernel kernels_checked[] = {
    {"cbrt", portable<k::cbrt>, vectors<4, v::cbrt<4>>, false, 64},
    {"cbrt_pair", portable<k::cbrt>, vectors<2, v::cbrt<2>>},
    {"cos", portable<k::cos>, vectors<4, v::cos<4>>, false, 64},
    {"cos_pair", portable<k::cos>, vectors<2, v::cos<2>>},
    {"cos_single", portable<k::cos>, one_vector_at_a_time<v::cos<1>>},
    {"acos", portable<k::acos>, vectors<2, v::acos<2>>},
    {"acos_single", portable<k::acos>, one_vector_at_a_time<v::acos<1>>},
    {"round_half_away", portable<k::round_half_away>, elementwise<v::round_half_away>},
    {"divide_by_3", portable<true_division<3>>, elementwise<v::divide_exactly<3>>},
    {"divide_by_6", portable<true_division<6>>, elementwise<v::divide_exactly<6>>},
    {"divide_by_9", portable<true_division<9>>, elementwise<v::divide_exactly<9>>},
    {"divide_by_27", portable<true_division<27>>, elementwise<v::divide_exactly<27>>},
    {"divide_by_100000", portable<true_division<100000>>, elementwise<v::divide_exactly<100000>>},
    // Over their whole range only: ±0, NaN and 2^-100 <= |x| <= FLT_MAX.
    {"ordinary_by_3", portable<true_division<3>>, elementwise<v::divide_ordinary<3>>, true},
    {"ordinary_by_6", portable<true_division<6>>, elementwise<v::divide_ordinary<6>>, true},
    {"ordinary_by_9", portable<true_division<9>>, elementwise<v::divide_ordinary<9>>, true},
    {"ordinary_by_27", portable<true_division<27>>, elementwise<v::divide_ordinary<27>>, true},
    {"ordinary_by_100000", portable<true_division<100000>>, elementwise<v::divide_ordinary<100000>>,
     true},
};

constexpr const char* prefix = "";
using tarvex::tiles::avx512_tiles::kMiddleHigh;
using tarvex::tiles::avx512_tiles::kMiddleLow;
bool surely_defined(float rr, float n) {
    return (tarvex::tiles::avx512_tiles::surely_defined(_mm512_set1_ps(rr), _mm512_set1_ps(n)) &
            1) != 0;
}
bool cpu_runs_kernels() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
}
constexpr const char* missing = "this CPU has no AVX-512: nothing to check";

#else

namespace v = tarvex::kernels::avx2;
constexpr int lanes = 8;

// A kernel on `count` vectors at once, as the solver passes them.
template <int count, void (*f)(const __m256*, __m256*)>
void vectors(const float* in, float* out) {
    __m256 x[count];
    for (int k = 0; k < count; ++k) x[k] = _mm256_loadu_ps(in + lanes * k);
    __m256 y[count];
    f(x, y);
    for (int k = 0; k < count; ++k) _mm256_storeu_ps(out + lanes * k, y[k]);
}

template <__m256 (*f)(__m256)>
void elementwise(const float* in, float* out) {
    for (int k = 0; k < pair; k += lanes) _mm256_storeu_ps(out + k, f(_mm256_loadu_ps(in + k)));
}

// The AVX2 tile calls cbrt and cos on four vectors, acos on two, and cos on
// one for a vector with an angle outside the middle range; cbrt_normal only
// on four vectors of normal floats, cos_below_split only on four vectors
// of angles from 0 to below cos's split, the divisions only on tame values
// (their ordinary range), the division by 100000 only on whole numbers and
// the rounding only on numbers.
const Kernel kernels_checked[] = {
    {"avx2_cbrt", portable<k::cbrt>, vectors<4, v::cbrt<4>>},
    {"avx2_cbrt_normal", portable<k::cbrt>, vectors<4, v::cbrt_normal<4>>, false, pair, false,
     true},
    {"avx2_cos", portable<k::cos>, vectors<4, v::cos<4>>},
    {"avx2_cos_below_split", portable<k::cos>, vectors<4, v::cos_below_split<4>>, false, pair,
     false, false, true},
    {"avx2_cos_single", portable<k::cos>, vectors<1, v::cos<1>>, false, lanes},
    {"avx2_acos", portable<k::acos>, vectors<2, v::acos<2>>, false, 2 * lanes},
    {"avx2_round_half_away", portable<k::round_half_away>, elementwise<v::round_half_away>, false,
     pair, true},
    {"avx2_ordinary_by_3", portable<true_division<3>>, elementwise<v::divide_ordinary<3>>, true},
    {"avx2_ordinary_by_6", portable<true_division<6>>, elementwise<v::divide_ordinary<6>>, true},
    {"avx2_ordinary_by_9", portable<true_division<9>>, elementwise<v::divide_ordinary<9>>, true},
    {"avx2_ordinary_by_27", portable<true_division<27>>, elementwise<v::divide_ordinary<27>>, true},
    {"avx2_ordinary_by_100000", portable<true_division<100000>>,
     elementwise<v::divide_ordinary<100000>>, true},
    {"avx2_whole_by_100000", portable<true_division<100000>>,
     elementwise<v::divide_whole_by_100000>, false, pair, false, false, false, true},
};

constexpr const char* prefix = "avx2_";
constexpr float kMiddleLow = tarvex::tiles::kMiddleLow;
constexpr float kMiddleHigh = tarvex::tiles::kMiddleHigh;
bool surely_defined(float rr, float n) {
    return (_mm256_movemask_ps(
                tarvex::tiles::avx2_vector::surely_defined(_mm256_set1_ps(rr), _mm256_set1_ps(n))) &
            1) != 0;
}
bool cpu_runs_kernels() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
constexpr const char* missing = "this CPU has no AVX2 and FMA: nothing to check";

#endif

std::int64_t every_block = 1;

// Whether the kernel's result for the input with these bits is compared.
bool selected(const Kernel& kernel, std::uint32_t bits) {
    const std::uint32_t abits = bits & 0x7fffffffu;
    return !(kernel.ordinary_only && !ordinary(bits)) &&
           !(kernel.numbers_only && abits > 0x7f800000u) &&
           !(kernel.normal_only && !normal(bits)) &&
           !(kernel.below_split_only && !below_split(bits)) && !(kernel.whole_only && !whole(bits));
}

// Checks kernels that share their portable form (cbrt and its variants, cos
// and its variants), so that each block's expected results are computed
// once for all of them: under qemu-aarch64 the portable kernels cost as
// much as the vectorised ones. A block none of whose inputs a kernel
// compares is not run through it, and a block whose bits all agree is
// counted without looking at each element.
bool check(const std::vector<const Kernel*>& group) {
    const std::size_t count = group.size();
    std::vector<std::uint64_t> differing(count, 0);
    std::vector<std::uint64_t> compared(count, 0);
    std::vector<std::uint32_t> first(count, 0);
#pragma omp parallel
    {
        alignas(64) static thread_local float in[block], want[block], got[block];
        std::vector<std::uint64_t> my_differing(count, 0);
        std::vector<std::uint64_t> my_compared(count, 0);
        std::vector<std::uint32_t> my_first(count, 0xffffffffu);
#pragma omp for schedule(dynamic, 64)
        for (std::int64_t start = 0; start < (std::int64_t{1} << 32); start += block) {
            if ((start / block) % every_block != 0) continue;
            for (std::int64_t i = 0; i < block; ++i) {
                const auto bits = static_cast<std::uint32_t>(start + i);
                std::memcpy(&in[i], &bits, sizeof bits);
            }
            group[0]->want(in, want, block);
            for (std::size_t g = 0; g < count; ++g) {
                const Kernel& kernel = *group[g];
                std::uint64_t in_block = 0;
                for (std::int64_t i = 0; i < block; ++i)
                    in_block += selected(kernel, static_cast<std::uint32_t>(start + i)) ? 1 : 0;
                if (in_block == 0) continue;
                for (std::int64_t i = 0; i < block; i += kernel.width) kernel.got(in + i, got + i);
                my_compared[g] += in_block;
                if (std::memcmp(want, got, sizeof want) == 0) continue;
                for (std::int64_t i = 0; i < block; ++i) {
                    const auto bits = static_cast<std::uint32_t>(start + i);
                    if (!selected(kernel, bits) ||
                        std::memcmp(&want[i], &got[i], sizeof(float)) == 0)
                        continue;
                    ++my_differing[g];
                    my_first[g] = std::min(my_first[g], bits);
                }
            }
        }
#pragma omp critical
        for (std::size_t g = 0; g < count; ++g) {
            compared[g] += my_compared[g];
            if (my_differing[g] != 0 && (differing[g] == 0 || my_first[g] < first[g]))
                first[g] = my_first[g];
            differing[g] += my_differing[g];
        }
    }
    bool ok = true;
    for (std::size_t g = 0; g < count; ++g) {
        if (differing[g] == 0)
            std::printf("%-18s 0 of %llu inputs differ\n", group[g]->name,
                        static_cast<unsigned long long>(compared[g]));
        else
            std::printf("%-18s %llu of %llu inputs differ, the first 0x%08x\n", group[g]->name,
                        static_cast<unsigned long long>(differing[g]),
                        static_cast<unsigned long long>(compared[g]), first[g]);
        ok &= differing[g] == 0;
    }
    std::fflush(stdout);
    return ok;
}

// The vector tiles skip the middle one of the three cosines for angles in
// [kMiddleLow, kMiddleHigh]. Checks, for every float angle there, that its
// root really lies strictly between the other two, with the angles rounded
// as the solver rounds them.
bool check_middle_root() {
    std::uint32_t low_bits = 0;
    std::uint32_t high_bits = 0;
    std::memcpy(&low_bits, &kMiddleLow, sizeof low_bits);
    std::memcpy(&high_bits, &kMiddleHigh, sizeof high_bits);
    std::uint64_t outside = 0;
    std::uint64_t compared = 0;
    float closest = 1.0f;  // the smallest gap between the middle cosine and another
#pragma omp parallel for schedule(dynamic, 65536) reduction(+ : outside, compared) \
    reduction(min : closest)
    for (std::int64_t bits = low_bits; bits <= high_bits; bits += every_block) {
        float theta = 0.0f;
        const auto b = static_cast<std::uint32_t>(bits);
        std::memcpy(&theta, &b, sizeof theta);
        const auto w2 = static_cast<float>(static_cast<double>(theta) + 6.2831854);
        const auto w3 = static_cast<float>(static_cast<double>(theta) + 12.5663708);
        const float c1 = k::cos(k::divide_exactly<3>(theta));
        const float c2 = k::cos(k::divide_exactly<3>(w2));
        const float c3 = k::cos(k::divide_exactly<3>(w3));
        ++compared;
        if (!(c1 > c3 && c3 > c2)) ++outside;
        closest = std::min(closest, std::min(c1 - c3, c3 - c2));
    }
    std::printf("%s%-18s %llu of %llu angles put the middle root outside, closest gap %.4g\n",
                prefix, "middle_root", static_cast<unsigned long long>(outside),
                static_cast<unsigned long long>(compared), static_cast<double>(closest));
    std::fflush(stdout);
    return outside == 0;
}

// The vector tiles decide that a lane's cosine R / √(−Q³) is defined
// without dividing when surely_defined says so. For every float R from 2^-60
// up to where R² overflows (and −R, which squares the same), finds the
// smallest n = −Q³ that the test accepts and checks that the rounded
// quotient is at most 1 in magnitude there; a larger n only makes the
// rounded square root larger and the quotient smaller.
bool check_defined_cosine() {
    std::uint64_t outside = 0;
    std::uint64_t compared = 0;
    const auto float_of = [](std::uint32_t bits) {
        float x = 0.0f;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    };
    const auto accepted = [](float r, float n) { return surely_defined(r * r, n); };
    constexpr std::int64_t first = 0x21800000;  // 2^-60
    constexpr std::int64_t last = 0x5f7fffff;   // below 2^64
#pragma omp parallel for schedule(dynamic, 65536) reduction(+ : outside, compared)
    for (std::int64_t bits = first; bits <= last; bits += every_block) {
        const float r = float_of(static_cast<std::uint32_t>(bits));
        // Step from near the boundary to the smallest accepted n.
        float n = (r * r) * 1.0000011f;
        while (accepted(r, n)) n = std::nextafter(n, 0.0f);
        while (!accepted(r, n)) n = std::nextafter(n, INFINITY);
        const float quotient = r / std::sqrt(n);
        ++compared;
        if (!(quotient <= 1.0f)) ++outside;
    }
    std::printf("%s%-18s %llu of %llu smallest accepted cubes give a cosine above 1\n", prefix,
                "defined_cosine", static_cast<unsigned long long>(outside),
                static_cast<unsigned long long>(compared));
    std::fflush(stdout);
    return outside == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!cpu_runs_kernels()) {
        std::printf("%s\n", missing);
        return 0;
    }
    std::vector<std::string> wanted;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--every" && i + 1 < argc)
            every_block = std::max(1L, std::atol(argv[++i]));
        else
            wanted.emplace_back(argv[i]);
    }
    const auto chosen = [&wanted](const char* check_name) {
        return wanted.empty() ||
               std::find(wanted.begin(), wanted.end(), check_name) != wanted.end();
    };
    bool ok = true;
    // The chosen kernels, those next to each other with the same portable
    // form checked together.
    std::vector<const Kernel*> group;
    for (const Kernel& kernel : kernels_checked) {
        if (!chosen(kernel.name)) continue;
        if (!group.empty() && group[0]->want != kernel.want) {
            ok &= check(group);
            group.clear();
        }
        group.push_back(&kernel);
    }
    if (!group.empty()) ok &= check(group);
    if (chosen((std::string(prefix) + "middle_root").c_str())) ok &= check_middle_root();
    if (chosen((std::string(prefix) + "defined_cosine").c_str())) ok &= check_defined_cosine();
    return ok ? 0 : 1;
}
