"""Time QuarticMinimum (or quartic_argmin) of two builds against each other, call for call.

    python benchmarks/compare_builds.py OLD_DIR NEW_DIR [--n 10000000] [--rounds 40] [--call NAME]

OLD_DIR and NEW_DIR each hold an installed extension (for instance made with
`pip install --no-deps --no-build-isolation --target DIR .` from two
commits). One interpreter per build solves the same random integer batch;
their calls alternate, so that a busy machine slows both alike, and the
script prints, for wall-clock and for CPU time, the median and quartiles of
new/old over the pairs of calls together with each build's fastest call. The thread count is OpenMP's
default; OMP_NUM_THREADS=1 takes the other team thread's scheduling out of
the comparison on a shared machine. --call argmin-float64 or argmin-float32
times `quartic_argmin` on the same batch as contiguous arrays of that dtype
instead.
"""

import argparse
import os
import statistics
import subprocess
import sys

WORKER = r"""
import sys, time
import numpy as np
import Tarvex
rng = np.random.default_rng(2024)
a, b, c, d = rng.integers(-100, 101, size=(4, {n})).astype(np.float32)
a[a == 0] = 1
CALLS = {{
    "QuarticMinimum": lambda: Tarvex.QuarticMinimum(a, b, c, d, a, False),
    "argmin-float64": lambda: Tarvex.quartic_argmin(a64, b64, c64, d64),
    "argmin-float32": lambda: Tarvex.quartic_argmin(a, b, c, d),
}}
a64, b64, c64, d64 = (x.astype(np.float64) for x in (a, b, c, d))
call = CALLS["{call}"]
call()
print("ready", flush=True)
for line in sys.stdin:
    start, cpu = time.perf_counter_ns(), time.process_time_ns()
    call()
    print(time.perf_counter_ns() - start, time.process_time_ns() - cpu, flush=True)
"""


def start(path, n, call):
    env = {**os.environ, "PYTHONPATH": path}
    worker = subprocess.Popen(
        [sys.executable, "-c", WORKER.format(n=n, call=call)],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        text=True,
        env=env,
    )
    assert worker.stdout.readline().strip() == "ready"
    return worker


def timed_call(worker):
    """Wall-clock and CPU nanoseconds of one call."""
    worker.stdin.write("go\n")
    worker.stdin.flush()
    return tuple(int(word) for word in worker.stdout.readline().split())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--n", type=int, default=10_000_000)
    parser.add_argument("--rounds", type=int, default=40)
    parser.add_argument(
        "--call", choices=["QuarticMinimum", "argmin-float64", "argmin-float32"], default="QuarticMinimum"
    )
    args = parser.parse_args()
    old, new = start(args.old, args.n, args.call), start(args.new, args.n, args.call)
    olds, news = [], []
    for round_number in range(args.rounds):
        # Alternate which build goes first, so that neither always follows the other.
        if round_number % 2:
            t_new, t_old = timed_call(new), timed_call(old)
        else:
            t_old, t_new = timed_call(old), timed_call(new)
        olds.append(t_old)
        news.append(t_new)
    for worker in (old, new):
        worker.stdin.close()
        worker.wait()
    print(f"{args.call}, n={args.n:,}, {args.rounds} pairs of calls, new/old:")
    for k, clock in enumerate(("wall-clock", "CPU")):
        ratios = [t_new[k] / t_old[k] for t_old, t_new in zip(olds, news)]
        q1, median, q3 = statistics.quantiles(ratios, n=4)
        fastest_old = min(t[k] for t in olds)
        fastest_new = min(t[k] for t in news)
        print(
            f"  {clock} time: median {median:.3f} (quartiles {q1:.3f} to {q3:.3f}); fastest "
            f"old {fastest_old / args.n:.2f} ns/quartic, new {fastest_new / args.n:.2f}, "
            f"ratio {fastest_new / fastest_old:.3f}"
        )


if __name__ == "__main__":
    main()
