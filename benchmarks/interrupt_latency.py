"""Seconds from Ctrl-C (SIGINT) to KeyboardInterrupt during a long call.

Run after `pip install .`:

    python benchmarks/interrupt_latency.py [--repeat 3] [--at 0.2 0.8] [--busy-core] [--only CALL]

The calls: `QuarticMinimum` on 200 million quartics, `quartic_argmin` on
120 million (float32 arrays of shapes (12000, 1) and (1, 10000) broadcast
together), and `dry_run(100_000_000)`. For each, fresh interpreters first
make the call uninterrupted --repeat times, whose median is its duration;
then, for each fraction given to --at, fresh interpreters make it again and
are sent SIGINT that fraction of the duration after the call has begun.
Printed per run: the time from the signal to the moment the child's handler
ran (when the call asked) and to the moment it caught KeyboardInterrupt
(all read from the system clock); then the median of the latter over the
runs that the signal reached before the call had ended.

With --busy-core, a process spinning in a loop is pinned to the last CPU the
benchmark may use, and the child's OpenMP threads are bound one to a CPU
(OMP_PLACES, OMP_PROC_BIND), so that the thread on that CPU gets about half
of it and lags far behind the others: the case where a call that asks only
while its calling thread works answers late.

QuarticMinimum's child needs about 4 GB of memory, the dry run's 2.4 GB,
quartic_argmin's 0.5 GB; the runs go one after the other.
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import time

# The handler notes when it ran: the call runs it when it asks, so the time
# from the signal to the handler is how long the call took to ask, and the
# rest, until KeyboardInterrupt is caught, how long it took to stop.
PREAMBLE = """
import os, signal, sys, time
import numpy as np
import Tarvex
handled = 0.0
def note_and_raise(signum, frame):
    global handled
    handled = time.time()
    raise KeyboardInterrupt
signal.signal(signal.SIGINT, note_and_raise)
"""

CALLS = {
    "QuarticMinimum": (
        """
n = 200_000_000
a = np.ones(n, np.float32)
b = np.full(n, -4, np.float32)
c = np.full(n, -1, np.float32)
d = np.full(n, 6, np.float32)
""",
        "Tarvex.QuarticMinimum(a, b, c, d, a, False)",
    ),
    "quartic_argmin": (
        """
rng = np.random.default_rng(0)
a = np.abs(rng.standard_normal((12_000, 1))).astype(np.float32)
b = rng.standard_normal((1, 10_000)).astype(np.float32)
c, d = np.float32(-2), np.float32(0.5)
""",
        "Tarvex.quartic_argmin(a, b, c, d)",
    ),
    "dry_run": ("", "Tarvex.dry_run(100_000_000)"),
}

# The outcome and the times are written past the module's own unflushed output.
CALL = """
sys.stderr.write("go\\n"); sys.stderr.flush()
try:
    {call}
    outcome = "finished"
except KeyboardInterrupt:
    outcome = "interrupted"
now = time.time()
sys.stdout.flush()
os.write(1, ("\\n%s %r %r\\n" % (outcome, handled, now)).encode())
"""


def one_run(what, env, after=None):
    """Run the call once, sending SIGINT `after` seconds into it if given.
    Returns the outcome, and the seconds from the start of the call (or from
    the signal) to the handler and to the end."""
    setup, call = CALLS[what]
    child = subprocess.Popen(
        [sys.executable, "-c", PREAMBLE + setup + CALL.format(call=call)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env=env,
    )
    try:
        line = child.stderr.readline()
        if line.strip() != "go":
            raise RuntimeError(f"child failed before the call: {line}{child.stderr.read()}")
        start = time.time()
        if after is not None:
            time.sleep(after)
            start = time.time()
            child.send_signal(signal.SIGINT)
        stdout, _ = child.communicate(timeout=900)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    outcome, handled, end = stdout.split()[-3:]
    return outcome, float(handled) - start, float(end) - start


def start_busy_core():
    """A spinning process on the last usable CPU, and the environment that
    binds the child's OpenMP threads one to each usable CPU."""
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 2:
        raise SystemExit("--busy-core needs at least two CPUs")
    hog = subprocess.Popen(
        [sys.executable, "-c", "while True: pass"],
        preexec_fn=lambda: os.sched_setaffinity(0, {cpus[-1]}),
    )
    env = dict(os.environ)
    env.update(
        OMP_NUM_THREADS=str(len(cpus)),
        OMP_PLACES=",".join(f"{{{cpu}}}" for cpu in cpus),
        OMP_PROC_BIND="close",
    )
    return hog, env


def measure(what, env, fractions, repeat):
    durations = [one_run(what, env)[2] for _ in range(repeat)]
    duration = statistics.median(durations)
    shown = ", ".join(f"{d:.2f}" for d in durations)
    print(f"{what}: {shown} s uninterrupted, median {duration:.2f} s", flush=True)
    for fraction in fractions:
        latencies = []
        for _ in range(repeat):
            outcome, handled, latency = one_run(what, env, fraction * duration)
            if outcome != "interrupted":
                print(f"{what} at {fraction:.0%}: {outcome} before the signal", flush=True)
                continue
            latencies.append(latency)
            print(
                f"{what} at {fraction:.0%}: handler {handled * 1e3:.1f} ms, "
                f"KeyboardInterrupt {latency * 1e3:.1f} ms after SIGINT",
                flush=True,
            )
        if latencies:
            median = statistics.median(latencies) * 1e3
            print(f"{what} at {fraction:.0%}: median {median:.1f} ms over {len(latencies)} runs", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument(
        "--at", type=float, nargs="+", default=[0.2, 0.8], help="fractions of the call's duration"
    )
    parser.add_argument("--busy-core", action="store_true", help="keep one CPU busy with another process")
    parser.add_argument("--only", choices=sorted(CALLS), action="append", help="measure these calls only")
    args = parser.parse_args()
    hog, env = start_busy_core() if args.busy_core else (None, dict(os.environ))
    try:
        for what in CALLS:
            if not args.only or what in args.only:
                measure(what, env, args.at, args.repeat)
    finally:
        if hog is not None:
            hog.kill()
            hog.wait()


if __name__ == "__main__":
    sys.exit(main())
