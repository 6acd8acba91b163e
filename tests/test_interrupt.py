"""Long calls run Python's signal handlers while they work: Ctrl-C stops
them with KeyboardInterrupt, and the process carries on as before."""

import signal
import subprocess
import sys
import textwrap
import time

import pytest

from support import run_python

# A timer signal every millisecond. Without a look at pending signals during
# the call, the interpreter runs the handler at most once or twice before the
# call and as often after it until the timer stops, however long the call
# takes (pending signals of one kind are a single flag); a fifth run proves
# that it ran while the call worked. One array of 50 million values serves
# as all four coefficients.
TICKING = """
import resource, signal, time
import numpy as np
import Tarvex

def resident_mib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * resource.getpagesize() / 2**20

class Stop(Exception):
    pass

x = np.linspace(-3, 3, 50_000_000, dtype=np.float32)
small = x[::1_000_001].copy()
clean = Tarvex.QuarticMinimum(x, x, x, x, x, False).tobytes()
want = Tarvex.QuarticMinimum(small, small, small, small, small, False).tobytes()
before = resident_mib()
ticks = []

def tick(*_):
    ticks.append(1)
    if len(ticks) == {raise_at}:
        raise Stop

signal.signal(signal.SIGALRM, tick)
signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
try:
    got = Tarvex.QuarticMinimum(x, x, x, x, x, False)
    outcome = "finished"
except Stop:
    got, outcome = None, "stopped"
finally:
    signal.setitimer(signal.ITIMER_REAL, 0)
print(outcome, len(ticks) >= 5, got is None or got.tobytes() == clean)
del got
# The same arrays solve as before, and the stopped call's result is gone.
print(Tarvex.QuarticMinimum(small, small, small, small, small, False).tobytes() == want)
print(resident_mib() - before < 100)
"""


@pytest.mark.slow
def test_signal_handlers_run_during_a_long_call_without_changing_it():
    done = run_python(TICKING.format(raise_at=0), timeout=600)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["finished", "True", "True", "True", "True"]


@pytest.mark.slow
def test_an_exception_from_a_handler_ends_the_call():
    done = run_python(TICKING.format(raise_at=5), timeout=600)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["stopped", "True", "True", "True", "True"]


def start_child(code):
    return subprocess.Popen(
        [sys.executable, "-c", textwrap.dedent(code)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        start_new_session=True,
    )


def interrupt_after_line(child, line, delay=0.05, then=None):
    """Send SIGINT a little after the child has written the line (and once
    more after it has written `then`); return everything it writes. The
    timeout only bounds a hang: a call that does not stop still ends long
    before it, and the output shows that it ran on."""
    seen = []
    try:
        for wanted in (line, then):
            if wanted is None:
                break
            for text in child.stdout:
                seen.append(text)
                if text.strip() == wanted:
                    break
            else:
                break
            time.sleep(delay)
            child.send_signal(signal.SIGINT)
        rest, errors = child.communicate(timeout=600)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    return "".join(seen) + rest, errors


# Ctrl-C twice during one call on 200 million quartics (1.6 GB with the
# result): the first only takes note and says so, the parent then sends the
# second, which raises KeyboardInterrupt. Had the call not looked for signals,
# both would wait for its end and then run as one. Afterwards the same call
# on a few values gives the usual bits.
CTRL_C_CHILD = """
import os, signal
import numpy as np
import Tarvex

x = np.linspace(-3, 3, 200_000_000, dtype=np.float32)
small = x[::1_000_001].copy()
want = Tarvex.QuarticMinimum(small, small, small, small, small, False).tobytes()

def first_then_default(signum, frame):
    signal.signal(signal.SIGINT, signal.default_int_handler)
    os.write(1, b"noted\\n")

signal.signal(signal.SIGINT, first_then_default)
print("go", flush=True)
try:
    Tarvex.QuarticMinimum(x, x, x, x, x, False)
    print("finished")
except KeyboardInterrupt:
    print("interrupted")
print(Tarvex.QuarticMinimum(small, small, small, small, small, False).tobytes() == want)
"""


@pytest.mark.slow
def test_ctrl_c_stops_a_long_call_and_the_process_carries_on():
    child = start_child(CTRL_C_CHILD)
    out, errors = interrupt_after_line(child, "go", then="noted")
    assert out.split() == ["go", "noted", "interrupted", "True"], errors


# The child sets the usual Ctrl-C handler itself: a parent that ignores
# SIGINT (a test runner, say) hands that on.
DRY_RUN_CHILD = """
import os, signal, sys
import Tarvex

signal.signal(signal.SIGINT, signal.default_int_handler)

try:
    Tarvex.dry_run(50_000_000)
except KeyboardInterrupt:
    sys.stdout.flush()
    os.write(1, b"interrupted\\n")
Tarvex.dry_run(1)
"""


@pytest.mark.slow
@pytest.mark.parametrize(
    "after, never",
    [
        ("generating data...", "done!"),  # during the random fill
        ("####################### CPU ##########################", "avgTime (ms):"),  # a run
    ],
    ids=["fill", "runs"],
)
def test_ctrl_c_stops_the_dry_run(after, never):
    out, errors = interrupt_after_line(start_child(DRY_RUN_CHILD), after)
    lines = out.splitlines()
    assert "interrupted" in lines, errors
    # The interrupted report stops short; only the next dry run, which runs
    # as usual, writes the line. (Unflushed lines may come out late, so the
    # whole output is searched.)
    assert sum(line.startswith(never) for line in lines) == 1, out


# Two threads, each solving one row of the result: the first row's quartics
# ((x - 1)⁴) solve over three times as fast as the second's (a minimum at
# 1e-300, which takes the extra Newton steps), so the first thread is done
# long before the second. Ctrl-C comes once the first row is written, from a
# thread of the child's own; the calling thread has no share left to work
# on, yet the call must stop with much of the second row unwritten. Then the
# same call on a few quartics gives the usual bits.
LAGGING_ARGMIN_CHILD = """
import os, signal, threading, time
import numpy as np
import Tarvex

signal.signal(signal.SIGINT, signal.default_int_handler)
row = 8_000_000
a = np.broadcast_to(1.0, (1, row))
b = np.array([[-4.0], [0.0]])
c = np.array([[6.0], [1.0]])
d = np.array([[-4.0], [-2e-300]])
want = Tarvex.quartic_argmin(a[:, :5], b, c, d).tobytes()
out = np.full((2, row), 7.0)
entered = threading.Event()

def interrupt():
    entered.wait()
    while out[0, -1] == 7.0:
        time.sleep(0.0005)
    os.kill(os.getpid(), signal.SIGINT)

threading.Thread(target=interrupt, daemon=True).start()
try:
    entered.set()
    Tarvex.quartic_argmin(a, b, c, d, out=out)
    print("finished")
except KeyboardInterrupt:
    print("interrupted", int((out[1] == 7.0).sum()), row)
print(Tarvex.quartic_argmin(a[:, :5], b, c, d).tobytes() == want)
"""


@pytest.mark.slow
def test_ctrl_c_stops_quartic_argmin_while_the_other_thread_lags():
    done = run_python(LAGGING_ARGMIN_CHILD, env={"OMP_NUM_THREADS": "2"})
    assert done.returncode == 0, done.stderr
    words = done.stdout.split()
    assert words[0] == "interrupted", done.stdout
    unwritten, row = int(words[1]), int(words[2])
    # More than a tenth of the second row left: the call stopped while the
    # lagging thread was still at work, not when it had finished.
    assert row // 10 < unwritten <= row
    assert words[3] == "True"
