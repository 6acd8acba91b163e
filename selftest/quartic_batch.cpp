#include "selftest/quartic_batch.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tarvex {

namespace {

// Asks for huge pages where the system grants them on request (Linux's
// transparent huge pages in "madvise" mode), as NumPy does for its arrays.
// The run's gigabytes in 4 KiB pages took a tenth of a second and more to
// give back at the end or after Ctrl-C, time in which the call cannot answer;
// in 2 MiB pages, a few milliseconds. Only the block's whole huge pages are
// marked; where the system refuses, nothing changes.
void prefer_huge_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge_page = std::uintptr_t(1) << 21;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge_page - 1) & ~(huge_page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(huge_page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    static_cast<void>(data);
    static_cast<void>(bytes);
#endif
}

// The zeros of a made ones this many at a time between questions to the
// interruption: about a millisecond.
constexpr std::int32_t values_per_check = 1 << 20;

}  // namespace

BatchFloats make_batch_floats(std::int32_t n) {
    if (n < 0) throw std::bad_array_new_length();
    // At least one element, so that a null pointer always means failure.
    const std::size_t count = std::max<std::size_t>(static_cast<std::size_t>(n), 1);
    void* data = std::calloc(count, sizeof(float));
    if (data == nullptr) throw std::bad_alloc();
    prefer_huge_pages(data, count * sizeof(float));
    return BatchFloats(static_cast<float*>(data));
}

QuarticBatch::QuarticBatch(std::int32_t n)
    : a(make_batch_floats(n)),
      b(make_batch_floats(n)),
      c(make_batch_floats(n)),
      d(make_batch_floats(n)),
      e(make_batch_floats(n)) {}

bool generate_quartics(std::int32_t n, QuarticBatch& batch, const CoefficientFill& fill,
                       const Interruption* interruption) {
    for (float* target :
         {batch.a.get(), batch.b.get(), batch.c.get(), batch.d.get(), batch.e.get()})
        if (!fill(n, target)) return false;
    for (std::int32_t begin = 0; begin < n; begin += std::min(values_per_check, n - begin)) {
        if (interruption != nullptr && asks_to_stop(*interruption)) return false;
        const std::int32_t end = begin + std::min(values_per_check, n - begin);
        for (std::int32_t i = begin; i < end; ++i) {
            if (batch.a[i] == 0.0f) batch.a[i] = 1.0f;
        }
    }
    return true;
}

}  // namespace tarvex
