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
FINFO = np.finfo(F32)
SMALLEST_SUBNORMAL = np.nextafter(F32(0), F32(1))  # finfo has it only from NumPy 1.22

# Values where the conversion or the solver changes behaviour: signed zeros,
# infinities, NaNs, the ends of the float32 range and of its subnormals,
# magnitudes whose Q or R overflow when scaled by 100000 or underflow, and
# float64 values that overflow or underflow on the way to float32.
SPECIAL_VALUES = np.array(
    [
        0.0,
        -0.0,
        1.0,
        -1.0,
        0.5,
        2.0,
        -3.0,
        -6.0,
        8.0,
        np.inf,
        -np.inf,
        np.nan,
        -np.nan,
        FINFO.max,
        -FINFO.max,
        FINFO.tiny,
        -FINFO.tiny,
        SMALLEST_SUBNORMAL,
        -SMALLEST_SUBNORMAL,
        FINFO.tiny - SMALLEST_SUBNORMAL,
        1e-5,
        -1e-20,
        1e-40,
        1e20,
        1e34,
        -1e34,
        3e38,
        3.5e38,
        -3.5e38,
        1e-46,
    ],
    dtype=np.float64,
)

# Under AddressSanitizer the address space holds terabytes of shadow memory and
# freed blocks wait in quarantine, so limits on the address space and
# resident-size measurements mean nothing there; its leak checker takes over.
SANITIZED = _tarvex_testing.sanitized
needs_plain_allocator = pytest.mark.skipif(
    SANITIZED, reason="address-space limits and resident size are meaningless under AddressSanitizer"
)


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


# Batches of n quartics as four float32 arrays (a, b, c, d), the same for the
# same seed.


def _integer_columns(rng, n):
    a, b, c, d = rng.integers(-100, 101, size=(4, n)).astype(F32)
    a[a == 0] = 1
    return a, b, c, d


def integer_batch(n, seed=0):
    """Whole coefficients from -100 to 100, as the benchmark draws them; no zero leading term."""
    return _integer_columns(np.random.default_rng(seed), n)


def normal_batch(n, seed=0):
    return tuple(np.random.default_rng(seed).standard_normal((4, n)).astype(F32))


def random_batch(n, seed=0):
    """Integer coefficients from -100 to 100 (no zero leading term) mixed with
    continuous ones, so both the one-root and the three-root branch run."""
    rng = np.random.default_rng(seed)
    ints = _integer_columns(rng, n)
    floats = rng.standard_normal((4, n)).astype(F32)
    pick = rng.random(n) < 0.5
    return [np.where(pick, i, f) for i, f in zip(ints, floats)]


def wide_batch(n, seed=0):
    """Magnitudes from 1e-30 to 1e30 and both signs, some coefficients zero:
    overflow, underflow and the quantisation's extremes."""
    rng = np.random.default_rng(seed)
    values = rng.choice([-1, 1], (4, n)) * 10.0 ** rng.uniform(-30, 30, (4, n))
    values[1:][rng.random((3, n)) < 0.1] = 0
    return tuple(values.astype(F32))


def special_batch(n=0, seed=0):
    """Every combination of four of the special values as float32, however
    many n asks for."""
    with np.errstate(over="ignore"):
        values = SPECIAL_VALUES.astype(F32)
    values = values[np.unique(values.view(np.uint32), return_index=True)[1]]
    rows = np.stack(np.meshgrid(values, values, values, values, indexing="ij"), axis=-1).reshape(-1, 4)
    return tuple(rows.T.copy())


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
    the reference leaves the payload to the arithmetic. A result array must
    be float32 itself, not merely convertible."""
    if isinstance(got, np.ndarray):
        assert got.dtype == F32, got.dtype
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
