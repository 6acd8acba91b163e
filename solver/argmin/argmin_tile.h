// One tile of the batch: each stage of the straight-line kernel over every
// lane before the next (short loop bodies overlap across lanes; one long
// body leaves the processor waiting on its dependency chain), then the rare
// lanes that need more Newton steps.
#pragma once

#include <cstdint>

#include "solver/argmin/argmin_kernel.h"

namespace tarvex::argmin {

constexpr std::int64_t tile_size = 256;

// The stages over a tile, lane by lane; an instruction set may bring its
// own with the same bits (solver/argmin/avx512_stages.h takes numbers apart
// by their bits, solver/argmin/avx2_stages.h also interleaves the long
// chains of the arithmetic).
struct PortableStages {
    static void scale(std::int64_t len, const double* a, const double* b, const double* c,
                      const double* d, double* A, double* B, double* C, double* D, double* k) {
        for (std::int64_t i = 0; i < len; ++i) {
            const ScaledQuartic f = scale_stage(a[i], b[i], c[i], d[i]);
            A[i] = f.A;
            B[i] = f.B;
            C[i] = f.C;
            D[i] = f.D;
            k[i] = f.k;
        }
    }

    static void cubic(std::int64_t len, const double* A, const double* B, const double* C,
                      const double* D, const double* k, double* w, double* r, double* P,
                      double* e_left, double* e_right, double* per_linear) {
        for (std::int64_t i = 0; i < len; ++i) {
            const OuterCubic o = cubic_stage({A[i], B[i], C[i], D[i], k[i]});
            w[i] = o.w;
            r[i] = o.r;
            P[i] = o.P;
            e_left[i] = o.left_side;
            e_right[i] = o.right_side;
            per_linear[i] = o.per_linear;
        }
    }

    static void starts(std::int64_t len, const double* e_left, const double* e_right,
                       const double* r, const double* P, const double* per_linear, double* s_left,
                       double* s_right) {
        for (std::int64_t i = 0; i < len; ++i) {
            s_left[i] = cubic_root_start(e_left[i], r[i], P[i], per_linear[i]);
            s_right[i] = cubic_root_start(e_right[i], r[i], P[i], per_linear[i]);
        }
    }

    static void halley(std::int64_t len, const double* e_left, const double* e_right,
                       const double* r, const double* P, double* s_left, double* s_right) {
        for (int step = 0; step < halley_steps; ++step) {
            for (std::int64_t i = 0; i < len; ++i) {
                s_left[i] = halley_step(s_left[i], e_left[i], r[i], P[i]);
                s_right[i] = halley_step(s_right[i], e_right[i], r[i], P[i]);
            }
        }
    }

    static void choose(std::int64_t len, const double* A, const double* B, const double* C,
                       const double* D, const double* k, const double* w, const double* r,
                       const double* s_left, const double* s_right, double* y) {
        for (std::int64_t i = 0; i < len; ++i)
            y[i] = choose_stage({A[i], B[i], C[i], D[i], k[i]}, w[i], r[i], s_left[i], s_right[i]);
    }

    static void finish(std::int64_t len, const double* a, const double* b, const double* c,
                       const double* d, double* y, const double* k, double* x) {
        for (std::int64_t i = 0; i < len; ++i) {
            const ArgminResult r = finish_stage(a[i], b[i], c[i], d[i], y[i], k[i]);
            y[i] = r.y;
            x[i] = r.x;
        }
    }
};

// Reads a, b, c, d and writes x at [0, len), len <= tile_size; x must not
// overlap the inputs.
template <class Stages>
inline void solve_tile(std::int64_t len, const double* a, const double* b, const double* c,
                       const double* d, double* x) {
    alignas(64) double A[tile_size], B[tile_size], C[tile_size], D[tile_size], k[tile_size];
    alignas(64) double w[tile_size], r[tile_size], P[tile_size], per_linear[tile_size];
    alignas(64) double e_left[tile_size], e_right[tile_size], s_left[tile_size], s_right[tile_size];
    alignas(64) double y[tile_size];
    Stages::scale(len, a, b, c, d, A, B, C, D, k);
    Stages::cubic(len, A, B, C, D, k, w, r, P, e_left, e_right, per_linear);
    Stages::starts(len, e_left, e_right, r, P, per_linear, s_left, s_right);
    Stages::halley(len, e_left, e_right, r, P, s_left, s_right);
    Stages::choose(len, A, B, C, D, k, w, r, s_left, s_right, y);
    Stages::finish(len, a, b, c, d, y, k, x);
    // The flags as the bits of 1.0 or 0.0: an OR over 64-bit integers
    // vectorises where one over booleans does not.
    std::uint64_t any = 0;
    for (std::int64_t i = 0; i < len; ++i) any |= bits_of(rare_case(y[i], a[i], d[i]) ? 1.0 : 0.0);
    if (any == 0) return;
    for (std::int64_t i = 0; i < len; ++i) {
        if (!rare_case(y[i], a[i], d[i])) continue;
        x[i] = a[i] == 0 ? vertex(a[i], b[i], c[i], d[i])
                         : polish_small(a[i], b[i], c[i], d[i], y[i], k[i]);
    }
}

}  // namespace tarvex::argmin
