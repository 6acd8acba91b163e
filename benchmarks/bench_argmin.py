"""Nanoseconds per quartic of `quartic_argmin` and of what it is measured against.

Run after `pip install .` (the private test module comes with it):

    python benchmarks/bench_argmin.py [--sizes 1 100 10000 1000000 10000000] [--runs 5] [--json PATH]

For each batch size (random integer coefficients from -100 to 100, a = |a|
with 0 replaced by 1) it times, side by side: `quartic_argmin` on float64
and on float32 arrays; a NumPy user's float64 closed form (Cardano and the
trigonometric form of the derivative's roots on whole arrays, the lower of
the two outer roots); the float64 streaming floor (read a, b, c, d and
write one double per quartic into a new array, same threads) and
`numpy.add(a, b)` on float64 as the yardstick for small calls. Each run
takes the fastest of several calls in interleaved rounds; the figures
reported are the medians over the runs.
"""

import argparse
import json
import statistics
import time

import numpy as np

import _tarvex_testing as testing
import Tarvex


def numpy_closed_form(a, b, c, d):
    """The global minimiser as a NumPy user would write it, in float64."""
    with np.errstate(all="ignore"):
        B = 0.75 * b / a
        C = 0.5 * c / a
        D = 0.25 * d / a
        shift = B / 3
        p = C - B * B / 3
        q = 2 * B**3 / 27 - B * C / 3 + D
        disc = (q / 2) ** 2 + (p / 3) ** 3
        s = np.sqrt(np.maximum(disc, 0))
        one = np.cbrt(-q / 2 + s) + np.cbrt(-q / 2 - s) - shift
        m = 2 * np.sqrt(np.maximum(-p / 3, 0))
        theta = np.arccos(np.clip(3 * q / (p * m), -1, 1)) / 3
        high = m * np.cos(theta) - shift
        low = m * np.cos(theta - 4 * np.pi / 3) - shift

        def f(x):
            return (((a * x + b) * x + c) * x + d) * x

        three = np.where(f(low) <= f(high), low, high)
        x = np.where(disc > 0, one, three)
        return np.where(a > 0, x, np.nan)


def integer_batch(n, seed=2024):
    rng = np.random.default_rng(seed)
    a, b, c, d = rng.integers(-100, 101, size=(4, n)).astype(np.float64)
    a = np.abs(a)
    a[a == 0] = 1
    return a, b, c, d


def implementations(args64):
    args32 = [x.astype(np.float32) for x in args64]
    return {
        "quartic_argmin float64": lambda: Tarvex.quartic_argmin(*args64),
        "quartic_argmin float32": lambda: Tarvex.quartic_argmin(*args32),
        "numpy float64": lambda: numpy_closed_form(*args64),
        "floor float64": lambda: testing.streaming_floor64(*args64),
        "numpy.add float64": lambda: np.add(args64[0], args64[1]),
    }


def calls_per_round(n):
    return max(1, 20_000 // n)


def rounds_for(name, n):
    if name.startswith("numpy float64") and n >= 1_000_000:
        return 1 if n >= 10_000_000 else 3
    return 7


def one_run(n):
    runs = implementations(integer_batch(n))
    calls = calls_per_round(n)
    best = {name: float("inf") for name in runs}
    for run in runs.values():
        run()  # warm up: page faults, thread team, lazy imports
    for round_number in range(max(rounds_for(name, n) for name in runs)):
        for name, run in runs.items():
            if round_number >= rounds_for(name, n):
                continue
            start = time.perf_counter_ns()
            for _ in range(calls):
                run()
            best[name] = min(best[name], (time.perf_counter_ns() - start) / calls)
    return {name: ns / n for name, ns in best.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[1, 100, 10_000, 1_000_000, 10_000_000])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--json", metavar="PATH")
    options = parser.parse_args()
    print(f"SIMD path: {testing.best_path()}, threads: {testing.max_threads()}, runs: {options.runs}")
    rows = []
    lines = ["| n | implementation | ns/quartic | × floor | NumPy ÷ this |", "|---:|---|---:|---:|---:|"]
    for n in options.sizes:
        runs = [one_run(n) for _ in range(options.runs)]
        median = {name: statistics.median(r[name] for r in runs) for name in runs[0]}
        # ratios per run, then their median: the runs see different loads
        floor_ratio = {name: statistics.median(r[name] / r["floor float64"] for r in runs) for name in median}
        numpy_ratio = {name: statistics.median(r["numpy float64"] / r[name] for r in runs) for name in median}
        for name, ns in median.items():
            rows.append(
                {
                    "n": n,
                    "implementation": name,
                    "ns_per_quartic": ns,
                    "times_floor": floor_ratio[name],
                    "numpy_over_this": numpy_ratio[name],
                }
            )
            lines.append(f"| {n:,} | {name} | {ns:.3g} | {floor_ratio[name]:.3g} | {numpy_ratio[name]:.3g} |")
    print("\n".join(lines))
    if options.json:
        with open(options.json, "w") as out:
            json.dump(
                {"simd": testing.best_path(), "threads": testing.max_threads(), "rows": rows}, out, indent=2
            )
            out.write("\n")


if __name__ == "__main__":
    main()
