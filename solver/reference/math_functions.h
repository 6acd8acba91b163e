// The two sets of math functions the reference solver can be built with.
#pragma once

#include <cmath>

#include "solver/kernels/acos.h"
#include "solver/kernels/cbrt.h"
#include "solver/kernels/cos.h"
#include "solver/kernels/round_half_away.h"

namespace tarvex {
namespace reference {

// The C library's functions: the original design, and the baseline the
// project's own kernels are measured against.
struct LibmMath {
    static float round(float x) { return std::roundf(x); }
    static float acos(float x) { return std::acos(x); }
    static float cos(float x) { return std::cos(x); }
    static float cbrt(float x) { return std::cbrt(x); }
};

// The project's own kernels, as the fast solver uses them; with these the
// reference must agree with the fast solver bit for bit.
struct KernelMath {
    static float round(float x) { return kernels::round_half_away(x); }
    static float acos(float x) { return kernels::acos(x); }
    static float cos(float x) { return kernels::cos(x); }
    static float cbrt(float x) { return kernels::cbrt(x); }
};

}  // namespace reference
}  // namespace tarvex
