"""Time and peak memory of `quartic_argmin` on broadcast, strided and
contiguous coefficients: read where they lie, against copying them first.

Run after `pip install .`:

    python benchmarks/argmin_layouts.py [--rounds 5] [--calls 3] [--main PYTHON]
    python benchmarks/argmin_layouts.py --in-process [--rounds 5] [--calls 3]

Ways, each case in a fresh interpreter per measurement, the ways taking
turns round by round so that they share the machine's noise:

- in-place: `quartic_argmin(a, b, c, d)` as it is.
- copy-first: the same build, each coefficient first made what the binding
  made of it before broadcast and strided arrays were read in place (a
  contiguous float64 array of the broadcast shape, `numpy.require` of
  `numpy.broadcast_to`; contiguous float32 and float64 arrays of the full
  shape and one-element arrays left as they are), copy included in the time,
  the result's dtype that of the coefficients as given.
- main (with --main): `quartic_argmin(a, b, c, d)` in another interpreter,
  one with another build installed (the main branch's, in a venv of its own).

With --in-process, in-place and copy-first take turns call by call in one
interpreter instead, and the fastest call of each is printed with their
ratio: on a busy machine, the steadier comparison (no peaks then).

Time: the median over the rounds of each round's fastest of --calls calls,
and the fastest call of all (on a busy machine the steadier figure).
Peak: the most resident memory above the start during one call (Linux's
VmHWM, reset through /proc/self/clear_refs before the call), in MiB, beside
the result's size. The coefficients of every case are built before the
measurement starts.
"""

import argparse
import json
import statistics
import subprocess
import sys
import time

CASES = {
    "broadcast (5000,1)x(1,5000) float32": """
rng = np.random.default_rng(0)
args = [np.abs(rng.standard_normal((5000, 1))).astype(np.float32),
        rng.standard_normal((1, 5000)).astype(np.float32), np.float32(-2), np.float32(0.5)]""",
    "broadcast (5000,1)x(1,5000) float64": """
rng = np.random.default_rng(0)
args = [np.abs(rng.standard_normal((5000, 1))), rng.standard_normal((1, 5000)),
        rng.standard_normal(5000), 0.5]""",
    "broadcast (2000,1,1)x(1,2000,3) int16 and float64": """
rng = np.random.default_rng(0)
args = [rng.integers(1, 100, (2000, 1, 1)).astype(np.int16), rng.standard_normal((1, 2000, 3)),
        -2.0, rng.standard_normal(3)]""",
    "strided x[::2] 10M float64": """
rng = np.random.default_rng(0)
args = [x[::2] for x in rng.standard_normal((4, 20_000_000))]
args[0] = np.abs(args[0])""",
    "strided x[::2] 10M float32": """
rng = np.random.default_rng(0)
args = [x[::2] for x in rng.standard_normal((4, 20_000_000)).astype(np.float32)]
args[0] = np.abs(args[0])""",
    "transposed (3000,3000) float64": """
rng = np.random.default_rng(0)
args = [x.T for x in rng.standard_normal((4, 3000, 3000))]
args[0] = np.abs(args[0])""",
    "contiguous 10M float64": """
rng = np.random.default_rng(0)
args = list(rng.standard_normal((4, 10_000_000)))
args[0] = np.abs(args[0])""",
    "contiguous 10M float32": """
rng = np.random.default_rng(0)
args = list(rng.standard_normal((4, 10_000_000)).astype(np.float32))
args[0] = np.abs(args[0])""",
}

