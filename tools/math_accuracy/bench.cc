// Single-thread throughput of the kernels in the loop shape the solver uses.
// Built three times by run_bench.sh: vectoriser off (scalar), -march=x86-64-v3
// (AVX2) and -march=x86-64-v4 (AVX-512).  glibc's float functions are timed in
// the same loop for scale.  Arrays are L1-resident, so this is compute
// throughput, not memory bandwidth; the best of several trials is reported
// because the machine is shared.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "kernels/acos.h"
#include "kernels/cbrt.h"
#include "kernels/cos.h"
#include "kernels/round_half_away.h"

namespace k = tarvex::kernels;

namespace {

constexpr long kN = 4096;

#define LOOP(name, expr)                                                                   \
    __attribute__((noinline)) void name(const float* __restrict in, float* __restrict out, \
                                        long n) {                                          \
        for (long i = 0; i < n; ++i) {                                                     \
            const float x = in[i];                                                         \
            out[i] = (expr);                                                               \
        }                                                                                  \
    }

LOOP(t_round, k::round_half_away(x))
LOOP(t_acos, k::acos(x))
LOOP(t_cos, k::cos(x))
LOOP(t_cbrt, k::cbrt(x))
LOOP(t_libm_round, std::round(x))
LOOP(t_libm_acos, std::acos(x))
LOOP(t_libm_cos, std::cos(x))
LOOP(t_libm_cbrt, std::cbrt(x))

// One quartic's worth: 1 acos, 3 cos, 2 cbrt, 2 round (inputs reused so the
// arithmetic is the same as the solver's mix, not its data flow).
__attribute__((noinline)) void t_mix(const float* __restrict in, float* __restrict out, long n) {
    for (long i = 0; i < n; ++i) {
        const float u = in[i];
        const float th = k::acos(u);
        const float c0 = k::cos(th * (1.0f / 3.0f));
        const float c1 = k::cos((th + 6.2831853f) * (1.0f / 3.0f));
        const float c2 = k::cos((th + 12.566371f) * (1.0f / 3.0f));
        const float r0 = k::cbrt(u * 7.0f);
        const float r1 = k::cbrt(u * -3.0f);
        out[i] = k::round_half_away(c0 * 100.0f) + k::round_half_away(c1 * r0) + c2 + r1;
    }
}

uint64_t rng = 0x9e3779b97f4a7c15ULL;
float uniform(float lo, float hi) {
    rng ^= rng << 13;
    rng ^= rng >> 7;
    rng ^= rng << 17;
    return lo + (hi - lo) * static_cast<float>((rng >> 40) * 0x1p-24);
}

double bench(void (*f)(const float* __restrict, float* __restrict, long),
             const std::vector<float>& in) {
    std::vector<float> out(kN);
    double best = 1e30;
    const int reps = 400;
    for (int trial = 0; trial < 15; ++trial) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < reps; ++r) {
            f(in.data(), out.data(), kN);
            __asm__ volatile("" : : "r"(out.data()) : "memory");
        }
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, ns / (static_cast<double>(reps) * kN));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const char* label = argc > 1 ? argv[1] : "?";
    std::vector<float> r(kN), a(kN), c(kN), q(kN);
    for (long i = 0; i < kN; ++i) {
        r[i] = uniform(-1000.0f, 1000.0f);
        a[i] = uniform(-1.0f, 1.0f);
        c[i] = uniform(0.0f, 5.24f);
        q[i] = std::ldexp(uniform(-1.0f, 1.0f), static_cast<int>(uniform(-60.0f, 60.0f)));
    }
    std::printf(
        "%-8s ns/element  round %.3f  acos %.3f  cos %.3f  cbrt %.3f  | per-quartic mix %.3f"
        "  | glibc: roundf %.3f  acosf %.3f  cosf %.3f  cbrtf %.3f\n",
        label, bench(t_round, r), bench(t_acos, a), bench(t_cos, c), bench(t_cbrt, q),
        bench(t_mix, a), bench(t_libm_round, r), bench(t_libm_acos, a), bench(t_libm_cos, c),
        bench(t_libm_cbrt, q));
    return 0;
}
