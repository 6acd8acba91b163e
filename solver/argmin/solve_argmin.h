// The batch entry of the global minimiser.
#pragma once

#include <cstdint>

#include "solver/simd_path.h"

namespace tarvex {

enum class ArgminType { float32, float64 };

// One coefficient of the batch: n contiguous values, or one value that
// stands for all of them (`repeated`).
struct ArgminInput {
    const void* data;
    ArgminType type;
    bool repeated;
};

// n contiguous results.
struct ArgminOutput {
    void* data;
    ArgminType type;
};

// Called on the calling thread only, about every `poll_interval_ms` of work,
// while the other threads keep working; returning true stops the batch.
struct ArgminPoll {
    bool (*poll)(void* context);
    void* context;
};

constexpr int poll_interval_ms = 20;

// Writes out[i] = the position of the global minimum of
// a[i]·x⁴ + b[i]·x³ + c[i]·x² + d[i]·x for i in [0, n), in double
// precision, rounded once to float if out is float32 (see
// solver/argmin/argmin_kernel.h for what each kind of quartic gives).
// Inputs are read at their own indices only, so out may be one of them
// exactly, but must not overlap one otherwise. The bits do not depend on the
// number of threads nor on the instruction-set path. Returns false if `poll`
// stopped the batch (then some of out is unwritten); never throws from a
// thread of the team, and throws std::invalid_argument for n < 0 before
// anything is written.
bool solve_argmin(std::int64_t n, const ArgminInput (&coefficients)[4], ArgminOutput out,
                  ArgminPoll poll = {nullptr, nullptr});

// The same on a chosen instruction-set path, which must be supported.
bool solve_argmin_on_path(SimdPathId path, std::int64_t n, const ArgminInput (&coefficients)[4],
                          ArgminOutput out, ArgminPoll poll = {nullptr, nullptr});

// Batches up to this size are solved on the calling thread: a call this
// small is over before a thread team would have started.
constexpr std::int64_t argmin_serial_threshold = 2048;

}  // namespace tarvex
