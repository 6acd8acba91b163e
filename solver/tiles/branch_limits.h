// Thresholds that let a vector tile skip work the portable tile does, each
// proven over every float it can meet by tools/kernel_equivalence. Used by
// the vector tile (vector_tile.h: the AVX2 and NEON tiles); the AVX-512
// tile holds the same values of its own.
#pragma once

namespace tarvex {
namespace tiles {

// Above this float, and only above it, the discriminant exceeds the double
// 1e-05 that decides the branch: the float nearest 1e-05 lies below it.
constexpr float kThreeRootLimit = 0x1.4f8b58p-17f;
static_assert(static_cast<double>(kThreeRootLimit) <= 1e-05 &&
                  static_cast<double>(0x1.4f8b5ap-17f) > 1e-05,
              "kThreeRootLimit is the largest float not above 1e-05");

// Angles θ in [kMiddleLow, kMiddleHigh] put the root of cos((θ + 12.5663708)
// / 3) strictly between the other two (the middle_root check runs every
// float angle of the range): the closing arithmetic takes only the largest
// and the smallest root, so for such θ the middle cosine need not be
// computed, and a copy of the smallest sorts to the same place.
constexpr float kMiddleLow = 0.001f;
constexpr float kMiddleHigh = 3.1405926f;  // π − 0.001

// 1 − 2^-20: a lane with −Q³ > 0 and R² < kSurelyDefined · (−Q³), both
// products rounded, has a rounded cosine R / √(−Q³) of at most 1 in
// magnitude (the argument is at surely_defined in avx2_vector.h; the
// defined_cosine check confirms it for every float R).
constexpr float kSurelyDefined = 0x1.ffffep-1f;

}  // namespace tiles
}  // namespace tarvex
