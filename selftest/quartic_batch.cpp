#include "selftest/quartic_batch.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <new>

namespace tarvex {

BatchFloats make_batch_floats(std::int32_t n) {
    if (n < 0) throw std::bad_array_new_length();
    // At least one element, so that a null pointer always means failure.
    void* data = std::calloc(std::max<std::size_t>(static_cast<std::size_t>(n), 1), sizeof(float));
    if (data == nullptr) throw std::bad_alloc();
    return BatchFloats(static_cast<float*>(data));
}

QuarticBatch::QuarticBatch(std::int32_t n)
    : a(make_batch_floats(n)),
      b(make_batch_floats(n)),
      c(make_batch_floats(n)),
      d(make_batch_floats(n)),
      e(make_batch_floats(n)) {}

bool generate_quartics(std::int32_t n, QuarticBatch& batch, const CoefficientFill& fill) {
    for (float* target :
         {batch.a.get(), batch.b.get(), batch.c.get(), batch.d.get(), batch.e.get()})
        if (!fill(n, target)) return false;
    for (std::int32_t i = 0; i < n; ++i) {
        if (batch.a[i] == 0.0f) batch.a[i] = 1.0f;
    }
    return true;
}

}  // namespace tarvex
