"""Helpers shared by the test modules."""

import os
import signal
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import _tarvex_testing
import Tarvex

F32 = np.float32

# Under AddressSanitizer the address space holds terabytes of shadow memory and
# freed blocks wait in quarantine, so limits on the address space and
# resident-size measurements mean nothing there; its leak checker takes over.
SANITIZED = _tarvex_testing.sanitized
needs_plain_allocator = pytest.mark.skipif(
    SANITIZED, reason="address-space limits and resident size are meaningless under AddressSanitizer"
)
needs_dry_run = pytest.mark.skipif(not hasattr(Tarvex, "dry_run"), reason="dry_run not registered")


def f32(values):
    return np.asarray(values, dtype=F32)


def solve(a, b, c, d, e=None, use_gpu=False):
    """Solve with the constant term defaulted, since it never matters."""
    if e is None:
        e = np.zeros(np.shape(a), F32)
    return Tarvex.QuarticMinimum(a, b, c, d, e, use_gpu)


def solve_rows(rows):
    """Solve a list of (a, b, c, d) tuples as one batch."""
    columns = f32(rows).reshape(-1, 4).T.copy()
    return solve(*columns)


def random_batch(n, seed=0):
    """Integer coefficients from -100 to 100 (no zero leading term) mixed with
    continuous ones, so both the one-root and the three-root branch run."""
    rng = np.random.default_rng(seed)
    ints = rng.integers(-100, 101, size=(4, n)).astype(F32)
    ints[0][ints[0] == 0] = 1
    floats = rng.standard_normal((4, n)).astype(F32)
    pick = rng.random(n) < 0.5
    return [np.where(pick, i, f) for i, f in zip(ints, floats)]


def run_python(code, env=None, timeout=300):
    """Run code in a fresh interpreter; the module writes to the C++ stdout,
    which only a separate process captures faithfully. On a timeout the whole
    process group is killed, so that children (a hung fork pool's workers, say)
    do not outlive the test."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    with subprocess.Popen(
        [sys.executable, "-c", textwrap.dedent(code)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env=full_env,
        start_new_session=True,
    ) as process:
        try:
            stdout, stderr = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            raise
    return subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)


def assert_same_bits(got, want):
    """Equal bit for bit, signed zeros included; NaN matches any NaN, since
    the reference leaves the payload to the arithmetic."""
    got, want = np.asarray(got, F32), np.asarray(want, F32)
    assert got.shape == want.shape
    nan = np.isnan(want)
    np.testing.assert_array_equal(np.isnan(got), nan)
    differ = np.flatnonzero(got.view(np.uint32)[~nan] != want.view(np.uint32)[~nan])
    assert differ.size == 0, (
        f"{differ.size} of {nan.size} results differ, first at index "
        f"{np.flatnonzero(~nan)[differ[0]]}: {got[~nan][differ[0]]!r} != {want[~nan][differ[0]]!r}"
    )


def overflow_batch(n, seed=0):
    """Quartics whose single-precision intermediates overflow, or nearly:
    |b/a| from 1e5 to the largest ratio of two floats, a from subnormal to 1,
    c and d anywhere in the float range, both signs, some zero; mixed with
    ordinary integer quartics so that a tile holds both kinds."""
    rng = np.random.default_rng(seed)

    def magnitudes(low, high):
        return rng.choice([-1.0, 1.0], n) * 10.0 ** rng.uniform(low, high, n)

    a = magnitudes(-45, 0)
    b = np.clip(a * magnitudes(5, 84), -3.4e38, 3.4e38)
    c = magnitudes(-10, 38)
    d = magnitudes(-10, 38)
    c[rng.random(n) < 0.3] = 0
    d[rng.random(n) < 0.3] = 0
    columns = np.stack([a, b, c, d]).astype(F32)
    columns[0][columns[0] == 0] = F32(1e-45)
    ordinary = rng.random(n) < 0.2
    columns[:, ordinary] = rng.integers(1, 101, (4, int(ordinary.sum())))
    return tuple(columns)
