// Exhaustive accuracy and reproducibility checker for solver/kernels/.
//
//   check --accuracy   every float through every kernel, compared with a
//                      reference; also the output hash.
//   check --hash       only the output hash (and scalar == vector), for the
//                      other ISA builds whose hashes must match.
//   check --division   divide_exactly against the float division, all 2^32
//                      floats per divisor (division.cc).
//
// Every mode runs all 2^32 bit patterns through both the auto-vectorised loop
// (loops_vec.cc) and the scalar loop (loops_scalar.cc) and counts any bitwise
// difference.  The hash is order-independent (a sum of mixed (input, output)
// pairs) so the threads can add up their blocks in any order.
//
// Reference: glibc's double-precision acos/cos/cbrt, whose error is a few
// double ulps (~2^-52 relative).  Rounding that to float is the correctly
// rounded answer unless the double lies within 2^-40 relative of a float
// midpoint, 4096 double ulps: then the case is re-decided in __float128
// (libquadmath acosq/cosq, error ~2^-112; for cbrt an exact test that cubes the
// two neighbouring midpoints, which have 25 bits so their cubes are exact in
// 113).  A random sample of the double reference against the quad one is
// printed so the "few double ulps" claim is visible, not assumed.
#include <omp.h>
#include <quadmath.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "division.h"
#include "kernels/common.h"
#include "loops.h"

