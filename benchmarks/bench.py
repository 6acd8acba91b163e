"""Nanoseconds per quartic of Tarvex and of what it is measured against.

Run after `pip install .` (the private test module comes with it):

    python benchmarks/bench.py [--sizes 1 100 10000 1000000 10000000] [--json PATH]
                               [--reused-memory]

For each batch size (random integer coefficients from -100 to 100, a zero
leading coefficient replaced by 1) it times, side by side in one run:
`QuarticMinimum`; the same on batches whose quartics all take Cardano's
formula, all take the trigonometric form, and on float64 arrays (rounded
to float32 by the call); each instruction-set path the CPU supports, called directly
(on the calling thread alone up to the serial threshold of 1024 quartics,
so n = 1000 is the one-thread, in-cache figure); the two-pass reference
design (13 full-length scratch arrays, the C library's math); a NumPy
user's vectorised closed form of the same algorithm; the streaming floor
(read a, b, c, d, write one float per quartic, same thread split) and
`numpy.add(a, b)` as the yardstick for small calls. Each figure is the
fastest of several calls, taken in interleaved rounds so that a busy
machine disturbs all of them alike. Large arrays are new memory on every
call, or with --reused-memory memory that earlier calls freed (see
use_memory). benchmarks/in_cache.cpp measures the paths on one thread
without the Python call around them.

A full run takes minutes; what it is doing and how far it has got goes to
standard error, so that standard output holds the report alone.
"""

import argparse
import ctypes
import ctypes.util
import json
import platform
import sys
import time

import numpy as np

import _tarvex_testing as testing
import Tarvex

F32 = np.float32


def numpy_closed_form(a, b, c, d):
    """The algorithm as a NumPy user would write it: every step on whole
    arrays in float32, both branches computed and one chosen per quartic."""
    with np.errstate(all="ignore"):
        B = (b / a) * F32(0.75)
        C = (c / a) * F32(0.5)
        D = (d / a) * F32(0.25)
        q = C / F32(3) - (B * B) / F32(9)
        p = (C * B) / F32(6) - ((B * B) * B) / F32(27)
        r = (p.astype(np.float64) - D.astype(np.float64) * 0.5).astype(F32)

        def quantise(x):
            scaled = F32(100000) * x
            whole = np.trunc(scaled)
            away = np.abs(scaled - whole) >= F32(0.5)
            return (whole + np.where(away, np.sign(scaled), F32(0))) / F32(100000)

        q, r = quantise(q), quantise(r)
        disc = r * r + (q * q) * q
        one_root = ~(disc.astype(np.float64) <= 1e-05)
        neg_q_cubed = -((q * q) * q)
        cos_theta = r / np.sqrt(neg_q_cubed)
        finite = np.isfinite(a) & np.isfinite(b) & np.isfinite(c) & np.isfinite(d)
        finite &= np.isfinite(B) & np.isfinite(q) & np.isfinite(r)
        defined = (neg_q_cubed > 0) & (np.abs(cos_theta) <= 1)
        cardano = one_root | (finite & ~defined)
        k = B / F32(3)

        s = np.sqrt(np.maximum(disc, F32(0)))
        x_one = (np.cbrt(r + s) + np.cbrt(r - s)) - k

        theta = np.arccos(cos_theta)
        half = np.sqrt(-q)
        scale = half + half
        roots = np.stack(
            [
                scale * np.cos(theta / F32(3)) - k,
                np.cos((theta.astype(np.float64) + 6.2831854).astype(F32) / F32(3)) * scale - k,
                np.cos((theta.astype(np.float64) + 12.5663708).astype(F32) / F32(3)) * scale - k,
            ]
        )
        h = roots.max(axis=0)
        lo = roots.min(axis=0)
        v = ((h**4 - lo**4) * a + (h**3 - lo**3) * b) + (h * h - lo * lo) * c + (h - lo) * d
        x_three = np.where(v <= 0, h, lo)
        return np.where(cardano, x_one, x_three)