CHILD = """
import json, time
import numpy as np
import Tarvex

{build}

def copied_first(args):
    arrays = [np.asarray(x) for x in args]
    shape = np.broadcast_shapes(*(x.shape for x in arrays))
    float32 = all(x.dtype == np.float32 for x in arrays)
    out = []
    for x in arrays:
        plain = x.flags.c_contiguous and x.flags.aligned and x.dtype in (np.float32, np.float64)
        if not (x.size == 1 or (x.shape == shape and plain)):
            x = np.require(np.broadcast_to(x, shape), np.float64, "CA")
        out.append(x)
    return out, np.float32 if float32 else np.float64

def call():
    if {copy_first}:
        copies, dtype = copied_first(args)
        return Tarvex.quartic_argmin(*copies, dtype=dtype)
    return Tarvex.quartic_argmin(*args)

def peak_mib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM"):
                return int(line.split()[1]) / 1024

if {measure_peak}:
    with open("/proc/self/clear_refs", "w") as refs:
        refs.write("5")
    start = peak_mib()
    result = call()
    print(json.dumps({{"peak": peak_mib() - start, "result": result.nbytes / 2**20}}))
else:
    times = []
    for _ in range({calls}):
        t0 = time.perf_counter()
        result = call()
        times.append(time.perf_counter() - t0)
        del result
    print(json.dumps({{"time": min(times)}}))
"""


def in_process(cases, rounds, calls):
    """in-place and copy-first alternating call by call in this interpreter:
    on a busy machine, the steadier ratio."""
    print("case | in-place best ms | copy-first best ms | ratio", flush=True)
    for case in cases:
        code = CHILD.split("{build}")[1].split("def call():")[0]
        scope = {}
        exec("import numpy as np\nimport Tarvex\n" + CASES[case] + code, scope)
        best = {True: float("inf"), False: float("inf")}
        for _ in range(rounds * calls):
            for copy_first in (False, True):
                t0 = time.perf_counter()
                if copy_first:
                    copies, dtype = scope["copied_first"](scope["args"])
                    result = scope["Tarvex"].quartic_argmin(*copies, dtype=dtype)
                else:
                    result = scope["Tarvex"].quartic_argmin(*scope["args"])
                best[copy_first] = min(best[copy_first], time.perf_counter() - t0)
                del result
        ratio = best[False] / best[True]
        print(f"{case} | {best[False] * 1e3:.0f} | {best[True] * 1e3:.0f} | {ratio:.2f}", flush=True)


def measure(python, case, copy_first, measure_peak, calls):
    code = CHILD.format(build=CASES[case], copy_first=copy_first, measure_peak=measure_peak, calls=calls)
    done = subprocess.run([python, "-c", code], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise RuntimeError(f"{case}: {done.stderr}")
    return json.loads(done.stdout.splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--calls", type=int, default=3)
    parser.add_argument("--main", metavar="PYTHON", help="an interpreter with another build installed")
    parser.add_argument("--only", help="run the cases whose name contains this")
    parser.add_argument(
        "--in-process", action="store_true", help="time in-place and copy-first here, alternating"
    )
    args = parser.parse_args()
    if args.in_process:
        in_process([case for case in CASES if not args.only or args.only in case], args.rounds, args.calls)
        return
    ways = {"in-place": (sys.executable, False), "copy-first": (sys.executable, True)}
    if args.main:
        ways["main"] = (args.main, False)
    cases = [case for case in CASES if not args.only or args.only in case]
    header = ["case"] + [f"{way} ms" for way in ways] + [f"{way} best ms" for way in ways]
    header += [f"{way} peak MiB" for way in ways] + ["result MiB"]
    print(" | ".join(header), flush=True)
    for case in cases:
        times = {way: [] for way in ways}
        for round_number in range(args.rounds):
            order = list(ways) if round_number % 2 == 0 else list(reversed(ways))
            for way in order:
                python, copy_first = ways[way]
                times[way].append(measure(python, case, copy_first, False, args.calls)["time"])
        peaks = {way: measure(ways[way][0], case, ways[way][1], True, 1) for way in ways}
        row = [case]
        row += [f"{statistics.median(times[way]) * 1e3:.0f}" for way in ways]
        row += [f"{min(times[way]) * 1e3:.0f}" for way in ways]
        row += [f"{peaks[way]['peak']:.0f}" for way in ways]
        row.append(f"{peaks['in-place']['result']:.0f}")
        print(" | ".join(row), flush=True)


if __name__ == "__main__":
    sys.exit(main())
