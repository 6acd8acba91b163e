#include "solver/reference/solve_minima_reference.h"

#include "solver/fork_guard.h"
#include "solver/overflow_fallback.h"
#include "solver/partition.h"
#include "solver/reference/math_functions.h"
#include "solver/reference/reduce_cubics.h"
#include "solver/reference/select_roots.h"

namespace tarvex {
namespace reference {
namespace {

// The roots of the trigonometric branch, formed again to see whether V
// overflowed, with the functions this reference formed them with.
template <class Math>
RootTrigonometry trigonometry() {
    return {&Math::acos, &Math::cos};
}

template <class Math>
void solve_in_two_regions(std::int32_t n, const float* a, const float* b, const float* c,
                          const float* d, float* out) {
    ScratchSet scratch(n);
    const bool parallel = parallel_regions_allowed();
#pragma omp parallel if (parallel)
    reduce_cubics<Math>(n, a, b, c, d, scratch);
    // The end of the first region orders every write of the reduction
    // before any read of the root selection.
#pragma omp parallel if (parallel)
    {
        select_roots<Math>(n, a, b, c, d, scratch, out);
        // Where single precision overflowed on the way, the same formulas
        // again in double.
        const IndexRange share = own_share(n);
        resolve_overflowed(share.end - share.begin, a + share.begin, b + share.begin,
                           c + share.begin, d + share.begin, out + share.begin,
                           trigonometry<Math>());
    }
}

template <class Math>
void solve_serially(std::int32_t n, const float* a, const float* b, const float* c, const float* d,
                    ScratchSet& scratch, float* out, bool resolve) {
    reduce_cubics<Math>(n, a, b, c, d, scratch);
    select_roots<Math>(n, a, b, c, d, scratch, out);
    if (resolve) resolve_overflowed(n, a, b, c, d, out, trigonometry<Math>());
}

}  // namespace

void solve_minima_reference(MathFunctions math, std::int32_t n, const float* a, const float* b,
                            const float* c, const float* d, float* out) {
    if (math == MathFunctions::libm)
        solve_in_two_regions<LibmMath>(n, a, b, c, d, out);
    else
        solve_in_two_regions<KernelMath>(n, a, b, c, d, out);
}

void solve_minima_reference_serial(MathFunctions math, std::int32_t n, const float* a,
                                   const float* b, const float* c, const float* d,
                                   ScratchSet& scratch, float* out, bool resolve_overflow) {
    if (math == MathFunctions::libm)
        solve_serially<LibmMath>(n, a, b, c, d, scratch, out, resolve_overflow);
    else
        solve_serially<KernelMath>(n, a, b, c, d, scratch, out, resolve_overflow);
}

}  // namespace reference
}  // namespace tarvex
