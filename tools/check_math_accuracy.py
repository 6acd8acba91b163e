#!/usr/bin/env python3
"""Build and run the exhaustive checker for solver/kernels/.

For each of -march=x86-64 (SSE2), x86-64-v3 (AVX2+FMA) and x86-64-v4
(AVX-512) this compiles tools/math_accuracy/ with g++, reports which kernel
loops GCC auto-vectorised (-fopt-info-vec-optimized), and runs all 2^32 float
bit patterns through every kernel, vectorised and scalar.  One build (v4 by
default) also compares every result with a higher-precision reference.  The
output hashes of every build must equal the ones stored in
tools/math_accuracy/expected_hashes.txt.  Each build also checks the solver's
division by constants (divide_exactly) against the float division for all
2^32 floats.

    python3 tools/check_math_accuracy.py            # everything, ~15 min on 2 cores
    python3 tools/check_math_accuracy.py --only cbrt
    python3 tools/check_math_accuracy.py --division # only the division check
    python3 tools/check_math_accuracy.py --update   # store the hashes of this run
    python3 tools/check_math_accuracy.py --isa x86-64-v3 --accuracy-isa x86-64-v3

Exit status is 0 only if every check passes.
"""

import argparse
import os
import re
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "tools", "math_accuracy")
ISAS = ["x86-64", "x86-64-v3", "x86-64-v4"]
FUNCTIONS = ["round_half_away", "acos", "cos", "cbrt"]
HASHES = os.path.join(SRC, "expected_hashes.txt")

# The flags the solver must use too: -ffp-contract=off is what makes the
# results ISA-independent; -fno-math-errno lets sqrt be an instruction;
# -fno-trapping-math lets GCC if-convert the selects.  Neither of the last two
# changes any result in the default floating-point environment.
RELAXED = ["-fno-math-errno", "-fno-trapping-math"]
BASE = [
    "-std=c++17",
    "-O3",
    "-ffp-contract=off",
    "-DTARVEX_FP_CONTRACT_OFF",
    "-fopenmp",
    "-Wall",
    "-Wextra",
    "-I",
    os.path.join(ROOT, "solver"),
]
FLAGS = BASE[:2] + RELAXED + BASE[2:]
# Same as -march=x86-64-v4 but without the two relaxations: GCC then keeps the
# errno path of sqrt and the trapping-safe branches, so fewer loops vectorise,
# but the output hash must not change.
STRICT = "x86-64-v4-strict-fp"
NO_VEC = ["-fno-tree-vectorize", "-fno-tree-slp-vectorize"]


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, text=True, **kw)


def loop_lines():
    """Line number of each kernel loop in loops.inc, for -fopt-info."""
    lines = {}
    with open(os.path.join(SRC, "loops.inc")) as f:
        fn = None
        for no, line in enumerate(f, 1):
            m = re.match(r"void (\w+)_loop\(", line)
            if m:
                fn = m.group(1)
            elif fn and line.lstrip().startswith("for ("):
                lines[no] = fn
                fn = None
    return lines


def build(isa, cxx):
    out = os.path.join(ROOT, "build", "math_accuracy", isa)
    os.makedirs(out, exist_ok=True)
    march = ["-march=" + isa]
    flags = FLAGS
    if isa == STRICT:
        march = ["-march=x86-64-v4"]
        flags = [f for f in FLAGS if f not in RELAXED]
    info = run(
        [
            cxx,
            *flags,
            *march,
            "-fopt-info-vec-optimized",
            "-c",
            os.path.join(SRC, "loops_vec.cc"),
            "-o",
            os.path.join(out, "loops_vec.o"),
        ],
        capture_output=True,
    ).stderr
    run(
        [
            cxx,
            *flags,
            *march,
            *NO_VEC,
            "-c",
            os.path.join(SRC, "loops_scalar.cc"),
            "-o",
            os.path.join(out, "loops_scalar.o"),
        ]
    )
    exe = os.path.join(out, "check")
    run(
        [
            cxx,
            *flags,
            *march,
            os.path.join(SRC, "check.cc"),
            os.path.join(SRC, "division.cc"),
            os.path.join(out, "loops_vec.o"),
            os.path.join(out, "loops_scalar.o"),
            "-lquadmath",
            "-o",
            exe,
        ]
    )
    widths = {}
    lines = loop_lines()
    for m in re.finditer(r"loops\.inc:(\d+):\d+: optimized: loop vectorized using (\d+) byte vectors", info):
        fn = lines.get(int(m.group(1)))
        if fn:
            widths.setdefault(fn, set()).add(int(m.group(2)) * 8)
    return exe, widths


def read_hashes():
    """The stored output hash of each kernel: `name hash` per line, # comments."""
    stored = {}
    if os.path.exists(HASHES):
        with open(HASHES) as f:
            for line in f:
                fields = line.split("#", 1)[0].split()
                if len(fields) == 2:
                    stored[fields[0]] = fields[1]
    return stored


