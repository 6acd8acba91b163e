"""How many quartics QuarticMinimum answers with a position that is not a
minimum, on quartics of every scale: a > 0 and |b|, |c|, |d| log-uniform from
1e-38 to 1e38. The float64 minimiser quartic_argmin gives the true minimum x*;
an answer counts as wrong where x* lies in the float32 range with |x*| ≥ 0.1
and the answer is not finite or its value lies above f(x*) by more than 1e-3
of the size of the terms at x* (|a|x*⁴ + |b||x*|³ + |c|x*² + |d||x*|).

    python benchmarks/wide_scale.py [--n 400000] [--seed 0]

Prints the count of wrong answers, and of those with a non-finite single
precision value on the way; the rest are float32 cancellation.
"""

import argparse
import os
import sys

import numpy as np

import _tarvex_testing as testing
import Tarvex

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
from overflow_batches import log_uniform_batch, not_minima  # noqa: E402


def wrong_answers(a, b, c, d):
    """The mask of quartics whose answer is not a minimum, as described above."""
    best = Tarvex.quartic_argmin(*(x.astype(np.float64) for x in (a, b, c, d)))
    return not_minima(Tarvex.QuarticMinimum(a, b, c, d, a, False), a, b, c, d, best)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--n", type=int, default=400_000)
    parser.add_argument("--seed", type=int, default=0)
    args = parser.parse_args()
    a, b, c, d = log_uniform_batch(args.n, seed=args.seed)
    wrong = wrong_answers(a, b, c, d)
    overflowed = testing.single_precision_overflows(a, b, c, d)
    print(
        f"{args.n} quartics, seed {args.seed}: {int(wrong.sum())} wrong answers, "
        f"{int((wrong & overflowed).sum())} of them with a non-finite single-precision value"
    )


if __name__ == "__main__":
    main()
