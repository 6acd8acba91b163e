"""Seconds from Ctrl-C (SIGINT) to KeyboardInterrupt during a long call.

Run after `pip install .`:

    python benchmarks/interrupt_latency.py [--repeat 3] [--delay 0.3]

For each of a `QuarticMinimum` call on 200 million quartics and a
`dry_run(50_000_000)`, it starts a fresh interpreter that makes the call,
sends it SIGINT `--delay` seconds after the call has begun, and prints the
time from the signal to the moment the child caught KeyboardInterrupt (both
read from the system clock) and the median over `--repeat` runs. The
QuarticMinimum child needs about 4 GB of memory, the dry run's 1.2 GB; the
runs go one after the other.
"""

import argparse
import signal
import statistics
import subprocess
import sys
import time

CHILD = {
    "QuarticMinimum": """
import signal, sys, time
import numpy as np
import Tarvex
signal.signal(signal.SIGINT, signal.default_int_handler)
n = {n}
a = np.ones(n, np.float32)
b = np.full(n, -4, np.float32)
c = np.full(n, -1, np.float32)
d = np.full(n, 6, np.float32)
sys.stderr.write("go\\n"); sys.stderr.flush()
try:
    Tarvex.QuarticMinimum(a, b, c, d, a, False)
    print("finished", time.time())
except KeyboardInterrupt:
    print("interrupted", time.time())
""",
    "dry_run": """
import os, signal, sys, time
import Tarvex
signal.signal(signal.SIGINT, signal.default_int_handler)
sys.stderr.write("go\\n"); sys.stderr.flush()
try:
    Tarvex.dry_run({n})
    sys.stdout.flush()
    os.write(1, ("\\nfinished %r\\n" % time.time()).encode())
except KeyboardInterrupt:
    sys.stdout.flush()
    os.write(1, ("\\ninterrupted %r\\n" % time.time()).encode())
""",
}

SIZES = {"QuarticMinimum": 200_000_000, "dry_run": 50_000_000}


def one_run(what, n, delay):
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD[what].format(n=n)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    try:
        line = child.stderr.readline()
        if line.strip() != "go":
            raise RuntimeError(f"child failed before the call: {line}{child.stderr.read()}")
        time.sleep(delay)
        sent = time.time()
        child.send_signal(signal.SIGINT)
        stdout, _ = child.communicate(timeout=600)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    words = stdout.split()
    outcome = words[-2]
    return outcome, float(words[-1]) - sent


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--delay", type=float, default=0.3)
    parser.add_argument("--only", choices=sorted(SIZES), help="measure one call only")
    args = parser.parse_args()
    for what, n in SIZES.items():
        if args.only and what != args.only:
            continue
        latencies = []
        for _ in range(args.repeat):
            outcome, latency = one_run(what, n, args.delay)
            latencies.append(latency)
            print(f"{what} n={n:,}: {outcome} {latency:.3f} s after SIGINT", flush=True)
        print(f"{what}: median {statistics.median(latencies):.3f} s over {args.repeat} runs", flush=True)


if __name__ == "__main__":
    sys.exit(main())
