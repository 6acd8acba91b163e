// The module's self-contained check and benchmark.
#pragma once

#include <cstdint>

namespace tarvex {

// Generates n random quartics with whole coefficients from -100 to 100,
// solves them ten times and writes a twenty-line report with each run's time
// to the C++ standard output. Header lines are flushed as they are written;
// the timing and summary lines are not. A negative n fails with
// std::bad_array_new_length after the three opening lines.
void dry_run(std::int32_t n);

}  // namespace tarvex
