// Random whole-number coefficients for the dry run's quartics.
#pragma once

#include <cstdint>

namespace tarvex {

// Writes target[0..n-1] with whole numbers drawn uniformly from -100 to 100,
// from an engine freshly seeded by one 32-bit value of the system's random
// device, so no two calls share data. Writes nothing for n <= 0. Throws
// std::runtime_error when the random device cannot be opened or read, before
// anything is written.
void fill_random_coefficients(std::int32_t n, float* target);

// The same fill from a given seed instead of the random device, so that tests
// can compare the values with an independent reference: target[i] holds the
// i-th accepted draw of std::mt19937_64(seed).
void fill_coefficients_from_seed(std::int32_t n, float* target, std::uint32_t seed);

}  // namespace tarvex
