"""The random coefficients: engine, draw mapping, order and spread."""

import functools
import math

import numpy as np
import pytest

import _tarvex_testing as testing
import reference_fill
from reference_fill import SCALING
from support import run_python

STANDARD_CHECK = 9981545732273789042  # 10000th output of a default-seeded mt19937_64


@functools.cache
def reference(n, seed):
    return np.array(reference_fill.fill(n, seed), np.float32)


def seeded(n, seed, threads=0, spare=0):
    target = np.full(n + spare, np.nan, np.float32)
    testing.fill_seeded(target, n, seed, threads)
    return target


@pytest.mark.parametrize(
    "draws",
    [
        pytest.param(lambda seed, count: testing.engine_draws(seed, count).tolist(), id="engine"),
        pytest.param(reference_fill.draws, id="python-reference"),
    ],
)
def test_engine_and_reference_meet_the_standard_check(draws):
    assert draws(5489, 10_000)[-1] == STANDARD_CHECK


@pytest.mark.parametrize("seed", [0, 1, 5489, 2**31, 2**32 - 1])
def test_engine_draws_equal_the_reference(seed):
    assert testing.engine_draws(seed, 3000).tolist() == reference_fill.draws(seed, 3000)


@pytest.mark.parametrize(
    "z, expected",
    [
        (0, -100),
        (SCALING - 1, -100),
        (SCALING, -99),
        (100 * SCALING - 1, -1),
        (100 * SCALING, 0),
        (101 * SCALING - 1, 0),
        (101 * SCALING, 1),
        (200 * SCALING - 1, 99),
        (200 * SCALING, 100),
        (18446744073709551464, 100),  # the largest accepted draw
        (18446744073709551465, None),  # the limit itself
        (18446744073709551515, None),
        (2**64 - 1, None),
    ],
)
def test_draw_mapping_at_boundaries(z, expected):
    assert testing.coefficient_from_draw(z) == expected


@pytest.mark.parametrize("seed", [0, 42, 2**32 - 1])
@pytest.mark.parametrize("n", [1, 311, 313, 10_000])
def test_single_thread_writes_accepted_draws_in_order(n, seed):
    filled = seeded(n, seed, threads=1, spare=5)
    np.testing.assert_array_equal(filled[:n], reference(n, seed))
    assert np.isnan(filled[n:]).all()


@pytest.mark.parametrize("threads", [0, 2, 3, 7])
def test_any_team_writes_the_single_thread_sequence(threads):
    n, seed = 100_003, 20240611
    filled = seeded(n, seed, threads=threads, spare=9)
    assert np.isnan(filled[n:]).all()
    np.testing.assert_array_equal(filled[:n], reference(n, seed))


def fill_on_device(target, n):
    testing.fill_from_device(target, n)


def fill_from_seed(target, n):
    testing.fill_seeded(target, n, 7)


@pytest.mark.parametrize("fill", [fill_on_device, fill_from_seed])
@pytest.mark.parametrize("n", [0, -1, -(2**31)])
def test_no_element_written_for_empty_or_negative_count(fill, n):
    target = np.full(8, 42.0, np.float32)
    fill(target, n)
    assert (target == 42.0).all()


def test_device_fill_holds_whole_numbers_in_range():
    n = 200_000
    target = np.full(n, np.nan, np.float32)
    testing.fill_from_device(target, n)
    assert (target == np.round(target)).all()
    assert target.min() == -100 and target.max() == 100


def test_device_fill_seeds_every_call_afresh():
    first, second = np.empty(1000, np.float32), np.empty(1000, np.float32)
    testing.fill_from_device(first, 1000)
    testing.fill_from_device(second, 1000)
    assert not np.array_equal(first, second)


def chi_square_upper_tail(statistic, degrees):
    """P(X >= statistic) for an even number of degrees of freedom, where the
    chi-square tail equals a Poisson distribution function exactly."""
    assert degrees % 2 == 0
    mean = statistic / 2
    return math.fsum(math.exp(i * math.log(mean) - mean - math.lgamma(i + 1)) for i in range(degrees // 2))


def test_values_are_uniform_over_all_201():
    per_value = 20_000
    filled = seeded(201 * per_value, seed=99)
    counts = np.bincount((filled + 100).astype(np.int64), minlength=201)
    assert len(counts) == 201
    statistic = float(((counts - per_value) ** 2).sum()) / per_value
    assert chi_square_upper_tail(statistic, 200) > 1e-3, (statistic, counts.min(), counts.max())


FORK_SCRIPT = """
import os, signal, sys
import numpy as np
import _tarvex_testing as testing

n = 50_000
parent = np.empty(n, np.float32)
testing.fill_seeded(parent, n, 5, 2)  # the parent's thread team now exists
pid = os.fork()
if pid == 0:
    signal.alarm(60)  # a child stuck on the lost team must not outlive the test
    child = np.empty(n, np.float32)
    testing.fill_seeded(child, n, 5, 2)
    os._exit(0 if np.array_equal(np.sort(child), np.sort(parent)) else 1)
_, status = os.waitpid(pid, 0)
print(os.waitstatus_to_exitcode(status))
"""


def test_fill_in_forked_child_completes():
    done = run_python(FORK_SCRIPT, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "0"