def integer_batch(n, seed=2024):
    rng = np.random.default_rng(seed)
    a, b, c, d = rng.integers(-100, 101, size=(4, n)).astype(F32)
    a[a == 0] = 1
    return a, b, c, d, np.zeros(n, F32)


def takes_cardano(a, b, c, d):
    """Which quartics go to Cardano's formula: the discriminant of the
    derivative cubic above the three-root threshold (Q and R unquantised,
    which moves only a handful of borderline quartics)."""
    with np.errstate(all="ignore"):
        B = (b / a) * F32(0.75)
        C = (c / a) * F32(0.5)
        D = (d / a) * F32(0.25)
        q = C / F32(3) - (B * B) / F32(9)
        r = (C * B) / F32(6) - ((B * B) * B) / F32(27) - D * F32(0.5)
        return r * r + (q * q) * q > F32(1e-05)


def one_branch_batch(n, cardano, seed=2025):
    """Random integer quartics of one branch only, drawn in chunks until
    there are n."""
    rng = np.random.default_rng(seed)
    kept = []
    count = 0
    while count < n:
        a, b, c, d = rng.integers(-100, 101, size=(4, max(n, 1000))).astype(F32)
        a[a == 0] = 1
        chosen = takes_cardano(a, b, c, d) == cardano
        rows = np.stack([a, b, c, d])[:, chosen]
        kept.append(rows)
        count += rows.shape[1]
    a, b, c, d = (row.copy() for row in np.concatenate(kept, axis=1)[:, :n])
    return a, b, c, d, np.zeros(n, F32)


BATCHES = {
    "integer": integer_batch,
    "cardano": lambda n: one_branch_batch(n, True),
    "trigonometric": lambda n: one_branch_batch(n, False),
    "float64": lambda n: tuple(array.astype(np.float64) for array in integer_batch(n)),
}


def solve(a, b, c, d, e):
    return Tarvex.QuarticMinimum(a, b, c, d, e, False)


def on_path(path):
    return lambda a, b, c, d, e: testing.solve_on_path(path, a, b, c, d)


# name: (batch, function)
IMPLEMENTATIONS = {
    "QuarticMinimum": ("integer", solve),
    "QuarticMinimum, all Cardano": ("cardano", solve),
    "QuarticMinimum, all trigonometric": ("trigonometric", solve),
    "QuarticMinimum, float64 input": ("float64", solve),
    **{f"{path} path": ("integer", on_path(path)) for path in testing.supported_paths()[::-1]},
    "reference": ("integer", lambda a, b, c, d, e: testing.solve_reference(a, b, c, d, "libm")),
    "numpy": ("integer", lambda a, b, c, d, e: numpy_closed_form(a, b, c, d)),
    "floor": ("integer", lambda a, b, c, d, e: testing.streaming_floor(a, b, c, d)),
    "numpy.add": ("integer", lambda a, b, c, d, e: np.add(a, b)),
}


