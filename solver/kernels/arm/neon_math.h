// The single-precision kernels of ../ written out in AArch64 NEON (Advanced
// SIMD) with fused multiply-adds, four floats to a vector and several
// vectors at a time.
//
// Each function gives, for every one of the 2^32 float inputs in its stated
// range, the same bits as its portable counterpart (tools/kernel_equivalence
// checks all of them under qemu-aarch64). The arithmetic is that of the AVX2
// forms (../x86/avx2_math.h): the portable kernels are correctly rounded,
// and the double-precision cores here differ from theirs only where a fused
// multiply-add skips an intermediate rounding (in cbrt also in the float
// first guess and a series one term shorter), which moves the double result
// by an ulp or two at 2^-53, far inside the distance every float result
// keeps from a rounding boundary. vfmaq_f32 and vfmaq_f64 (FMLA) round once,
// as the x86 fused forms do, so the proofs of those forms carry over; the
// exhaustive check is what confirms it for these.
//
// NEON has no mask registers: masks are vectors of all-ones lanes, selects
// are bit selects (BSL), and "any lane" is a horizontal maximum. Every
// float vector's double-precision work runs on its two halves of two lanes.
//
// Every function takes `count` vectors and advances them step by step, all
// of them through one step before the next: each vector's polynomial is a
// chain of dependent operations a hundred cycles and more long, which an
// out-of-order core overlaps only when the chains are interleaved in the
// code (AArch64 has 32 vector registers, enough for four vectors' state).
//
// ASIMD is part of every AArch64 CPU, so these need no target attribute.
#pragma once

#if defined(__aarch64__)

#include <arm_neon.h>

#include <cstdint>
#include <initializer_list>

#include "solver/kernels/acos.h"
#include "solver/kernels/cbrt.h"
#include "solver/kernels/cos.h"

#define TARVEX_NEON_FUNCTION __attribute__((always_inline)) inline

