"""Many Python threads calling QuarticMinimum at once get exactly what
sequential calls get."""

import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import Tarvex
from support import random_batch, solve

THREADS = 12
ROUNDS = 15


@pytest.fixture(autouse=True)
def frequent_thread_switches():
    # The interpreter hands the lock over every microsecond instead of every
    # 5 ms, so the threads' calls interleave as finely as they can.
    previous = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(previous)


def run_together(jobs):
    """Run every job ROUNDS times on its own thread, all threads released at
    once; return each thread's list of outcomes (result bytes or exception type)."""
    barrier = threading.Barrier(len(jobs))

    def repeat(job):
        barrier.wait()
        outcomes = []
        for _ in range(ROUNDS):
            try:
                outcomes.append(job().tobytes())
            except Exception as error:
                outcomes.append(type(error))
        return outcomes

    with ThreadPoolExecutor(len(jobs)) as pool:
        return list(pool.map(repeat, jobs, timeout=600))


# Each thread's batch differs in size, values and form, so that conversions,
# copies and solves of different lengths overlap.
FORMS = {
    "float32": lambda x: x,
    "float64": lambda x: x.astype(np.float64),
    "strided": lambda x: np.repeat(x, 2)[::2],
    "reversed": lambda x: x[::-1].copy()[::-1],
    "list": lambda x: x.tolist(),
}


def different_jobs():
    jobs = []
    for k in range(THREADS):
        form = list(FORMS.values())[k % len(FORMS)]
        a, b, c, d = (form(x) for x in random_batch(1 + 1777 * k, seed=k))
        jobs.append(lambda a=a, b=b, c=c, d=d: Tarvex.QuarticMinimum(a, b, c, d, 0.0, False))
    return jobs


def test_threads_on_different_inputs_match_sequential_calls():
    jobs = different_jobs()
    sequential = [job().tobytes() for job in jobs]
    for expected, outcomes in zip(sequential, run_together(jobs)):
        assert outcomes == [expected] * ROUNDS


def test_threads_on_shared_inputs_match_sequential_calls():
    a, b, c, d = random_batch(20_000, seed=7)
    view = b[::-1]  # shared, and copied by every call
    before = [x.copy() for x in (a, b, c, d)]
    expected = solve(a, view, c, d).tobytes()
    jobs = [lambda: solve(a, view, c, d)] * THREADS
    for outcomes in run_together(jobs):
        assert outcomes == [expected] * ROUNDS
    for x, original in zip((a, b, c, d), before):
        np.testing.assert_array_equal(x, original)


def test_errors_on_some_threads_leave_the_others_untouched():
    a, b, c, d = random_batch(5000, seed=9)
    good = lambda: solve(a, b, c, d)  # noqa: E731
    failing = [
        lambda: solve(a, b[:10], c, d),  # ValueError
        lambda: solve(a.reshape(50, 100), b, c, d),  # RuntimeError
        lambda: Tarvex.QuarticMinimum(a, b, c, d, object(), False),  # TypeError
    ]
    expected = good().tobytes()
    jobs = [good if k % 2 == 0 else failing[k // 2 % 3] for k in range(THREADS)]
    outcomes = run_together(jobs)
    for k, got in enumerate(outcomes):
        if k % 2 == 0:
            assert got == [expected] * ROUNDS
        else:
            assert got == [(ValueError, RuntimeError, TypeError)[k // 2 % 3]] * ROUNDS
