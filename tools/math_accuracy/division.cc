// Checks, over every one of the 2^32 floats, that divide_exactly<D>(x) gives
// the same bits as the single-precision division x / D for each divisor the
// solver uses. For 100000 the claim leaves out inputs below 2^-109 in
// magnitude (zero excepted), whose quotients are subnormal: there an even
// divisor can put the true quotient exactly on a rounding boundary of the
// subnormal grid, and the reciprocal's error tips it. The solver divides by
// 100000 only integral values (rounded quantities), so it never goes there.
// Run by `check --division`; prints one line per divisor.
#include "division.h"

#include <cstdint>
#include <cstdio>

#include "kernels/common.h"
#include "kernels/exact_division.h"

namespace {

using tarvex::kernels::detail::bits_of;
using tarvex::kernels::detail::float_of;

constexpr std::int64_t kAll = std::int64_t{1} << 32;
constexpr std::int64_t kBlock = std::int64_t{1} << 20;

template <int divisor>
std::uint64_t count_mismatches(float smallest_nonzero, std::uint32_t& first) {
    std::uint64_t mismatches = 0;
    std::uint32_t first_found = 0xffffffffu;
#pragma omp parallel for schedule(dynamic, 16) reduction(+ : mismatches) \
    reduction(min : first_found)
    for (std::int64_t block = 0; block < kAll / kBlock; ++block) {
        for (std::int64_t i = block * kBlock; i < (block + 1) * kBlock; ++i) {
            const std::uint32_t bits = static_cast<std::uint32_t>(i);
            const float x = float_of(bits);
            if (x != 0.0f && x < smallest_nonzero && x > -smallest_nonzero) continue;
            const float want = x / static_cast<float>(divisor);
            const float got = tarvex::kernels::divide_exactly<divisor>(x);
            // NaN payloads are not part of the claim; every other bit is.
            const bool same = (want != want) ? (got != got) : bits_of(want) == bits_of(got);
            if (!same) {
                ++mismatches;
                if (bits < first_found) first_found = bits;
            }
        }
    }
    first = first_found;
    return mismatches;
}

template <int divisor>
bool check(float smallest_nonzero = 0.0f) {
    std::uint32_t first = 0;
    const std::uint64_t mismatches = count_mismatches<divisor>(smallest_nonzero, first);
    if (mismatches == 0 && smallest_nonzero == 0.0f)
        std::printf("divide by %6d: all 4294967296 floats agree\n", divisor);
    else if (mismatches == 0)
        std::printf("divide by %6d: all floats agree but the nonzero ones below %a\n", divisor,
                    static_cast<double>(smallest_nonzero));
    else
        std::printf("divide by %6d: %llu floats differ, the first 0x%08x\n", divisor,
                    static_cast<unsigned long long>(mismatches), first);
    return mismatches == 0;
}

}  // namespace

bool check_exact_divisions() {
    bool ok = true;
    ok &= check<3>();
    ok &= check<6>();
    ok &= check<9>();
    ok &= check<27>();
    ok &= check<100000>(0x1p-109f);
    return ok;
}
