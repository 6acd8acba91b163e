// Exhaustive accuracy and reproducibility checker for solver/kernels/.
//
//   check --accuracy   every float through every kernel, compared with a
//                      reference; also the output hash.
//   check --hash       only the output hash (and scalar == vector), for the
//                      other ISA builds whose hashes must match.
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
#include <string>
#include <vector>

#include "loops.h"

namespace {

using LoopFn = void (*)(const float* __restrict, float* __restrict, long);

constexpr long kBlock = 1L << 16;
constexpr uint64_t kAll = 1ULL << 32;

inline uint32_t bits_of(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline float float_of(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline uint64_t dbits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}

inline uint64_t splitmix64(uint64_t z) {
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// 2^(exponent(|v|) - 23): the ulp of a float of v's binade (v a normal-range
// nonzero double).
inline double float_ulp_at(double v) {
  const int e = static_cast<int>((dbits(v) >> 52) & 0x7ff) - 1023;
  return std::ldexp(1.0, (e < -126 ? -126 : e) - 23);
}

// Distance from v to the nearest midpoint between c and its float neighbours.
inline double midpoint_distance(double v, float c) {
  const double up = 0.5 * (static_cast<double>(c) + static_cast<double>(std::nextafter(c, INFINITY)));
  const double dn = 0.5 * (static_cast<double>(c) + static_cast<double>(std::nextafter(c, -INFINITY)));
  return std::fmin(std::fabs(v - up), std::fabs(v - dn));
}

struct Domain {
  std::string label;
  bool (*contains)(float);
};

struct Spec {
  const char* name;
  LoopFn vec, scalar;
  // Accuracy domains: the first is the whole checked domain, the others are
  // reported sub-ranges.  Inputs outside the first go to special_ok.
  std::vector<Domain> domains;
  double (*ref_double)(float);
  // Correctly rounded result decided in higher precision; sets *unresolved if
  // even that cannot tell.
  float (*resolve)(float, bool* unresolved);
  // Contract for inputs outside the accuracy domain.
  bool (*special_ok)(float x, float y);
  bool exact;  // must match the reference bit for bit (round)
};

struct Stats {
  uint64_t checked = 0, not_cr = 0, escalated = 0, unresolved = 0;
  double max_ulp = 0.0;
  uint32_t worst = 0;
  void merge(const Stats& o) {
    checked += o.checked;
    not_cr += o.not_cr;
    escalated += o.escalated;
    unresolved += o.unresolved;
    if (o.max_ulp > max_ulp || (o.max_ulp == max_ulp && o.worst < worst && o.checked)) {
      max_ulp = o.max_ulp;
      worst = o.worst;
    }
  }
};

struct Result {
  std::vector<Stats> dom;
  uint64_t special_checked = 0, special_fail = 0, mismatch = 0, hash = 0;
  uint32_t first_special_fail = 0, first_mismatch = 0;
};

// ---------------------------------------------------------------- references

double ref_round(float x) { return static_cast<double>(std::round(x)); }
float resolve_round(float x, bool*) { return std::round(x); }
bool round_special(float x, float y) { return std::isnan(x) && std::isnan(y); }

double ref_acos(float x) { return std::acos(static_cast<double>(x)); }
float resolve_acos(float x, bool* unresolved) {
  const __float128 q = acosq(static_cast<__float128>(x));
  const float c = static_cast<float>(q);  // one rounding, quad -> float
  const __float128 up = ((__float128)c + (__float128)std::nextafter(c, INFINITY)) / 2;
  const __float128 dn = ((__float128)c + (__float128)std::nextafter(c, -INFINITY)) / 2;
  const __float128 d = fminq(fabsq(q - up), fabsq(q - dn));
  if (d <= fabsq(q) * (__float128)0x1p-100) *unresolved = true;
  return c;
}
bool acos_special(float, float y) { return std::isnan(y); }

double ref_cos(float x) { return std::cos(static_cast<double>(x)); }
float resolve_cos(float x, bool* unresolved) {
  const __float128 q = cosq(static_cast<__float128>(x));
  const float c = static_cast<float>(q);
  const __float128 up = ((__float128)c + (__float128)std::nextafter(c, INFINITY)) / 2;
  const __float128 dn = ((__float128)c + (__float128)std::nextafter(c, -INFINITY)) / 2;
  const __float128 d = fminq(fabsq(q - up), fabsq(q - dn));
  if (d <= fabsq(q) * (__float128)0x1p-100) *unresolved = true;
  return c;
}
bool cos_special(float, float y) { return std::isnan(y); }

double ref_cbrt(float x) { return std::cbrt(static_cast<double>(x)); }
// Exact: c is cbrt(|x|) correctly rounded iff mid_dn^3 < |x| < mid_up^3, where
// the midpoints have 25 significant bits and so cube exactly in __float128.
float resolve_cbrt(float x, bool* unresolved) {
  const float ax = std::fabs(x);
  float c = static_cast<float>(cbrtq(static_cast<__float128>(ax)));
  const __float128 a = ax;
  for (int step = 0; step < 4; ++step) {
    const __float128 up = ((__float128)c + (__float128)std::nextafter(c, INFINITY)) / 2;
    const __float128 dn = ((__float128)c + (__float128)std::nextafter(c, 0.0f)) / 2;
    const __float128 up3 = up * up * up, dn3 = dn * dn * dn;
    if (a == up3 || a == dn3) *unresolved = true;  // impossible, but say so
    if (dn3 < a && a < up3) return std::copysign(c, x);
    c = a >= up3 ? std::nextafter(c, INFINITY) : std::nextafter(c, 0.0f);
  }
  *unresolved = true;
  return std::copysign(c, x);
}
bool cbrt_special(float x, float y) {
  if (std::isnan(x)) return std::isnan(y);
  return bits_of(x) == bits_of(y);  // +-0 and +-inf map to themselves
}

bool not_nan(float x) { return !std::isnan(x); }
bool in_unit(float x) { return std::fabs(x) <= 1.0f; }
bool in_cos_range(float x) { return std::fabs(x) <= 0x1.921fb6p+2f; }
bool in_cos_solver(float x) { return x >= 0.0f && x <= 5.3f; }
bool cbrt_domain(float x) { return std::isfinite(x) && x != 0.0f; }
bool is_subnormal(float x) { return x != 0.0f && std::fabs(x) < 0x1p-126f; }

std::vector<Spec> specs() {
  return {
      {"round_half_away", vec::round_half_away_loop, scalar::round_half_away_loop,
       {{"all non-NaN floats", not_nan}, {"|x| < 2^23", [](float x) { return std::fabs(x) < 0x1p23f; }}},
       ref_round, resolve_round, round_special, true},
      {"acos", vec::acos_loop, scalar::acos_loop,
       {{"[-1, 1]", in_unit}, {"[-0.5, 0.5]", [](float x) { return std::fabs(x) <= 0.5f; }}},
       ref_acos, resolve_acos, acos_special, false},
      {"cos", vec::cos_loop, scalar::cos_loop,
       {{"[-6.2831855, 6.2831855]", in_cos_range}, {"[0, 5.3] (solver range)", in_cos_solver}},
       ref_cos, resolve_cos, cos_special, false},
      {"cbrt", vec::cbrt_loop, scalar::cbrt_loop,
       {{"all finite nonzero floats", cbrt_domain}, {"subnormals", is_subnormal}},
       ref_cbrt, resolve_cbrt, cbrt_special, false},
  };
}

Result run(const Spec& s, bool accuracy) {
  Result total;
  total.dom.resize(s.domains.size());
  const long nblocks = static_cast<long>(kAll / kBlock);
#pragma omp parallel
  {
    std::vector<float> in(kBlock), outv(kBlock), outs(kBlock);
    Result local;
    local.dom.resize(s.domains.size());
#pragma omp for schedule(dynamic, 16)
    for (long b = 0; b < nblocks; ++b) {
      const uint64_t base = static_cast<uint64_t>(b) * kBlock;
      for (long i = 0; i < kBlock; ++i) in[i] = float_of(static_cast<uint32_t>(base + i));
      s.vec(in.data(), outv.data(), kBlock);
      s.scalar(in.data(), outs.data(), kBlock);
      for (long i = 0; i < kBlock; ++i) {
        const uint32_t xb = static_cast<uint32_t>(base + i);
        const uint32_t yb = bits_of(outv[i]);
        local.hash += splitmix64((static_cast<uint64_t>(xb) << 32) | yb);
        if (yb != bits_of(outs[i]) && !local.mismatch++) local.first_mismatch = xb;
      }
      if (!accuracy) continue;
      for (long i = 0; i < kBlock; ++i) {
        const float x = in[i], y = outv[i];
        if (!s.domains[0].contains(x)) {
          ++local.special_checked;
          if (!s.special_ok(x, y) && !local.special_fail++) local.first_special_fail = bits_of(x);
          continue;
        }
        const double rd = s.ref_double(x);
        float cr = static_cast<float>(rd);
        bool esc = false, unres = false;
        if (!s.exact && midpoint_distance(rd, cr) <= std::fabs(rd) * 0x1p-40) {
          esc = true;
          cr = s.resolve(x, &unres);
        }
        const bool ok = s.exact ? bits_of(y) == bits_of(cr) || (std::isnan(y) && std::isnan(cr))
                                : y == cr;
        const double err = rd == 0.0 ? (y == 0.0f ? 0.0 : INFINITY)
                                     : std::fabs(static_cast<double>(y) - rd) / float_ulp_at(rd);
        for (size_t d = 0; d < s.domains.size(); ++d) {
          if (d > 0 && !s.domains[d].contains(x)) continue;
          Stats& st = local.dom[d];
          ++st.checked;
          st.not_cr += !ok;
          st.escalated += esc;
          st.unresolved += unres;
          if (err > st.max_ulp || std::isnan(err)) {
            st.max_ulp = std::isnan(err) ? INFINITY : err;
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
      if (local.special_fail && (!total.special_fail || local.first_special_fail < total.first_special_fail))
        total.first_special_fail = local.first_special_fail;
      total.special_fail += local.special_fail;
      total.special_checked += local.special_checked;
      for (size_t d = 0; d < total.dom.size(); ++d) total.dom[d].merge(local.dom[d]);
    }
  }
  return total;
}

// Max difference, in double ulps, between glibc's double result and the quad
// one over a deterministic pseudo-random sample of each accuracy domain.
void reference_sample() {
  std::printf("reference self-check (glibc double vs libquadmath, 2^22 random inputs per function):\n");
  struct R {
    const char* name;
    double (*d)(float);
    __float128 (*q)(float);
    bool (*in)(float);
  };
  const R rs[] = {
      {"acos", ref_acos, [](float x) { return acosq((__float128)x); }, in_unit},
      {"cos", ref_cos, [](float x) { return cosq((__float128)x); }, in_cos_range},
      {"cbrt", ref_cbrt, [](float x) { return cbrtq((__float128)x); }, cbrt_domain},
  };
  for (const R& r : rs) {
    double worst = 0.0;
    long n = 0;
#pragma omp parallel for reduction(max : worst) reduction(+ : n)
    for (long i = 0; i < (1L << 22); ++i) {
      // Uniform over the domain's bit patterns, so every binade is sampled.
      float x = float_of(static_cast<uint32_t>(splitmix64(i * 0x51ed27ULL + 7)));
      for (uint64_t k = 1; !r.in(x); ++k) x = float_of(static_cast<uint32_t>(splitmix64(i * 0x51ed27ULL + 7 + k * 0x9e37ULL)));
      const __float128 q = r.q(x);
      const double d = r.d(x);
      const double qd = static_cast<double>(q);
      if (qd == 0.0) continue;
      const double ulp = std::ldexp(1.0, std::ilogb(qd) - 52);
      const double e = static_cast<double>(fabsq((__float128)d - q)) / ulp;
      if (e > worst) worst = e;
      ++n;
    }
    std::printf("  %-5s max %.3f double ulp over %ld inputs (escalation threshold: 4096)\n", r.name, worst, n);
  }
}

}  // namespace

int main(int argc, char** argv) {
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
  bool pass = true;
  if (accuracy) reference_sample();
  for (const Spec& s : specs()) {
    if (only && std::strcmp(only, s.name) != 0) continue;
    const double t0 = omp_get_wtime();
    const Result r = run(s, accuracy);
    const double dt = omp_get_wtime() - t0;
    std::printf("%-16s hash %016" PRIx64 "  vector!=scalar %" PRIu64, s.name, r.hash, r.mismatch);
    if (r.mismatch) std::printf(" (first at 0x%08x)", r.first_mismatch);
    std::printf("  [%.0f s]\n", dt);
    pass &= r.mismatch == 0;
    if (!accuracy) continue;
    for (size_t d = 0; d < s.domains.size(); ++d) {
      const Stats& st = r.dom[d];
      std::printf("  %-28s inputs %10" PRIu64 "  max err %.4f ulp (x=%a)  not correctly rounded %" PRIu64
                  "  [escalated %" PRIu64 ", unresolved %" PRIu64 "]\n",
                  s.domains[d].label.c_str(), st.checked, st.max_ulp, static_cast<double>(float_of(st.worst)),
                  st.not_cr, st.escalated, st.unresolved);
      if (d == 0) {
        pass &= st.max_ulp <= 1.0 && st.unresolved == 0;
        if (s.exact) pass &= st.not_cr == 0;
      }
    }
    std::printf("  %-28s inputs %10" PRIu64 "  contract violations %" PRIu64, "other bit patterns", r.special_checked,
                r.special_fail);
    if (r.special_fail) std::printf(" (first x=0x%08x)", r.first_special_fail);
    std::printf("\n");
    pass &= r.special_fail == 0;
  }
  std::printf("%s\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