namespace tarvex {
namespace kernels {
namespace neon {

TARVEX_NEON_FUNCTION float64x2_t low_half(float32x4_t x) { return vcvt_f64_f32(vget_low_f32(x)); }

TARVEX_NEON_FUNCTION float64x2_t high_half(float32x4_t x) { return vcvt_high_f64_f32(x); }

// Rounds two vectors of doubles to one of floats (low half first).
TARVEX_NEON_FUNCTION float32x4_t to_floats(float64x2_t low, float64x2_t high) {
    return vcvt_high_f32_f64(vcvt_f32_f64(low), high);
}

TARVEX_NEON_FUNCTION uint32x4_t broadcast(std::uint32_t bits) { return vdupq_n_u32(bits); }

TARVEX_NEON_FUNCTION float32x4_t as_floats(uint32x4_t x) { return vreinterpretq_f32_u32(x); }
TARVEX_NEON_FUNCTION uint32x4_t as_bits(float32x4_t x) { return vreinterpretq_u32_f32(x); }

TARVEX_NEON_FUNCTION float32x4_t canonical_nans() { return as_floats(broadcast(0x7fc00000u)); }

TARVEX_NEON_FUNCTION float32x4_t abs_value(float32x4_t x) { return vabsq_f32(x); }

// Whether any lane of the mask is set.
TARVEX_NEON_FUNCTION bool any(uint32x4_t mask) { return vmaxvq_u32(mask) != 0; }
TARVEX_NEON_FUNCTION bool any(uint64x2_t mask) {
    return vmaxvq_u32(vreinterpretq_u32_u64(mask)) != 0;
}

// cbrt's arithmetic on magnitudes: for each of the `count` vectors, from
// the bits of a normal float `normal[k]` and n[k] = the unbiased exponent
// of the magnitude it stands for + 150 (in [1, 277]), the bits of that
// magnitude's correctly rounded cube root. cbrt and cbrt_normal below add
// the sign and, for cbrt, the special values.
template <int count>
TARVEX_NEON_FUNCTION void cbrt_of_magnitudes(const uint32x4_t* normal, const uint32x4_t* n,
                                             uint32x4_t* result) {
    using namespace cbrt_detail;
    uint32x4_t third_of_exponent[count];
    uint32x4_t rem[count];
    float32x4_t m[count];
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        // n = 3q + rem by the multiply-shift, exact for 0 <= n < 2048 (as
        // in the portable kernel).
        third_of_exponent[k] = vshrq_n_u32(vmulq_n_u32(n[k], 683), 11);
        rem[k] = vmlsq_n_u32(n[k], third_of_exponent[k], 3);
        m[k] = as_floats(
            vorrq_u32(vandq_u32(normal[k], broadcast(0x007fffffu)), broadcast(0x3f800000u)));
    }
    // The float guess with fused steps: it differs from the portable
    // guess by an ulp or so, which the double correction below absorbs (the
    // correction's series holds for any guess within 2^-13).
    float32x4_t poly[count];
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) poly[k] = vfmaq_n_f32(vdupq_n_f32(kR3), m[k], kR4);
    for (const float coefficient : {kR2, kR1, kR0}) {
#pragma GCC unroll 8
        for (int k = 0; k < count; ++k)
            poly[k] = vfmaq_f32(vdupq_n_f32(coefficient), m[k], poly[k]);
    }
    // The guess scales 1, 2^(−1/3), 2^(−2/3) for rem = 0, 1, 2, as the
    // bytes of a table that TBL reads lane by lane: lane byte b takes table
    // byte 4·rem + b.
    const uint8x16_t scales = vreinterpretq_u8_f32(float32x4_t{1.0f, kTwoM13, kTwoM23, 1.0f});
    float32x4_t a[count];
    float32x4_t guess[count];
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        // a = m · 2^rem, exact: m lies in [1, 2), so rem adds to its
        // exponent field without a carry (an integer addition keeps the
        // floating-point pipes, the busy ones, free).
        a[k] = as_floats(vaddq_u32(as_bits(m[k]), vshlq_n_u32(rem[k], 23)));
        const uint32x4_t bytes = vmlaq_n_u32(broadcast(0x03020100u), rem[k], 0x04040404u);
        const float32x4_t scale =
            vreinterpretq_f32_u8(vqtbl1q_u8(scales, vreinterpretq_u8_u32(bytes)));
        guess[k] = vmulq_f32(poly[k], scale);
    }
    constexpr int halves = 2 * count;
    float64x2_t y0[halves];
    float64x2_t h[halves];
    float64x2_t corr[halves];
#pragma GCC unroll 16
    for (int j = 0; j < halves; ++j) {
        const int k = j / 2;
        const float64x2_t r = (j % 2 == 0) ? low_half(guess[k]) : high_half(guess[k]);
        const float64x2_t ad = (j % 2 == 0) ? low_half(a[k]) : high_half(a[k]);
        y0[j] = vmulq_f64(ad, vmulq_f64(r, r));
        // 1 − y0 · r in one rounding; the portable kernel's subtraction is
        // exact and its product rounded, a difference at 2^-53 of h.
        h[j] = vfmsq_f64(vdupq_n_f64(1.0), y0[j], r);
        // The series of the portable kernel without its h^4 term: with
        // |h| < 2^-13 the term is below 2^-53.5 of the result, the size of
        // the double rounding itself, and the exhaustive check shows every
        // float result unchanged without it.
        corr[j] = vfmaq_n_f64(vdupq_n_f64(kS2), h[j], kS3);
    }
#pragma GCC unroll 16
    for (int j = 0; j < halves; ++j) corr[j] = vfmaq_f64(vdupq_n_f64(kS1), h[j], corr[j]);
#pragma GCC unroll 16
    for (int j = 0; j < halves; ++j)
        corr[j] = vfmaq_f64(y0[j], y0[j], vmulq_f64(h[j], corr[j]));  // cbrt(a)
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        // cbrt(a) rounds to [1, 2] and the scale 2^(q − 50) lies in
        // [2^-50, 2^42], so the product is a normal float and scaling is
        // adding q − 50 to the exponent field, as an integer.
        const uint32x4_t rounded = as_bits(to_floats(corr[2 * k], corr[2 * k + 1]));
        result[k] =
            vaddq_u32(rounded, vshlq_n_u32(vsubq_u32(third_of_exponent[k], broadcast(50)), 23));
    }
}

