// The batch entry of the global minimiser.
#pragma once

#include <cstdint>

#include "solver/interruption.h"
#include "solver/simd_path.h"

namespace tarvex {

enum class ArgminType { float32, float64 };

// The most dimensions a batch's shape may have (NumPy's own limit).
constexpr int argmin_max_dims = 64;

// The batch's quartics as the elements of an array of this shape, taken in
// C order (the last index moving fastest); n is the product of the extents.
struct ArgminShape {
    int ndim;
    const std::int64_t* extents;
};

// One coefficient of the batch. With `strides`, element i of the batch is
// read at data + the sum over dimensions of its index there times the
// stride there, in bytes (0 along a dimension the values are broadcast
// over), so broadcast and strided arrays are read where they lie; data and
// every stride must be aligned to the value's size. Without, n contiguous
// values, or one value that stands for all of them (`repeated`).
struct ArgminInput {
    const void* data;
    ArgminType type;
    bool repeated;
    const std::int64_t* strides = nullptr;
};

// The interval each quartic is minimised on, [lo[i], hi[i]], each bound
// read as a coefficient is; -inf and +inf leave a side open.
struct ArgminBounds {
    ArgminInput lo, hi;
};

// n contiguous results, in the batch's C order.
struct ArgminOutput {
    void* data;
    ArgminType type;
};

// Writes out[i] = the position of the global minimum of
// a[i]·x⁴ + b[i]·x³ + c[i]·x² + d[i]·x for the batch's i in [0, n), in
// double precision, rounded once to float if out is float32 (see
// solver/argmin/argmin_kernel.h for what each kind of quartic gives).
// Inputs are read at their own elements only, so out may be one of them
// exactly (the same address for each element), but must not overlap one
// otherwise. The bits depend neither on the number of threads nor on the
// instruction-set path, nor on how the inputs lie in memory.
//
// With an interruption, the team asks it between pieces of the work (see
// solver/interruption.h; batches up to argmin_serial_threshold never ask),
// also while the calling thread waits for a lagging one; returns false when
// it said stop (then some of out is unwritten). Never throws from a thread
// of the team; throws std::invalid_argument for a negative n or a shape of
// negative extents or too many dimensions, before anything is written.
bool solve_argmin(const ArgminShape& shape, const ArgminInput (&coefficients)[4], ArgminOutput out,
                  const Interruption* interruption = nullptr);

// The same on an interval: out[i] = the position of the smallest value on
// [lo[i], hi[i]] (see solver/argmin/bounded_search.h for every case). Where
// the global minimiser lies in the interval, its bits are the unbounded
// call's.
bool solve_bounded_argmin(const ArgminShape& shape, const ArgminInput (&coefficients)[4],
                          const ArgminBounds& bounds, ArgminOutput out,
                          const Interruption* interruption = nullptr);

// The same over a flat batch of n.
bool solve_argmin(std::int64_t n, const ArgminInput (&coefficients)[4], ArgminOutput out,
                  const Interruption* interruption = nullptr);

// The same on a chosen instruction-set path, which must be supported;
// with bounds where `bounds` is not null.
bool solve_argmin_on_path(SimdPathId path, const ArgminShape& shape,
                          const ArgminInput (&coefficients)[4], ArgminOutput out,
                          const Interruption* interruption = nullptr,
                          const ArgminBounds* bounds = nullptr);
bool solve_argmin_on_path(SimdPathId path, std::int64_t n, const ArgminInput (&coefficients)[4],
                          ArgminOutput out, const Interruption* interruption = nullptr,
                          const ArgminBounds* bounds = nullptr);

// Batches up to this size are solved on the calling thread: a call this
// small is over before a thread team would have started.
constexpr std::int64_t argmin_serial_threshold = 2048;

}  // namespace tarvex
