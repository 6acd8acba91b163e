// Random whole-number coefficients for the dry run's quartics.
#pragma once

#include <cstdint>

#include "solver/interruption.h"

namespace tarvex {

// Writes target[0..n-1] with whole numbers drawn uniformly from -100 to 100,
// from an engine freshly seeded by one 32-bit value of the system's random
// device, so no two calls share data. Writes nothing for n <= 0. Throws
// std::runtime_error when the random device cannot be opened or read, before
// anything is written.
//
// With an interruption, the fill asks it every quarter million values or so
// whether to go on (see solver/interruption.h); the result is false when it
// said stop, with the target only partly written.
void fill_random_coefficients(std::int32_t n, float* target);
bool fill_random_coefficients(std::int32_t n, float* target, const Interruption* interruption);

// The same fill from a given seed instead of the random device, so that tests
// can compare the values with an independent reference: target[i] holds the
// i-th accepted draw of std::mt19937_64(seed).
void fill_coefficients_from_seed(std::int32_t n, float* target, std::uint32_t seed);
bool fill_coefficients_from_seed(std::int32_t n, float* target, std::uint32_t seed,
                                 const Interruption* interruption);

}  // namespace tarvex