// kernels::cbrt on each of the `count` vectors x[k].
// Every float: correctly rounded (0.5 ulp), cbrt(−x) = −cbrt(x) bit for bit,
// ±0, ±inf and NaN (payload and all) returned as they are, subnormals scaled
// exactly rather than flushed.
template <int count>
TARVEX_NEON_FUNCTION void cbrt(const float32x4_t* x, float32x4_t* out) {
    const uint32x4_t abs_mask = broadcast(0x7fffffffu);
    uint32x4_t passthrough[count];
    uint32x4_t normal_bits[count];
    uint32x4_t n[count];
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        const uint32x4_t abits = vandq_u32(as_bits(x[k]), abs_mask);
        // 0, inf and NaN pass through; the exponent arithmetic works on 1.0f
        // in their lanes so that it never meets them.
        passthrough[k] = vorrq_u32(vceqzq_u32(abits), vcgtq_u32(abits, broadcast(0x7f7fffffu)));
        const uint32x4_t work = vbslq_u32(passthrough[k], broadcast(0x3f800000u), abits);
        normal_bits[k] = work;
        n[k] = vaddq_u32(vshrq_n_u32(work, 23), broadcast(150 - 127));
        // A subnormal times 2^24 is normal and exact; its exponent is
        // corrected by the 24. Only vectors that hold a subnormal take this
        // branch: the solver's arguments R ± √disc are zero or at least an
        // ulp of 1e-5, never subnormal.
        const uint32x4_t subnormal = vcltq_u32(work, broadcast(0x00800000u));
        if (__builtin_expect(any(subnormal), 0)) {
            const uint32x4_t scaled = as_bits(vmulq_n_f32(as_floats(work), 0x1p24f));
            normal_bits[k] = vbslq_u32(subnormal, scaled, work);
            n[k] = vaddq_u32(vshrq_n_u32(normal_bits[k], 23),
                             vbslq_u32(subnormal, broadcast(150 - 127 - 24), broadcast(150 - 127)));
        }
    }
    uint32x4_t magnitude[count];
    cbrt_of_magnitudes<count>(normal_bits, n, magnitude);
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        // The sign of x inserted into the magnitude (BSL with the sign bit
        // as the mask), then x itself in the passthrough lanes.
        const uint32x4_t res = vbslq_u32(abs_mask, magnitude[k], as_bits(x[k]));
        out[k] = vbslq_f32(passthrough[k], x[k], as_floats(res));
    }
}

// Whether every lane of the `count` vectors x[k] holds a normal float
// (2^-126 <= |x| <= the largest float): |x| − 2^-126 on the bits, taken
// unsigned, is below 0x7f000000 exactly then (zeros and subnormals wrap
// round to huge values, infinities and NaNs start there).
template <int count>
TARVEX_NEON_FUNCTION bool all_normal(const float32x4_t* x) {
    uint32x4_t outside = vdupq_n_u32(0);
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        const uint32x4_t above_smallest =
            vsubq_u32(as_bits(abs_value(x[k])), broadcast(0x00800000u));
        outside = vorrq_u32(outside, vcgeq_u32(above_smallest, broadcast(0x7f000000u)));
    }
    return !any(outside);
}

// kernels::cbrt on each of the `count` vectors x[k] when every lane is a
// normal float (see all_normal): correctly rounded (0.5 ulp), the same bits
// as cbrt. Zeros, subnormals, infinities and NaNs give unspecified results;
// cbrt takes them. Leaving their handling out spares the solver's cube
// roots, whose arguments are nearly always normal, a tenth of their work.
template <int count>
TARVEX_NEON_FUNCTION void cbrt_normal(const float32x4_t* x, float32x4_t* out) {
    const uint32x4_t abs_mask = broadcast(0x7fffffffu);
    uint32x4_t abits[count];
    uint32x4_t n[count];
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        abits[k] = vandq_u32(as_bits(x[k]), abs_mask);
        n[k] = vaddq_u32(vshrq_n_u32(abits[k], 23), broadcast(150 - 127));
    }
    uint32x4_t magnitude[count];
    cbrt_of_magnitudes<count>(abits, n, magnitude);
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k)
        out[k] = as_floats(vbslq_u32(abs_mask, magnitude[k], as_bits(x[k])));
}

// cos and cos_below_split below, on each of the `count` vectors x[k]; with
// below_split, for 0 <= x < kSplit only.
template <int count, bool below_split>
TARVEX_NEON_FUNCTION void cos_of_vectors(const float32x4_t* x, float32x4_t* out) {
    using namespace cos_detail;
    constexpr int halves = 2 * count;
    float32x4_t axf[count];
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) axf[k] = below_split ? x[k] : abs_value(x[k]);
    float64x2_t r[halves];
    float64x2_t r_lo[halves];
    float64x2_t z[halves];
    // Lanes that take cos x = sin(x − 3π/2) rather than −sin(x − π/2).
    uint64x2_t upper[halves];
