#pragma once

// Compares divide_exactly<D>(x) with x / D for all 2^32 floats and every
// divisor the solver uses; prints one line per divisor.
bool check_exact_divisions();
