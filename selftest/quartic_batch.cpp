#include "selftest/quartic_batch.h"

#include <initializer_list>

#include "solver/zeroed_floats.h"

namespace tarvex {

QuarticBatch::QuarticBatch(std::int32_t n)
    : a(make_zeroed_floats(n)),
      b(make_zeroed_floats(n)),
      c(make_zeroed_floats(n)),
      d(make_zeroed_floats(n)),
      e(make_zeroed_floats(n)) {}

bool generate_quartics(std::int32_t n, QuarticBatch& batch, const CoefficientFill& fill) {
    for (float* target : {batch.a.get(), batch.b.get(), batch.c.get(), batch.d.get(), batch.e.get()})
        if (!fill(n, target)) return false;
    for (std::int32_t i = 0; i < n; ++i) {
        if (batch.a[i] == 0.0f) batch.a[i] = 1.0f;
    }
    return true;
}

}  // namespace tarvex
