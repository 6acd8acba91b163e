#include "selftest/quartic_batch.h"

#include "solver/zeroed_floats.h"

namespace tarvex {

QuarticBatch::QuarticBatch(std::int32_t n)
    : a(make_zeroed_floats(n)),
      b(make_zeroed_floats(n)),
      c(make_zeroed_floats(n)),
      d(make_zeroed_floats(n)),
      e(make_zeroed_floats(n)) {}

void generate_quartics(std::int32_t n, QuarticBatch& batch, const CoefficientFill& fill) {
    fill(n, batch.a.get());
    fill(n, batch.b.get());
    fill(n, batch.c.get());
    fill(n, batch.d.get());
    fill(n, batch.e.get());
    for (std::int32_t i = 0; i < n; ++i) {
        if (batch.a[i] == 0.0f) batch.a[i] = 1.0f;
    }
}

}  // namespace tarvex
