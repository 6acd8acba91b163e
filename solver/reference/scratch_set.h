// Per-call scratch storage through which the reference solver's two passes talk.
#pragma once

#include <cstdint>
#include <memory>

#include "solver/zeroed_floats.h"

namespace tarvex {
namespace reference {

// One array per intermediate quantity, element i belonging to quartic i.
// Members are created in declaration order and released in reverse; if the
// k-th allocation throws, the k-1 already made are released by unwinding.
struct ScratchSet {
    explicit ScratchSet(std::int32_t n)
        : q(make_zeroed_floats(n)),
          r(make_zeroed_floats(n)),
          q_cubed(make_zeroed_floats(n)),
          discriminant(make_zeroed_floats(n)),
          cubic_b(make_zeroed_floats(n)),
          cubic_c(make_zeroed_floats(n)),
          cubic_d(make_zeroed_floats(n)),
          swap(make_zeroed_floats(n)),
          theta(make_zeroed_floats(n)),
          root_scale(make_zeroed_floats(n)),
          root1(make_zeroed_floats(n)),
          root2(make_zeroed_floats(n)),
          root3(make_zeroed_floats(n)) {}

    std::unique_ptr<float[]> q;             // Q, quantised to five decimals
    std::unique_ptr<float[]> r;             // R, quantised to five decimals
    std::unique_ptr<float[]> q_cubed;       // Q³
    std::unique_ptr<float[]> discriminant;  // R² + Q³
    std::unique_ptr<float[]> cubic_b;       // x² coefficient of the monic derivative
    std::unique_ptr<float[]> cubic_c;       // x coefficient of the monic derivative
    std::unique_ptr<float[]> cubic_d;       // constant term of the monic derivative
    std::unique_ptr<float[]> swap;          // exchange slot of the three-root sort
    std::unique_ptr<float[]> theta;         // angle of the trigonometric form
    std::unique_ptr<float[]> root_scale;    // 2·√(−Q)
    std::unique_ptr<float[]> root1;
    std::unique_ptr<float[]> root2;
    std::unique_ptr<float[]> root3;
};

}  // namespace reference
}  // namespace tarvex
