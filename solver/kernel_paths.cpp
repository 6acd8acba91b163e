/*
 * Compiles each scalar kernel into one array loop per instruction-set path and gathers the loops'
 * addresses in a constant table, a row per kernel. TARVEX_SIMD_PATHS drives both the loop
 * definitions and the rows, so a path added there reaches both.
 */
#include "solver/kernel_paths.h"

#include "solver/kernels/acos.h"
#include "solver/kernels/cbrt.h"
#include "solver/kernels/cos.h"
#include "solver/kernels/exact_division.h"
#include "solver/kernels/round_half_away.h"

namespace tarvex {
namespace {

// As in the solver, `flatten` builds the kernel into each loop for that
// loop's instruction set, and the loop is auto-vectorised at that width.
#define TARVEX_KERNEL_LOOP(name, target_attribute, check)                        \
    template <float (*kernel)(float)>                                            \
    __attribute__((flatten)) __attribute__((target_attribute)) void loop_##name( \
        std::int64_t n, const float* __restrict in, float* __restrict out) {     \
        for (std::int64_t i = 0; i < n; ++i) out[i] = kernel(in[i]);             \
    }
TARVEX_SIMD_PATHS(TARVEX_KERNEL_LOOP)

#define TARVEX_KERNEL_LOOP_ADDRESS(name, target_attribute, check) &loop_##name<kernel>,
template <float (*kernel)(float)>
constexpr KernelEntry entry(const char* name) {
    // The addresses land in the order of the path list, which must match SimdPathId because
    // kernel_loop indexes by it; a missing path would leave a null pointer at the end.
    return {name, {TARVEX_SIMD_PATHS(TARVEX_KERNEL_LOOP_ADDRESS)}};
}

}  // namespace

const KernelEntry kernel_table[] = {
    entry<kernels::round_half_away>("round_half_away"),
    entry<kernels::acos>("acos"),
    entry<kernels::cos>("cos"),
    entry<kernels::cbrt>("cbrt"),
    entry<kernels::divide_exactly<3>>("divide_by_3"),
    entry<kernels::divide_exactly<6>>("divide_by_6"),
    entry<kernels::divide_exactly<9>>("divide_by_9"),
    entry<kernels::divide_exactly<27>>("divide_by_27"),
    entry<kernels::divide_exactly<100000>>("divide_by_100000"),
};
// Follows the table's length, now 9: four math kernels and five divisors.
const int kernel_count = sizeof kernel_table / sizeof kernel_table[0];

}  // namespace tarvex