#pragma GCC unroll 16
    for (int j = 0; j < halves; ++j) {
        const int k = j / 2;
        const float64x2_t ax = (j % 2 == 0) ? low_half(axf[k]) : high_half(axf[k]);
        float64x2_t c1 = vdupq_n_f64(kC1);
        float64x2_t c2 = vdupq_n_f64(kC2);
        if (!below_split) {
            upper[j] = vcgeq_f64(ax, vdupq_n_f64(static_cast<double>(kSplit)));
            c1 = vbslq_f64(upper[j], vdupq_n_f64(k3C1), c1);
            c2 = vbslq_f64(upper[j], vdupq_n_f64(k3C2), c2);
        }
        // Cody-Waite as in the portable kernel: d exact, the rounding of r
        // recovered in r_lo.
        const float64x2_t d = vsubq_f64(ax, c1);
        r[j] = vsubq_f64(d, c2);
        r_lo[j] = vsubq_f64(vsubq_f64(d, r[j]), c2);
        z[j] = vmulq_f64(r[j], r[j]);
    }
    float64x2_t p[halves];
#pragma GCC unroll 16
    for (int j = 0; j < halves; ++j) p[j] = vfmaq_n_f64(vdupq_n_f64(kS6), z[j], kS7);
    for (const double coefficient : {kS5, kS4, kS3, kS2, kS1, kS0}) {
#pragma GCC unroll 16
        for (int j = 0; j < halves; ++j) p[j] = vfmaq_f64(vdupq_n_f64(coefficient), z[j], p[j]);
    }
    float64x2_t res[halves];
#pragma GCC unroll 16
    for (int j = 0; j < halves; ++j) {
        const float64x2_t tail = vfmaq_f64(r_lo[j], r[j], vmulq_f64(z[j], p[j]));
        // Below the split the cosine is −sin r = −(r + tail), that is
        // −r − tail (the rounding is symmetric).
        const float64x2_t below = vsubq_f64(vnegq_f64(r[j]), tail);
        res[j] = below_split ? below : vbslq_f64(upper[j], vaddq_f64(r[j], tail), below);
    }
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        out[k] = to_floats(res[2 * k], res[2 * k + 1]);
        if (!below_split)
            out[k] = vbslq_f32(vcleq_f32(axf[k], vdupq_n_f32(kMaxArg)), out[k], canonical_nans());
    }
}

// kernels::cos on each of the `count` vectors x[k].
// |x| <= 6.2831855: correctly rounded (0.5 ulp). Larger |x|, ±inf and NaN:
// the quiet NaN 0x7fc00000.
template <int count>
TARVEX_NEON_FUNCTION void cos(const float32x4_t* x, float32x4_t* out) {
    cos_of_vectors<count, false>(x, out);
}

// kernels::cos on each of the `count` vectors x[k] when every lane lies
// from 0 (or −0) to below cos's split, 0 <= x < kSplit (π rounded up to a
// float): correctly rounded (0.5 ulp), the same bits as cos. Any other x,
// NaN included: an unspecified result. Below the split the reduction
// always subtracts π/2 and negates, so the choice of its constants and of
// the sign, the absolute value and the range check drop out.
template <int count>
TARVEX_NEON_FUNCTION void cos_below_split(const float32x4_t* x, float32x4_t* out) {
    cos_of_vectors<count, true>(x, out);
}

// detail::round_sum_to_float's first step on two lanes of double: hi + lo
// rounded to odd, so that the later rounding to float is a single correct
// one. Finite hi and lo with |lo| small next to |hi|.
TARVEX_NEON_FUNCTION float64x2_t round_sum_to_odd(float64x2_t hi, float64x2_t lo) {
    const float64x2_t r = vaddq_f64(hi, lo);
    const float64x2_t err = vsubq_f64(lo, vsubq_f64(r, hi));
    const uint64x2_t rb = vreinterpretq_u64_f64(r);
    const uint64x2_t one = vdupq_n_u64(1);
    // The odd neighbour away from zero when the lost part points away from
    // zero ((err > 0) == (r > 0)), else the odd one toward zero.
    const uint64x2_t toward = veorq_u64(vcgtzq_f64(err), vcgtzq_f64(r));
    const float64x2_t odd = vreinterpretq_f64_u64(
        vbslq_u64(toward, vorrq_u64(vsubq_u64(rb, one), one), vorrq_u64(rb, one)));
    return vbslq_f64(vceqzq_f64(err), r, odd);
}

// kernels::acos on each of the `count` vectors x[k].
// x in [−1, 1]: correctly rounded (0.5 ulp), acos(1) = +0, acos(±0) =
// float(π/2), acos(−1) = float(π). |x| > 1, ±inf and NaN: the quiet NaN
// 0x7fc00000.
static_assert(acos_detail::kPiHi == 2.0 * acos_detail::kPio2Hi &&
                  acos_detail::kPiLo == 2.0 * acos_detail::kPio2Lo,
              "acos's constants for π are twice those for π/2");

