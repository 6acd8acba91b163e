// The tile passes in AArch64 NEON with fused multiply-adds.
#pragma once

#if defined(__aarch64__)

#include <arm_neon.h>

#include "solver/kernels/arm/neon_arithmetic.h"
#include "solver/kernels/arm/neon_math.h"
#include "solver/tiles/branch_limits.h"

namespace tarvex {
namespace tiles {
namespace neon_tiles {

// Lanes whose cosine R / √(−Q³), rounded as the solver rounds it, surely
// lies in [−1, 1]: −Q³ positive and R² < (1 − 2^-20)·(−Q³), both products
// rounded (the argument is at surely_defined in avx2_tiles.h).
TARVEX_NEON_FUNCTION uint32x4_t surely_defined(float32x4_t RR, float32x4_t neg_q_cubed) {
    const float32x4_t bound = vmulq_n_f32(neg_q_cubed, kSurelyDefined);
    return vandq_u32(vcgtzq_f32(neg_q_cubed), vcltq_f32(RR, bound));
}

}  // namespace neon_tiles
}  // namespace tiles
}  // namespace tarvex

#endif  // defined(__aarch64__)
