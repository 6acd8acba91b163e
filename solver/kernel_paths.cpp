#include "solver/kernel_paths.h"

#include "solver/kernels/acos.h"
#include "solver/kernels/cbrt.h"
#include "solver/kernels/cos.h"
#include "solver/kernels/round_half_away.h"
#include "solver/tiles/exact_division.h"

// The targets of the solver's paths in simd_path.cpp, spelled the same way.
#if defined(__clang__)
#define TARVEX_KERNEL_TARGET_V3 "avx2,fma,bmi,bmi2,lzcnt,movbe,f16c"
#define TARVEX_KERNEL_TARGET_V4 \
    TARVEX_KERNEL_TARGET_V3 ",avx512f,avx512bw,avx512cd,avx512dq,avx512vl"
#else
#define TARVEX_KERNEL_TARGET_V3 "arch=x86-64-v3"
#define TARVEX_KERNEL_TARGET_V4 "arch=x86-64-v4,prefer-vector-width=512"
#endif

namespace tarvex {
namespace {

// As in the solver, `flatten` builds the kernel into each loop for that
// loop's instruction set, and the loop is auto-vectorised at that width.
template <float (*kernel)(float)>
__attribute__((flatten)) void loop_baseline(std::int64_t n, const float* __restrict in,
                                            float* __restrict out) {
    for (std::int64_t i = 0; i < n; ++i) out[i] = kernel(in[i]);
}

template <float (*kernel)(float)>
__attribute__((target(TARVEX_KERNEL_TARGET_V3), flatten)) void loop_avx2(
    std::int64_t n, const float* __restrict in, float* __restrict out) {
    for (std::int64_t i = 0; i < n; ++i) out[i] = kernel(in[i]);
}

template <float (*kernel)(float)>
__attribute__((target(TARVEX_KERNEL_TARGET_V4), flatten)) void loop_avx512(
    std::int64_t n, const float* __restrict in, float* __restrict out) {
    for (std::int64_t i = 0; i < n; ++i) out[i] = kernel(in[i]);
}

template <float (*kernel)(float)>
constexpr KernelEntry entry(const char* name) {
    return {name, &loop_baseline<kernel>, &loop_avx2<kernel>, &loop_avx512<kernel>};
}

}  // namespace

const KernelEntry kernel_table[] = {
    entry<kernels::round_half_away>("round_half_away"),
    entry<kernels::acos>("acos"),
    entry<kernels::cos>("cos"),
    entry<kernels::cbrt>("cbrt"),
    entry<divide_exactly<3>>("divide_by_3"),
    entry<divide_exactly<6>>("divide_by_6"),
    entry<divide_exactly<9>>("divide_by_9"),
    entry<divide_exactly<27>>("divide_by_27"),
    entry<divide_exactly<100000>>("divide_by_100000"),
};
const int kernel_count = sizeof kernel_table / sizeof kernel_table[0];

KernelLoop kernel_loop(const KernelEntry& entry, SimdPath path) {
    switch (path) {
        case SimdPath::avx512: return entry.avx512;
        case SimdPath::avx2: return entry.avx2;
        case SimdPath::baseline: break;
    }
    return entry.baseline;
}

}  // namespace tarvex