template <int count>
TARVEX_NEON_FUNCTION void acos(const float32x4_t* x, float32x4_t* out) {
    using namespace acos_detail;
    constexpr int halves = 2 * count;
    const uint64x2_t sign = vdupq_n_u64(0x8000000000000000u);
    float64x2_t z[halves];
    float64x2_t ms[halves];
    uint64x2_t far[halves];
    uint64x2_t negative[halves];
#pragma GCC unroll 16
    for (int j = 0; j < halves; ++j) {
        const int k = j / 2;
        const float64x2_t xd = (j % 2 == 0) ? low_half(x[k]) : high_half(x[k]);
        const float64x2_t ax = vabsq_f64(xd);
        far[j] = vcgtq_f64(ax, vdupq_n_f64(0.5));
        // The sign bit stands for x < 0: they differ only at −0, which is
        // not far and so never reads it.
        negative[j] = vandq_u64(vreinterpretq_u64_f64(xd), sign);
        const float64x2_t zf = vmulq_n_f64(vsubq_f64(vdupq_n_f64(1.0), ax), 0.5);
        z[j] = vbslq_f64(far[j], zf, vmulq_f64(xd, xd));
        // mul · s below, exact: −x near, ±2 √zf far (the sign of x).
        const float64x2_t root = vsqrtq_f64(zf);
        const float64x2_t far_ms = vreinterpretq_f64_u64(
            veorq_u64(vreinterpretq_u64_f64(vaddq_f64(root, root)), negative[j]));
        ms[j] = vbslq_f64(far[j], far_ms, vnegq_f64(xd));
    }
    float64x2_t p[halves];
#pragma GCC unroll 16
    for (int j = 0; j < halves; ++j) p[j] = vfmaq_n_f64(vdupq_n_f64(kA10), z[j], kA11);
    for (const double coefficient : {kA9, kA8, kA7, kA6, kA5, kA4, kA3, kA2, kA1, kA0}) {
#pragma GCC unroll 16
        for (int j = 0; j < halves; ++j) p[j] = vfmaq_f64(vdupq_n_f64(coefficient), z[j], p[j]);
    }
    float64x2_t res[halves];
#pragma GCC unroll 16
    for (int j = 0; j < halves; ++j) {
        // acos x = k + mul · (s + s z P): (π/2, −1) near, (0, 2) far and
        // positive, (π, −2) far and negative. π is twice π/2 in both its
        // parts, so k is c · π/2 for c = 1, 0, 2, all exact: c is 1 plus,
        // far, −1 or 1 by the sign of x.
        const uint64x2_t far_step =
            vandq_u64(far[j], veorq_u64(vreinterpretq_u64_f64(vdupq_n_f64(-1.0)), negative[j]));
        const float64x2_t c = vaddq_f64(vdupq_n_f64(1.0), vreinterpretq_f64_u64(far_step));
        const float64x2_t k_hi = vmulq_n_f64(c, kPio2Hi);
        const float64x2_t k_lo = vmulq_n_f64(c, kPio2Lo);
        const float64x2_t hi = vaddq_f64(k_hi, ms[j]);
        const float64x2_t tail = vfmaq_f64(k_lo, ms[j], vmulq_f64(z[j], p[j]));
        const float64x2_t lo = vaddq_f64(vaddq_f64(vsubq_f64(k_hi, hi), ms[j]), tail);
        // hi + lo rounded once to double and then to float is the float
        // nearest the exact sum, unless the double lands exactly on a point
        // halfway between two floats: float midpoints are doubles, so any
        // midpoint between the exact sum and its double would be a nearer
        // double. Only then is the sum rounded to odd first (the results
        // here are normal floats, whose midpoints are the doubles with the
        // 29 low bits 0x10000000).
        res[j] = vaddq_f64(hi, lo);
        const uint64x2_t low_bits =
            vandq_u64(vreinterpretq_u64_f64(res[j]), vdupq_n_u64(0x1fffffff));
        const uint64x2_t midpoint = vceqq_u64(low_bits, vdupq_n_u64(0x10000000));
        if (__builtin_expect(any(midpoint), 0)) res[j] = round_sum_to_odd(hi, lo);
    }
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        const uint32x4_t in_domain = vcaleq_f32(x[k], vdupq_n_f32(1.0f));
        out[k] = vbslq_f32(in_domain, to_floats(res[2 * k], res[2 * k + 1]), canonical_nans());
    }
}

}  // namespace neon
}  // namespace kernels
}  // namespace tarvex

#endif  // defined(__aarch64__)