def write_hashes(stored):
    with open(HASHES, "w") as f:
        f.write(
            "# Hash of all 2^32 (input, output) pairs of each kernel in solver/kernels/,\n"
            "# the same for every instruction set. Checked and rewritten (--update) by\n"
            "# tools/check_math_accuracy.py.\n"
        )
        for fn in FUNCTIONS:
            if fn in stored:
                f.write(f"{fn} {stored[fn]}\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--only", choices=FUNCTIONS, help="check one function")
    ap.add_argument(
        "--isa",
        action="append",
        choices=ISAS + [STRICT],
        help="builds to run (default: the three ISA levels)",
    )
    ap.add_argument(
        "--accuracy-isa",
        default="x86-64-v4",
        choices=ISAS + ["none"],
        help="build that also runs the reference comparison",
    )
    ap.add_argument(
        "--strict-fp",
        action="store_true",
        help="also hash a -march=x86-64-v4 build without -fno-math-errno/-fno-trapping-math",
    )
    ap.add_argument(
        "--division", action="store_true", help="only check the division by constants, on each build"
    )
    ap.add_argument(
        "--update",
        action="store_true",
        help="store this run's hashes in expected_hashes.txt instead of comparing with them",
    )
    ap.add_argument("--cxx", default=os.environ.get("CXX", "g++"))
    args = ap.parse_args()
    if args.division:
        args.accuracy_isa = "none"
    isas = list(args.isa or ISAS)
    if args.strict_fp and STRICT not in isas:
        isas.append(STRICT)
    if args.accuracy_isa != "none" and args.accuracy_isa not in isas:
        isas.append(args.accuracy_isa)
    ok = True
    vec_expect = {"x86-64-v3": 256, "x86-64-v4": 512}
    hashes = {}
    print(f"compiler: {run([args.cxx, '--version'], capture_output=True).stdout.splitlines()[0]}")
    print(
        f"flags: {' '.join(f for f in FLAGS if not f.startswith('-W') and f != '-I' and not f.startswith('/'))}"
    )
    for isa in isas:
        exe, widths = build(isa, args.cxx)
        print(
            f"\n=== -march={isa} ==="
            if isa != STRICT
            else "\n=== -march=x86-64-v4 without -fno-math-errno -fno-trapping-math ==="
        )
        for fn in FUNCTIONS:
            w = widths.get(fn)
            desc = (
                "vectorised, " + "/".join(f"{b}-bit" for b in sorted(w, reverse=True))
                if w
                else "NOT vectorised"
            )
            print(f"  auto-vectorisation of `out[i] = kernels::{fn}(in[i])`: {desc}")
            if isa in vec_expect and (not w or vec_expect[isa] not in w):  # not required of STRICT
                ok = False
        modes = ["--division"] if args.division or not args.only else []
        if not args.division:
            modes.insert(0, "--accuracy" if isa == args.accuracy_isa else "--hash")
        for mode in modes:
            cmd = [exe, mode] + ([args.only] if args.only and mode != "--division" else [])
            t0 = time.time()
            res = subprocess.run(cmd, text=True, capture_output=True)
            print("  " + res.stdout.rstrip().replace("\n", "\n  "))
            print(f"  ({time.time() - t0:.0f} s)")
            if res.returncode != 0:
                ok = False
                print(res.stderr)
            for m in re.finditer(r"^(\w+)\s+hash ([0-9a-f]{16})", res.stdout, re.M):
                hashes.setdefault(m.group(1), {})[isa] = m.group(2)
    if args.division:
        print("\nOVERALL:", "PASS" if ok else "FAIL")
        return 0 if ok else 1
    stored = read_hashes()
    print(f"\n=== output hashes (all 2^32 inputs), stored in {os.path.relpath(HASHES, ROOT)} ===")
    for fn in FUNCTIONS:
        if fn not in hashes:
            continue
        h = hashes[fn]
        same = len(set(h.values())) == 1
        ok &= same
        if args.update and same:
            verdict = (
                "identical, stored" if stored.get(fn) != next(iter(h.values())) else "identical, unchanged"
            )
            stored[fn] = next(iter(h.values()))
        elif args.update:
            verdict = "DIFFERENT, not stored"
        else:
            expected = stored.get(fn)
            matches = same and expected == next(iter(h.values()))
            ok &= matches
            verdict = (
                "identical, as stored"
                if matches
                else "DIFFERENT"
                if not same
                else "NOT STORED (run with --update)"
                if expected is None
                else f"CHANGED, stored {expected}"
            )
        print(f"  {fn:16} " + "  ".join(f"{isa}={h[isa]}" for isa in isas if isa in h) + "  " + verdict)
    if args.update and ok:
        write_hashes(stored)
    print("\nOVERALL:", "PASS" if ok else "FAIL")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
