// libFuzzer target for the batch solver: the input bytes are cut into four
// equal runs of floats, the coefficient arrays a, b, c and d of one batch.
//
// Every array sits in its own heap block of exactly n floats, so AddressSanitizer
// sees any read or write outside the batch. The batch is solved twice, into
// outputs pre-filled with different byte patterns: an element the solver
// forgot to write, or a result that depends on anything but the inputs
// (uninitialised scratch, a race between threads), shows up as a difference.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "solver/solve_minima.h"

namespace {

std::unique_ptr<float[]> floats_from(const std::uint8_t* bytes, std::size_t n) {
    std::unique_ptr<float[]> values(new float[n]);
    if (n != 0) std::memcpy(values.get(), bytes, n * sizeof(float));
    return values;
}

std::unique_ptr<float[]> solved(std::int32_t n, const std::unique_ptr<float[]> (&abcd)[4],
                                unsigned char fill) {
    std::unique_ptr<float[]> out(new float[n]);
    if (n != 0) std::memset(out.get(), fill, n * sizeof(float));
    tarvex::solve_minima_cpu(n, abcd[0].get(), abcd[1].get(), abcd[2].get(), abcd[3].get(),
                             out.get());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t n = size / (4 * sizeof(float));
    const std::unique_ptr<float[]> abcd[4] = {
        floats_from(data, n),
        floats_from(data + n * sizeof(float), n),
        floats_from(data + 2 * n * sizeof(float), n),
        floats_from(data + 3 * n * sizeof(float), n),
    };
    const auto count = static_cast<std::int32_t>(n);
    const std::unique_ptr<float[]> first = solved(count, abcd, 0x00);
    const std::unique_ptr<float[]> second = solved(count, abcd, 0xff);
    if (n != 0 && std::memcmp(first.get(), second.get(), n * sizeof(float)) != 0) __builtin_trap();
    return 0;
}
