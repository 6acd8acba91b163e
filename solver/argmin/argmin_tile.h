// One tile of the batch: each stage of the straight-line kernel over every
// lane before the next (short loop bodies overlap across lanes; one long
// body leaves the processor waiting on its dependency chain), then the rare
// lanes that need more Newton steps.
#pragma once

#include <cstdint>

#include "solver/argmin/argmin_kernel.h"
#include "solver/argmin/bounded_choice.h"
#include "solver/argmin/bounded_search.h"

namespace tarvex::argmin {

// Small enough that a tile's stage arrays and those of the choice on an
// interval fit in the first-level cache together (at 256 the bounded tile
// spilled out of it; the unbounded one runs as fast at either size).
constexpr std::int64_t tile_size = 128;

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

    // The choice on [lo, hi] in place of `choose` (solver/argmin/bounded_choice.h):
    // y the point to scale back, polished, end the end chosen, state a
    // BoundedState.
    static void bounded(std::int64_t len, const double* A, const double* B, const double* C,
                        const double* D, const double* k, const double* w, const double* r,
                        const double* s_left, const double* s_right, const double* c_given,
                        const double* d, const double* lo, const double* hi, double* y, double* end,
                        double* state) {
        alignas(64) double side[tile_size];
        alignas(64) double global[tile_size], other[tile_size], global_side[tile_size];
        alignas(64) double first[tile_size], second[tile_size];
        alignas(64) std::uint64_t first_far[tile_size], second_far[tile_size], lower[tile_size];
        alignas(64) std::uint64_t global_inside[tile_size], on_right[tile_size];
        alignas(64) std::uint64_t other_inside[tile_size], unreliable[tile_size];
        alignas(64) std::uint64_t other_rough[tile_size];
        for (std::int64_t i = 0; i < len; ++i) {
            const BoundedCandidates c =
                bounded_candidates({A[i], B[i], C[i], D[i], k[i]}, w[i], r[i], s_left[i],
                                   s_right[i], c_given[i], d[i], lo[i], hi[i]);
            global[i] = c.global;
            other[i] = c.other;
            global_side[i] = c.global_side;
            first[i] = c.first;
            second[i] = c.second;
            first_far[i] = c.first_far;
            second_far[i] = c.second_far;
            global_inside[i] = c.global_inside;
            on_right[i] = c.on_right;
            other_inside[i] = c.other_inside;
            unreliable[i] = c.unreliable;
            other_rough[i] = c.other_rough;
        }
        for (std::int64_t i = 0; i < len; ++i)
            lower[i] = second_lower({A[i], B[i], C[i], D[i], k[i]}, first[i], second[i],
                                    first_far[i], second_far[i]);
        for (std::int64_t i = 0; i < len; ++i) {
            BoundedCandidates c;
            c.global = global[i];
            c.other = other[i];
            c.global_side = global_side[i];
            c.global_inside = global_inside[i];
            c.on_right = on_right[i];
            c.other_inside = other_inside[i];
            c.unreliable = unreliable[i];
            c.other_rough = other_rough[i];
            const BoundedStep step = bounded_step(c, lower[i], lo[i], hi[i]);
            y[i] = step.at;
            side[i] = step.side;
            end[i] = step.end;
            state[i] = step.state;
        }
        // The polishing step on its own: one loop body holding both would keep
        // more values alive than the registers do.
        for (std::int64_t i = 0; i < len; ++i)
            y[i] = polish({A[i], B[i], C[i], D[i], k[i]}, y[i], w[i] + side[i] * r[i], side[i], 1);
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

// What a tile's stages leave behind, for a choice that needs more than
// the global minimiser (solver/argmin/bounded_choice.h).
struct TileWork {
    alignas(64) double A[tile_size], B[tile_size], C[tile_size], D[tile_size], k[tile_size];
    alignas(64) double w[tile_size], r[tile_size], P[tile_size], per_linear[tile_size];
    alignas(64) double e_left[tile_size], e_right[tile_size], s_left[tile_size], s_right[tile_size];
    alignas(64) double y[tile_size];
};

// The stages up to both outer critical points of each lane's quartic.
template <class Stages>
inline void outer_points(std::int64_t len, const double* a, const double* b, const double* c,
                         const double* d, TileWork& t) {
    double *A = t.A, *B = t.B, *C = t.C, *D = t.D, *k = t.k, *w = t.w, *r = t.r, *P = t.P;
    double *per_linear = t.per_linear, *e_left = t.e_left, *e_right = t.e_right;
    double *s_left = t.s_left, *s_right = t.s_right;
    Stages::scale(len, a, b, c, d, A, B, C, D, k);
    Stages::cubic(len, A, B, C, D, k, w, r, P, e_left, e_right, per_linear);
    Stages::starts(len, e_left, e_right, r, P, per_linear, s_left, s_right);
    Stages::halley(len, e_left, e_right, r, P, s_left, s_right);
}

// Reads a, b, c, d and writes x at [0, len), len <= tile_size; x must not
// overlap the inputs.
template <class Stages>
inline void solve_tile(std::int64_t len, const double* a, const double* b, const double* c,
                       const double* d, double* x) {
    TileWork t;
    outer_points<Stages>(len, a, b, c, d, t);
    const double *A = t.A, *B = t.B, *C = t.C, *D = t.D, *k = t.k, *w = t.w, *r = t.r;
    const double *s_left = t.s_left, *s_right = t.s_right;
    double* y = t.y;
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

// The same on [lo[i], hi[i]]: the lowest point there (bounded_choose), so
// that where the global minimum lies inside, it is the one the unbounded
// tile gives, bit for bit; the lanes it leaves get that of `rare_case`
// where it lies inside, else the general search.
template <class Stages>
inline void solve_bounded_tile(std::int64_t len, const double* a, const double* b, const double* c,
                               const double* d, const double* lo, const double* hi, double* x) {
    TileWork t;
    outer_points<Stages>(len, a, b, c, d, t);
    const double *A = t.A, *B = t.B, *C = t.C, *D = t.D, *k = t.k, *w = t.w, *r = t.r;
    const double *s_left = t.s_left, *s_right = t.s_right;
    double* y = t.y;
    alignas(64) double end[tile_size], state[tile_size], screened[tile_size];
    Stages::bounded(len, A, B, C, D, k, w, r, s_left, s_right, c, d, lo, hi, y, end, state);
    Stages::finish(len, a, b, c, d, y, k, x);
    // The lanes that screen positive keep x as the stages left it, for
    // `bounded_result` to judge below.
    std::uint64_t any = 0;
    for (std::int64_t i = 0; i < len; ++i) {
        screened[i] = may_need_more(y[i], state[i], a[i]);
        const double result = bounded_x(x[i], end[i], state[i], lo[i], hi[i]);
        x[i] = screened[i] > 0 ? x[i] : result;
        any |= bits_of(screened[i]);
    }
    if (any == 0) return;
    for (std::int64_t i = 0; i < len; ++i) {
        if (screened[i] == 0) continue;
        const BoundedResult result =
            bounded_result(x[i], y[i], end[i], state[i], lo[i], hi[i], a[i], d[i]);
        x[i] = result.x;
        if (result.fix == 0) continue;
        const bool unbounded_rare =
            rare_case(y[i], a[i], d[i]) &&
            (state[i] == global_point || state[i] == general_case || y[i] != y[i]);
        if (unbounded_rare) {
            const double v = a[i] == 0 ? vertex(a[i], b[i], c[i], d[i])
                                       : polish_small(a[i], b[i], c[i], d[i], y[i], k[i]);
            if (lo[i] <= v && v <= hi[i]) {
                x[i] = v;
                continue;
            }
        }
        x[i] = bounded_minimum(a[i], b[i], c[i], d[i], lo[i], hi[i]);
    }
}

}  // namespace tarvex::argmin
