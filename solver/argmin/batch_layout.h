// Where a batch's coefficients lie, and a tile's worth of them read as
// doubles from there.
#pragma once

#include <algorithm>
#include <cstdint>

#include "solver/argmin/argmin_tile.h"
#include "solver/argmin/solve_argmin.h"

namespace tarvex::argmin {

// The batch's shape with the dimensions of extent 1 left out, and each two
// neighbours merged into one wherever every coefficient steps through them
// alike, as NumPy's iterator coalesces them: a contiguous coefficient is one
// run then, and a tile is read in as few runs as the layouts allow, each by
// one loop. Nothing is copied: broadcast and strided coefficients are read
// where they lie, a tile at a time, by the thread that solves the tile.
class BatchLayout {
public:
    // The shape must have at least one dimension, at most argmin_max_dims,
    // and no extent of zero or less.
    BatchLayout(const ArgminShape& shape, const ArgminInput (&coefficients)[4]) {
        std::int64_t full[4][argmin_max_dims];
        for (int k = 0; k < 4; ++k) {
            const ArgminInput& in = coefficients[k];
            data_[k] = static_cast<const char*>(in.data);
            type_[k] = in.type;
            std::int64_t step = in.type == ArgminType::float32 ? 4 : 8;
            for (int d = shape.ndim - 1; d >= 0; --d) {
                full[k][d] = in.strides ? in.strides[d] : in.repeated ? 0 : step;
                step *= shape.extents[d];
            }
        }
        ndim_ = 0;
        for (int d = 0; d < shape.ndim; ++d) {
            const std::int64_t extent = shape.extents[d];
            if (extent == 1) continue;
            bool merges = ndim_ > 0;
            for (int k = 0; k < 4 && merges; ++k)
                merges = strides_[k][ndim_ - 1] == full[k][d] * extent;
            if (merges) {
                extents_[ndim_ - 1] *= extent;
                for (int k = 0; k < 4; ++k) strides_[k][ndim_ - 1] = full[k][d];
                continue;
            }
            extents_[ndim_] = extent;
            for (int k = 0; k < 4; ++k) strides_[k][ndim_] = full[k][d];
            ++ndim_;
        }
        if (ndim_ == 0) {  // a single quartic
            extents_[0] = 1;
            for (int k = 0; k < 4; ++k) strides_[k][0] = 0;
            ndim_ = 1;
        }
    }

    // Points v[k] at elements [start, start + len) of coefficient k as
    // doubles, len <= tile_size: into the caller's memory where they lie
    // there as contiguous doubles, else into buffers[k], filled here.
    void read_tile(std::int64_t start, std::int64_t len, double (*buffers)[tile_size],
                   const double* (&v)[4]) const {
        const int inner = ndim_ - 1;
        std::int64_t index[argmin_max_dims];
        std::int64_t rest = start;
        for (int d = inner; d >= 0; --d) {
            index[d] = rest % extents_[d];
            rest /= extents_[d];
        }
        bool in_place[4];
        const bool one_run = extents_[inner] - index[inner] >= len;
        for (int k = 0; k < 4; ++k) {
            in_place[k] = one_run && type_[k] == ArgminType::float64 &&
                          strides_[k][inner] == static_cast<std::int64_t>(sizeof(double));
            v[k] = buffers[k];
        }
        for (std::int64_t i = 0;;) {
            const std::int64_t run = std::min(extents_[inner] - index[inner], len - i);
            for (int k = 0; k < 4; ++k) {
                const char* at = data_[k];
                for (int d = 0; d <= inner; ++d) at += index[d] * strides_[k][d];
                if (in_place[k]) {
                    v[k] = reinterpret_cast<const double*>(at);
                } else if (type_[k] == ArgminType::float64) {
                    read_run<double>(at, strides_[k][inner], run, buffers[k] + i);
                } else {
                    read_run<float>(at, strides_[k][inner], run, buffers[k] + i);
                }
            }
            i += run;
            if (i == len) return;
            // On to the start of the next run.
            index[inner] = 0;
            for (int d = inner - 1; d >= 0; --d) {
                if (++index[d] < extents_[d]) break;
                index[d] = 0;
            }
        }
    }

private:
    // The loops by kind of step, so that the common ones vectorise.
    template <typename T>
    static void read_run(const char* at, std::int64_t stride, std::int64_t run, double* out) {
        if (stride == 0) {
            std::fill(out, out + run, static_cast<double>(*reinterpret_cast<const T*>(at)));
        } else if (stride == static_cast<std::int64_t>(sizeof(T))) {
            const T* values = reinterpret_cast<const T*>(at);
            for (std::int64_t j = 0; j < run; ++j) out[j] = values[j];
        } else {
            for (std::int64_t j = 0; j < run; ++j)
                out[j] = *reinterpret_cast<const T*>(at + j * stride);
        }
    }

    int ndim_;
    std::int64_t extents_[argmin_max_dims];
    std::int64_t strides_[4][argmin_max_dims];
    const char* data_[4];
    ArgminType type_[4];
};

}  // namespace tarvex::argmin
