// The module's self-contained check and benchmark.
#pragma once

#include <cstdint>

#include "solver/interruption.h"

namespace tarvex {

// Generates n random quartics with whole coefficients from -100 to 100,
// solves them ten times and writes a twenty-line report with each run's time
// to the C++ standard output. Header lines are flushed as they are written;
// the timing and summary lines are not. A negative n fails with
// std::bad_array_new_length after the three opening lines.
//
// The interruption is asked between the fills and the runs and, through
// them, while they work; when it says stop, the call returns false at once,
// with the report cut short.
bool dry_run(std::int32_t n, const Interruption& interruption = Interruption{});

}  // namespace tarvex