def calls_per_round(n):
    """Enough back-to-back calls that a small batch is not lost in the
    clock's resolution."""
    return max(1, 20_000 // n)


SLOW = ("reference", "numpy")


def rounds_for(name, n):
    """The slow designs take seconds at the large sizes; a few calls of
    them are plenty, while the fast ones get enough rounds to find a quiet
    moment on a shared machine."""
    if name in SLOW and n >= 1_000_000:
        return 1 if n >= 10_000_000 else 3
    return 10


class Progress:
    """Lines on standard error saying which step runs, with the time since
    the start: the slow designs at ten million quartics take seconds a call,
    and without these a full run sits silent for minutes."""

    def __init__(self):
        self.start = time.monotonic()

    def __call__(self, message):
        elapsed = time.monotonic() - self.start
        print(f"[{elapsed // 60:02.0f}:{elapsed % 60:04.1f}] {message}", file=sys.stderr, flush=True)


def measure(n, progress):
    progress("making the batches")
    batches = {kind: make(n) for kind, make in BATCHES.items()}
    calls = calls_per_round(n)
    best = {name: float("inf") for name in IMPLEMENTATIONS}
    progress("one call of each implementation to warm up")
    for kind, run in IMPLEMENTATIONS.values():
        run(*batches[kind])  # warm up: page faults, thread team, lazy imports
    rounds = max(rounds_for(name, n) for name in IMPLEMENTATIONS)
    for round_number in range(rounds):
        progress(f"round {round_number + 1} of {rounds}")
        for name, (kind, run) in IMPLEMENTATIONS.items():
            if round_number >= rounds_for(name, n):
                continue
            args = batches[kind]
            start = time.perf_counter_ns()
            for _ in range(calls):
                run(*args)
            best[name] = min(best[name], (time.perf_counter_ns() - start) / calls)
    return {name: ns / n for name, ns in best.items()}


# glibc's mallopt parameters.
M_TRIM_THRESHOLD = -1
M_MMAP_THRESHOLD = -3
M_MMAP_MAX = -4


def use_memory(reused):
    """Puts every call's arrays in the same kind of memory, and says which.

    A result in new memory pays for the kernel's zeroing as it is first
    written, one in memory freed before does not: at ten million quartics
    that moves the streaming floor by a third. glibc's own choice depends on
    history. It maps large blocks anew, but raises that size (up to 32 MiB)
    as such blocks are freed, and serves any block that fits from memory
    freed before, so a call's figure would depend on what earlier calls left
    behind. Fresh, the default, fixes the mapping size at glibc's initial 128
    KiB, as glibc by itself treats the 40 MB arrays of ten million quartics
    unless freed memory happens to fit them; reused serves everything from
    the heap and keeps what is freed.
    """
    default = "as the C library allocates it"
    name = ctypes.util.find_library("c")
    mallopt = getattr(ctypes.CDLL(name), "mallopt", None) if name else None
    if mallopt is None:
        return default
    if reused:
        return "reused" if mallopt(M_MMAP_MAX, 0) and mallopt(M_TRIM_THRESHOLD, 2**31 - 1) else default
    return "fresh from 128 KiB" if mallopt(M_MMAP_THRESHOLD, 128 * 1024) else default


def cpu_name():
    """The CPU's model name where Linux gives one, else what the platform
    module knows: the processor's name, or at least the machine type."""
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine() or "unknown"


def markdown(rows):
    lines = ["| n | implementation | ns/quartic | × floor |", "|---:|---|---:|---:|"]
    floors = {row["n"]: row["ns_per_quartic"] for row in rows if row["implementation"] == "floor"}
    for row in rows:
        ratio = row["ns_per_quartic"] / floors[row["n"]]
        lines.append(
            f"| {row['n']:,} | {row['implementation']} | {row['ns_per_quartic']:.3g} | {ratio:.3g} |"
        )
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[1, 100, 1000, 10_000, 1_000_000, 10_000_000])
    parser.add_argument("--json", metavar="PATH", help="also write the results here as JSON")
    parser.add_argument(
        "--reused-memory",
        action="store_true",
        help="give every array memory freed before instead of new memory, so that "
        "no call pays for page faults",
    )
    options = parser.parse_args()
    memory = use_memory(options.reused_memory)

    summary = {
        "cpu": cpu_name(),
        "simd": testing.best_path(),
        "threads": testing.max_threads(),
        "memory": memory,
    }
    print(f"CPU: {summary['cpu']}")
    print(f"SIMD path: {summary['simd']}")
    print(f"threads: {summary['threads']}")
    print(f"memory: {summary['memory']}")
    progress = Progress()
    rows = []
    for index, n in enumerate(options.sizes, 1):
        label = f"n = {n:,} (size {index} of {len(options.sizes)})"
        for name, ns in measure(n, lambda message, label=label: progress(f"{label}: {message}")).items():
            rows.append({"n": n, "implementation": name, "ns_per_quartic": ns})
    progress("done")
    print()
    print(markdown(rows))
    if options.json:
        with open(options.json, "w") as out:
            json.dump({**summary, "rows": rows}, out, indent=2)
            out.write("\n")


if __name__ == "__main__":
    main()
