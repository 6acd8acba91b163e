/*
 * Declares the same four kernel loops in two namespaces, so one binary can link both builds and
 * compare their results bit for bit.
 */
#pragma once

/* The __restrict pointers mean input and output arrays must not overlap. */
#define TARVEX_DECLARE_LOOPS(ns)                                                 \
    namespace ns {                                                               \
    void round_half_away_loop(const float* __restrict, float* __restrict, long); \
    void acos_loop(const float* __restrict, float* __restrict, long);            \
    void cos_loop(const float* __restrict, float* __restrict, long);             \
    void cbrt_loop(const float* __restrict, float* __restrict, long);            \
    }

TARVEX_DECLARE_LOOPS(vec)
TARVEX_DECLARE_LOOPS(scalar)
