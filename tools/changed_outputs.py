"""Which quartics of the fixed hash batches two builds answer differently.

    python tools/changed_outputs.py OLD_DIR NEW_DIR [--show 5]

OLD_DIR and NEW_DIR each hold an installed extension (for instance made with
`pip install --no-deps --target DIR .` from two commits). Each build solves
the batches of .ci/output_hash.py in an interpreter of its own; the script
prints, per batch, how many results differ in their bits (NaN payloads
aside), how many of those the new build solved again in double because a
single-precision value overflowed, and the first few with both answers.
"""

import argparse
import os
import subprocess
import sys
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[1]

WORKER = r"""
import runpy, sys
import numpy as np
hashes = runpy.run_path(sys.argv[1])
outputs = {}
for name, make, n in hashes["BATCHES"]:
    a, b, c, d = (np.asarray(x, np.float32) for x in make(n))
    outputs[name] = hashes["solve"](*make(n))
    outputs[name + ".coefficients"] = np.stack([a, b, c, d])
np.savez(sys.argv[2], **outputs)
"""


def outputs_of(build, target):
    env = {**os.environ, "PYTHONPATH": build}
    subprocess.run(
        [sys.executable, "-c", WORKER, str(ROOT / ".ci" / "output_hash.py"), target], env=env, check=True
    )
    return np.load(target)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--show", type=int, default=5)
    args = parser.parse_args()
    import tempfile

    with tempfile.TemporaryDirectory() as work:
        old = outputs_of(args.old, os.path.join(work, "old.npz"))
        new = outputs_of(args.new, os.path.join(work, "new.npz"))
        sys.path.insert(0, args.new)
        import _tarvex_testing as testing

        for name in (key for key in old.files if not key.endswith(".coefficients")):
            x, y = old[name], new[name]
            differ = (x.view(np.uint32) != y.view(np.uint32)) & ~(np.isnan(x) & np.isnan(y))
            a, b, c, d = new[name + ".coefficients"]
            retried = testing.single_precision_overflows(a, b, c, d)
            print(
                f"{name}: {int(differ.sum())} of {len(x)} differ, {int((differ & retried).sum())} of them retried"
            )
            for i in np.flatnonzero(differ)[: args.show]:
                print(f"  a, b, c, d = {a[i]!r}, {b[i]!r}, {c[i]!r}, {d[i]!r}: {x[i]!r} -> {y[i]!r}")


if __name__ == "__main__":
    main()