namespace {

using LoopFn = void (*)(const float* __restrict, float* __restrict, long);

constexpr long kBlock = 1L << 16;
constexpr uint64_t kAll = 1ULL << 32;

using tarvex::kernels::detail::bits_of;
using tarvex::kernels::detail::double_of;
using tarvex::kernels::detail::float_of;

inline uint64_t splitmix64(uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

struct Stats {
    uint64_t checked = 0, not_cr = 0, escalated = 0, unresolved = 0;
    double max_ulp = 0.0;
    uint32_t worst = 0;
    void merge(const Stats& o) {
        checked += o.checked;
        not_cr += o.not_cr;
        escalated += o.escalated;
        unresolved += o.unresolved;
        if (o.max_ulp > max_ulp) {
            max_ulp = o.max_ulp;
            worst = o.worst;
        }
    }
};

struct Result {
    std::vector<Stats> dom;
    uint64_t special_checked = 0, special_fail = 0, mismatch = 0, hash = 0;
    uint32_t first_special_fail = 0, first_mismatch = 0;
    std::vector<uint32_t> not_cr_examples;  // a few inputs, for diagnosis
};

// 2^(exponent(|v|) - 23) for a nonzero double v in float's range: the ulp of
// the floats in v's binade (the subnormal ulp below 2^-126).
inline double float_ulp_at(double v) {
    int e = static_cast<int>((bits_of(v) >> 52) & 0x7ff) - 1023;
    e = e < -126 ? -126 : e;
    return double_of(static_cast<uint64_t>(e - 23 + 1023) << 52);
}

// How far v is from the nearest rounding boundary of c = (float)v, i.e. from
// the midpoint between c and the neighbour on v's side.  Below a power of two
// the neighbour is half as far away.
inline double midpoint_distance(double v, float c) {
    const double u = float_ulp_at(c);
    const bool pow2 = (bits_of(c) & 0x007fffffu) == 0;
    const double dv = std::fabs(v), dc = std::fabs(static_cast<double>(c));
    const double half = (pow2 && dv < dc) ? 0.25 * u : 0.5 * u;
    return half - std::fabs(dv - dc);
}

inline float next_up(float c) { return std::nextafter(c, INFINITY); }
inline float next_down(float c) { return std::nextafter(c, -INFINITY); }

// Correctly rounded float of a quad value; flags the case where even quad
// precision (error ~2^-112) cannot be sure of the side of the midpoint.
inline float round_quad(__float128 q, bool* unresolved) {
    const float c = static_cast<float>(q);  // one rounding, quad -> float
    const __float128 up = ((__float128)c + (__float128)next_up(c)) / 2;
    const __float128 dn = ((__float128)c + (__float128)next_down(c)) / 2;
    if (fminq(fabsq(q - up), fabsq(q - dn)) <= fabsq(q) * (__float128)0x1p-100) *unresolved = true;
    return c;
}

bool not_nan(float x) { return !std::isnan(x); }
bool in_unit(float x) { return std::fabs(x) <= 1.0f; }
bool in_cos_range(float x) { return std::fabs(x) <= 0x1.921fb6p+2f; }
bool cbrt_domain(float x) { return std::isfinite(x) && x != 0.0f; }

// One struct per kernel.  Domain 0 is the whole accuracy domain; further
// domains are sub-ranges reported separately.  Inputs outside domain 0 must
// satisfy special_ok.
struct RoundSpec {
    static constexpr const char* name = "round_half_away";
    static constexpr LoopFn vec = vec::round_half_away_loop, scalar = scalar::round_half_away_loop;
    static constexpr bool exact = true;  // must equal roundf bit for bit
    static constexpr int ndom = 2;
    static const char* label(int d) { return d == 0 ? "all non-NaN floats" : "|x| < 2^23"; }
    static bool in(int d, float x) { return d == 0 ? not_nan(x) : std::fabs(x) < 0x1p23f; }
    static double ref(float x) { return static_cast<double>(std::round(x)); }
    static float resolve(float x, bool*) { return std::round(x); }
    static bool special_ok(float x, float y) { return std::isnan(x) && std::isnan(y); }
};

struct AcosSpec {
    static constexpr const char* name = "acos";
    static constexpr LoopFn vec = vec::acos_loop, scalar = scalar::acos_loop;
    static constexpr bool exact = false;
    static constexpr int ndom = 3;
    static const char* label(int d) {
        return d == 0 ? "[-1, 1]" : d == 1 ? "|x| <= 0.5" : "0.5 < |x| <= 1";
    }
    static bool in(int d, float x) {
        return d == 0 ? in_unit(x) : d == 1 ? std::fabs(x) <= 0.5f : std::fabs(x) > 0.5f;
    }
    static double ref(float x) { return std::acos(static_cast<double>(x)); }
    static float resolve(float x, bool* u) {
        return round_quad(acosq(static_cast<__float128>(x)), u);
    }
    static bool special_ok(float, float y) { return std::isnan(y); }
};

struct CosSpec {
    static constexpr const char* name = "cos";
    static constexpr LoopFn vec = vec::cos_loop, scalar = scalar::cos_loop;
    static constexpr bool exact = false;
    static constexpr int ndom = 2;
    static const char* label(int d) {
        return d == 0 ? "|x| <= 6.2831855" : "[0, 5.3] (solver range)";
    }
    static bool in(int d, float x) { return d == 0 ? in_cos_range(x) : (x >= 0.0f && x <= 5.3f); }
    static double ref(float x) { return std::cos(static_cast<double>(x)); }
    static float resolve(float x, bool* u) {
        return round_quad(cosq(static_cast<__float128>(x)), u);
    }
    static bool special_ok(float, float y) { return std::isnan(y); }
};

struct CbrtSpec {
    static constexpr const char* name = "cbrt";
    static constexpr LoopFn vec = vec::cbrt_loop, scalar = scalar::cbrt_loop;
    static constexpr bool exact = false;
    static constexpr int ndom = 2;
    static const char* label(int d) { return d == 0 ? "finite nonzero floats" : "subnormals"; }
    static bool in(int d, float x) {
        return d == 0 ? cbrt_domain(x) : (x != 0.0f && std::fabs(x) < 0x1p-126f);
    }
    static double ref(float x) { return std::cbrt(static_cast<double>(x)); }
    // Exact: c is cbrt(|x|) correctly rounded iff mid_dn^3 < |x| < mid_up^3;
    // the midpoints have 25 significant bits, so their cubes are exact in quad.
    static float resolve(float x, bool* unresolved) {
        const float ax = std::fabs(x);
        const __float128 a = ax;
        float c = static_cast<float>(cbrtq(a));
        for (int step = 0; step < 4; ++step) {
            const __float128 up = ((__float128)c + (__float128)next_up(c)) / 2;
            const __float128 dn = ((__float128)c + (__float128)next_down(c)) / 2;
            const __float128 up3 = up * up * up, dn3 = dn * dn * dn;
            if (a == up3 || a == dn3) *unresolved = true;  // cannot happen; say so if it does
            if (dn3 < a && a < up3) return std::copysign(c, x);
            c = a >= up3 ? next_up(c) : next_down(c);
        }
        *unresolved = true;
        return std::copysign(c, x);
    }
    static bool special_ok(float x, float y) {
        if (std::isnan(x)) return std::isnan(y);
        return bits_of(x) == bits_of(y);  // +-0 and +-inf map to themselves
    }
};

template <class S>
Result run(bool accuracy) {
    Result total;
    total.dom.resize(S::ndom);
    const long nblocks = static_cast<long>(kAll / kBlock);
#pragma omp parallel
    {
        std::vector<float> in(kBlock), outv(kBlock), outs(kBlock);
        Result local;
        local.dom.resize(S::ndom);
#pragma omp for schedule(dynamic, 16)
        for (long b = 0; b < nblocks; ++b) {
            const uint64_t base = static_cast<uint64_t>(b) * kBlock;
            for (long i = 0; i < kBlock; ++i) in[i] = float_of(static_cast<uint32_t>(base + i));
            S::vec(in.data(), outv.data(), kBlock);
            S::scalar(in.data(), outs.data(), kBlock);
            for (long i = 0; i < kBlock; ++i) {
                const uint32_t xb = static_cast<uint32_t>(base + i);
                const uint32_t yb = bits_of(outv[i]);
                local.hash += splitmix64((static_cast<uint64_t>(xb) << 32) | yb);
                if (yb != bits_of(outs[i]) && !local.mismatch++) local.first_mismatch = xb;
            }
            if (!accuracy) continue;
            for (long i = 0; i < kBlock; ++i) {
                const float x = in[i], y = outv[i];
                if (!S::in(0, x)) {
                    ++local.special_checked;
                    if (!S::special_ok(x, y) && !local.special_fail++)
                        local.first_special_fail = bits_of(x);
                    continue;
                }
                const double rd = S::ref(x);
                float cr = static_cast<float>(rd);
                bool esc = false, unres = false;
                if (!S::exact && rd != 0.0 &&
                    midpoint_distance(rd, cr) <= std::fabs(rd) * 0x1p-40) {
                    esc = true;
                    cr = S::resolve(x, &unres);
                }
                const bool ok = S::exact ? bits_of(y) == bits_of(cr) : y == cr;
                if (!ok && local.not_cr_examples.size() < 8)
                    local.not_cr_examples.push_back(bits_of(x));
                double err = 0.0;
                if (static_cast<double>(y) != rd) {
                    err = rd == 0.0 || !std::isfinite(rd)
                              ? INFINITY
                              : std::fabs(static_cast<double>(y) - rd) / float_ulp_at(rd);
                    if (std::isnan(err)) err = INFINITY;
                }
                for (int d = 0; d < S::ndom; ++d) {
                    if (d > 0 && !S::in(d, x)) continue;
                    Stats& st = local.dom[d];
                    ++st.checked;
                    st.not_cr += !ok;
                    st.escalated += esc;
                    st.unresolved += unres;
                    if (err > st.max_ulp) {
                        st.max_ulp = err;
                        st.worst = bits_of(x);
                    }
                }
            }
        }
#pragma omp critical
        {
            total.hash += local.hash;
            if (local.mismatch && (!total.mismatch || local.first_mismatch < total.first_mismatch))
                total.first_mismatch = local.first_mismatch;
            total.mismatch += local.mismatch;
            if (local.special_fail &&
                (!total.special_fail || local.first_special_fail < total.first_special_fail))
                total.first_special_fail = local.first_special_fail;
            total.special_fail += local.special_fail;
            total.special_checked += local.special_checked;
            for (int d = 0; d < S::ndom; ++d) total.dom[d].merge(local.dom[d]);
            total.not_cr_examples.insert(total.not_cr_examples.end(), local.not_cr_examples.begin(),
                                         local.not_cr_examples.end());
        }
    }
    return total;
}

template <class S>
bool report(bool accuracy, const char* only) {
    if (only && std::strcmp(only, S::name) != 0) return true;
    const double t0 = omp_get_wtime();
    const Result r = run<S>(accuracy);
    const double dt = omp_get_wtime() - t0;
    bool pass = r.mismatch == 0;
    std::printf("%-16s hash %016" PRIx64 "  vector!=scalar %" PRIu64, S::name, r.hash, r.mismatch);
    if (r.mismatch) std::printf(" (first at 0x%08x)", r.first_mismatch);
    std::printf("  [%.0f s]\n", dt);
    if (!accuracy) return pass;
    for (int d = 0; d < S::ndom; ++d) {
        const Stats& st = r.dom[d];
        std::printf("  %-24s inputs %10" PRIu64 "  max err %.9f ulp (x=%a)  %s %" PRIu64
                    "  [escalated %" PRIu64 ", unresolved %" PRIu64 "]\n",
                    S::label(d), st.checked, st.max_ulp, static_cast<double>(float_of(st.worst)),
                    S::exact ? "bit differences from roundf" : "not correctly rounded", st.not_cr,
                    st.escalated, st.unresolved);
        if (d == 0)
            pass &= st.max_ulp <= 1.0 && st.unresolved == 0 && (!S::exact || st.not_cr == 0);
    }
    for (size_t i = 0; i < r.not_cr_examples.size() && i < 8; ++i) {
        const float x = float_of(r.not_cr_examples[i]);
        float y;
        S::vec(&x, &y, 1);
        bool u = false;
        std::printf(
            "    not correctly rounded: x=%a got %a, correctly rounded %a (double reference "
            "%.17g)\n",
            static_cast<double>(x), static_cast<double>(y), static_cast<double>(S::resolve(x, &u)),
            S::ref(x));
    }
    std::printf("  %-24s inputs %10" PRIu64 "  contract violations %" PRIu64, "other bit patterns",
                r.special_checked, r.special_fail);
    if (r.special_fail) std::printf(" (first x=0x%08x)", r.first_special_fail);
    std::printf("\n");
    return pass && r.special_fail == 0;
}

// Max difference, in double ulps, between glibc's double result and the quad
// one over a deterministic pseudo-random sample of each accuracy domain.
void reference_sample() {
    std::printf(
        "reference self-check (glibc double vs libquadmath, 2^22 random inputs per function):\n");
    struct R {
        const char* name;
        double (*d)(float);
        __float128 (*q)(float);
        bool (*in)(float);
    };
    const R rs[] = {
        {"acos", AcosSpec::ref, [](float x) { return acosq((__float128)x); }, in_unit},
        {"cos", CosSpec::ref, [](float x) { return cosq((__float128)x); }, in_cos_range},
        {"cbrt", CbrtSpec::ref, [](float x) { return cbrtq((__float128)x); }, cbrt_domain},
    };
    for (const R& r : rs) {
        double worst = 0.0;
        long n = 0;
#pragma omp parallel for reduction(max : worst) reduction(+ : n)
        for (long i = 0; i < (1L << 22); ++i) {
            // Uniform over the domain's bit patterns, so every binade is sampled.
            float x = float_of(static_cast<uint32_t>(splitmix64(i * 0x51ed27ULL + 7)));
            for (uint64_t k = 1; !r.in(x); ++k)
                x = float_of(
                    static_cast<uint32_t>(splitmix64(i * 0x51ed27ULL + 7 + k * 0x9e37ULL)));
            const __float128 q = r.q(x);
            const double d = r.d(x);
            const double qd = static_cast<double>(q);
            if (qd == 0.0) continue;
            const double ulp = std::ldexp(1.0, std::ilogb(qd) - 52);
            const double e = static_cast<double>(fabsq((__float128)d - q)) / ulp;
            if (e > worst) worst = e;
            ++n;
        }
        std::printf("  %-5s max %.3f double ulp over %ld inputs (escalation threshold: 4096)\n",
                    r.name, worst, n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--division") == 0) {
        const bool pass = check_exact_divisions();
        std::printf("%s\n", pass ? "PASS" : "FAIL");
        return pass ? 0 : 1;
    }
    const bool accuracy = argc > 1 && std::strcmp(argv[1], "--accuracy") == 0;
    const char* only = argc > 2 ? argv[2] : nullptr;
    std::printf("build: %s%s%s%s, %d threads, mode %s\n",
#if defined(__AVX512F__)
                "AVX-512F",
#elif defined(__AVX2__)
                "AVX2",
#else
                "SSE2",
#endif
#if defined(__FMA__)
                " +FMA(hardware present, contraction off)",
#else
                "",
#endif
                "", "", omp_get_max_threads(), accuracy ? "accuracy" : "hash");
    if (accuracy) reference_sample();
    bool pass = true;
    pass &= report<RoundSpec>(accuracy, only);
    pass &= report<AcosSpec>(accuracy, only);
    pass &= report<CosSpec>(accuracy, only);
    pass &= report<CbrtSpec>(accuracy, only);
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
