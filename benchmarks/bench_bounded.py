"""Time of `quartic_argmin` on an interval against the same call without one.

Run after `pip install ".[test]"`:

    python benchmarks/bench_bounded.py [--n 10000000] [--runs 5] [--batch missing-terms]

The quartics are those of benchmarks/bench_argmin.py (random integers from
-100 to 100, a = |a| with 0 replaced by 1), or with --batch missing-terms
the same with each of b, c and d set to 0 in two of five quartics (f' then
often has a double root, a turn or its only root at 0, where the choice on
an interval has its special cases); the intervals are random
([lo, lo + w], lo uniform in [-3, 1] and w in [0, 4]: about two in three
global minima fall outside) and the half line [0, inf) of a line search.
For the public call and for each instruction-set path the CPU runs (called
directly through the test module, on the same threads), it reports the
nanoseconds per quartic without and with the interval, and their ratio:
each figure the fastest of several calls taken in interleaved rounds, the
medians over the runs.
"""

import argparse
import statistics
import time

import numpy as np

import _tarvex_testing as testing
import Tarvex


def batch(n, missing_terms=False, seed=2024):
    rng = np.random.default_rng(seed)
    a, b, c, d = rng.integers(-100, 101, size=(4, n)).astype(np.float64)
    a = np.abs(a)
    a[a == 0] = 1
    if missing_terms:
        for term in (b, c, d):
            term[rng.random(n) < 0.4] = 0.0
    lo = rng.uniform(-3, 1, n)
    hi = lo + rng.uniform(0, 4, n)
    return (a, b, c, d), lo, hi


def calls(n, missing_terms):
    coefficients, lo, hi = batch(n, missing_terms)
    zero, open_right = np.zeros(n), np.full(n, np.inf)
    runs = {
        ("quartic_argmin", "unbounded"): lambda: Tarvex.quartic_argmin(*coefficients),
        ("quartic_argmin", "random intervals"): lambda: Tarvex.quartic_argmin(*coefficients, lo=lo, hi=hi),
        ("quartic_argmin", "[0, inf)"): lambda: Tarvex.quartic_argmin(*coefficients, lo=0.0),
    }
    for path in testing.supported_paths():
        runs[(path, "unbounded")] = lambda path=path: testing.argmin_on_path(path, *coefficients)
        runs[(path, "random intervals")] = lambda path=path: testing.argmin_on_path(
            path, *coefficients, lo, hi
        )
        runs[(path, "[0, inf)")] = lambda path=path: testing.argmin_on_path(
            path, *coefficients, zero, open_right
        )
    return runs


def one_run(n, missing_terms, rounds=5):
    runs = calls(n, missing_terms)
    best = dict.fromkeys(runs, float("inf"))
    for run in runs.values():
        run()  # warm up: page faults, thread team
    for _ in range(rounds):
        for key, run in runs.items():
            start = time.perf_counter_ns()
            run()
            best[key] = min(best[key], (time.perf_counter_ns() - start) / n)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, default=10_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--batch", choices=("integers", "missing-terms"), default="integers")
    options = parser.parse_args()
    print(
        f"SIMD path: {testing.best_path()}, threads: {testing.max_threads()}, n = {options.n:,}, "
        f"runs: {options.runs}, batch: {options.batch}"
    )
    missing_terms = options.batch == "missing-terms"
    results = [one_run(options.n, missing_terms) for _ in range(options.runs)]
    print("| calls | unbounded ns | random intervals ns | ratio | [0, inf) ns | ratio |")
    print("|---|---:|---:|---:|---:|---:|")
    for who in dict.fromkeys(key[0] for key in results[0]):
        ns = {
            kind: statistics.median(r[(who, kind)] for r in results)
            for kind in ("unbounded", "random intervals", "[0, inf)")
        }
        # ratios per run, then their median: the runs see different loads
        ratio = {
            kind: statistics.median(r[(who, kind)] / r[(who, "unbounded")] for r in results)
            for kind in ("random intervals", "[0, inf)")
        }
        print(
            f"| {who} | {ns['unbounded']:.3g} | {ns['random intervals']:.3g} | {ratio['random intervals']:.3f} "
            f"| {ns['[0, inf)']:.3g} | {ratio['[0, inf)']:.3f} |"
        )


if __name__ == "__main__":
    main()
