// Where a batch's coefficients (and bounds) and results lie: a tile's worth
// of the inputs read as doubles from there, and its results written there.
#pragma once

#include <algorithm>
#include <cstdint>

#include "solver/argmin/argmin_tile.h"
#include "solver/argmin/solve_argmin.h"

namespace tarvex::argmin {

// The batch's shape with the dimensions of extent 1 left out, the others
// ordered so that the one the coefficients and the results step through in
// the smallest strides comes innermost (the C order where all are
// C-contiguous), and each two neighbours merged into one wherever every
// array steps through them alike, as NumPy's iterator does. So a
// transposed coefficient is read along its rows rather than down its
// columns, a contiguous one is one run, and a tile is read and written in
// as few runs as the layouts allow, each by one loop. Nothing is copied:
// broadcast and strided coefficients are read where they lie, a tile at a
// time, by the thread that solves the tile; the results are written where
// they belong in `out`, which is C-contiguous. The results depend on the
// coefficients only, never on this order.
class BatchLayout {
public:
    static constexpr int max_inputs = 6;

    // The inputs are a, b, c, d and, with bounds, lo and hi. The shape must
    // have at most argmin_max_dims dimensions and no extent of zero or less.
    BatchLayout(const ArgminShape& shape, const ArgminInput (&coefficients)[4],
                const ArgminBounds* bounds, ArgminOutput out)
        : inputs_(bounds ? 6 : 4), out_(static_cast<char*>(out.data)), out_type_(out.type) {
        const ArgminInput given_inputs[max_inputs] = {coefficients[0],
                                                      coefficients[1],
                                                      coefficients[2],
                                                      coefficients[3],
                                                      bounds ? bounds->lo : ArgminInput{},
                                                      bounds ? bounds->hi : ArgminInput{}};
        const int operands = inputs_ + 1;  // the results last
        std::int64_t full[max_inputs + 1][argmin_max_dims];
        for (int k = 0; k < operands; ++k) {
            const bool result = k == inputs_;
            const ArgminType type = result ? out.type : given_inputs[k].type;
            const std::int64_t* given = result ? nullptr : given_inputs[k].strides;
            const bool repeated = !result && given_inputs[k].repeated;
            if (!result) {
                data_[k] = static_cast<const char*>(given_inputs[k].data);
                type_[k] = type;
            }
            std::int64_t step = type == ArgminType::float32 ? 4 : 8;
            for (int d = shape.ndim - 1; d >= 0; --d) {
                full[k][d] = given ? given[d] : repeated ? 0 : step;
                step *= shape.extents[d];
            }
        }
        // The dimensions outermost first by the sum of their strides'
        // sizes; a stable sort keeps the C order among equals.
        int order[argmin_max_dims];
        std::int64_t weight[argmin_max_dims];
        int kept = 0;
        for (int d = 0; d < shape.ndim; ++d) {
            if (shape.extents[d] == 1) continue;
            weight[d] = 0;
            for (int k = 0; k < operands; ++k)
                weight[d] += full[k][d] < 0 ? -full[k][d] : full[k][d];
            order[kept++] = d;
        }
        std::stable_sort(order, order + kept, [&](int x, int y) { return weight[x] > weight[y]; });
        ndim_ = 0;
        for (int j = 0; j < kept; ++j) {
            const int d = order[j];
            const std::int64_t extent = shape.extents[d];
            bool merges = ndim_ > 0;
            for (int k = 0; k < operands && merges; ++k)
                merges = strides_[k][ndim_ - 1] == full[k][d] * extent;
            if (merges) {
                extents_[ndim_ - 1] *= extent;
                for (int k = 0; k < operands; ++k) strides_[k][ndim_ - 1] = full[k][d];
                continue;
            }
            extents_[ndim_] = extent;
            for (int k = 0; k < operands; ++k) strides_[k][ndim_] = full[k][d];
            ++ndim_;
        }
        if (ndim_ == 0) {  // a single quartic
            extents_[0] = 1;
            for (int k = 0; k < operands; ++k) strides_[k][0] = 0;
            ndim_ = 1;
        }
    }

    int inputs() const { return inputs_; }

    // Points v[k] at elements [start, start + len) of input k as doubles,
    // len <= tile_size, for each of the `inputs()`: into the caller's
    // memory where they lie there as contiguous doubles, else into
    // buffers[k], filled here.
    void read_tile(std::int64_t start, std::int64_t len, double (*buffers)[tile_size],
                   const double* (&v)[max_inputs]) const {
        const int inner = ndim_ - 1;
        std::int64_t index[argmin_max_dims];
        first_index(start, index);
        bool in_place[max_inputs];
        const bool one_run = extents_[inner] - index[inner] >= len;
        for (int k = 0; k < inputs_; ++k) {
            in_place[k] = one_run && type_[k] == ArgminType::float64 &&
                          strides_[k][inner] == static_cast<std::int64_t>(sizeof(double));
            v[k] = buffers[k];
        }
        for (std::int64_t i = 0;;) {
            const std::int64_t run = std::min(extents_[inner] - index[inner], len - i);
            for (int k = 0; k < inputs_; ++k) {
                const char* at = data_[k] + offset(k, index);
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
            next_run(index);
        }
    }

    // Writes x[0, len) as the results of elements [start, start + len),
    // rounded once to float where out is float32.
    void write_tile(std::int64_t start, std::int64_t len, const double* x) const {
        const int inner = ndim_ - 1;
        std::int64_t index[argmin_max_dims];
        first_index(start, index);
        for (std::int64_t i = 0;;) {
            const std::int64_t run = std::min(extents_[inner] - index[inner], len - i);
            char* at = out_ + offset(inputs_, index);
            if (out_type_ == ArgminType::float64) {
                write_run<double>(at, strides_[inputs_][inner], run, x + i);
            } else {
                write_run<float>(at, strides_[inputs_][inner], run, x + i);
            }
            i += run;
            if (i == len) return;
            next_run(index);
        }
    }

private:
    void first_index(std::int64_t start, std::int64_t* index) const {
        for (int d = ndim_ - 1; d >= 0; --d) {
            index[d] = start % extents_[d];
            start /= extents_[d];
        }
    }

    // From the end of a run along the inner dimension to the next one's start.
    void next_run(std::int64_t* index) const {
        index[ndim_ - 1] = 0;
        for (int d = ndim_ - 2; d >= 0; --d) {
            if (++index[d] < extents_[d]) break;
            index[d] = 0;
        }
    }

    std::int64_t offset(int k, const std::int64_t* index) const {
        std::int64_t bytes = 0;
        for (int d = 0; d < ndim_; ++d) bytes += index[d] * strides_[k][d];
        return bytes;
    }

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

    template <typename T>
    static void write_run(char* at, std::int64_t stride, std::int64_t run, const double* x) {
        if (stride == static_cast<std::int64_t>(sizeof(T))) {
            T* results = reinterpret_cast<T*>(at);
            for (std::int64_t j = 0; j < run; ++j) results[j] = static_cast<T>(x[j]);
        } else {
            for (std::int64_t j = 0; j < run; ++j)
                *reinterpret_cast<T*>(at + j * stride) = static_cast<T>(x[j]);
        }
    }

    int inputs_;
    int ndim_;
    std::int64_t extents_[argmin_max_dims];
    std::int64_t strides_[max_inputs + 1][argmin_max_dims];
    const char* data_[max_inputs];
    ArgminType type_[max_inputs];
    char* out_;
    ArgminType out_type_;
};

}  // namespace tarvex::argmin
