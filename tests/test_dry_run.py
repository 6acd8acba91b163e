"""The dry-run benchmark: its report, its arguments and its data."""

import math
import re

import numpy as np
import pytest

import _tarvex_testing as testing
import Tarvex
from support import run_python

RULE = "#" * 54
HEADER = [RULE, "A quick test to evaluate overall functionality and performance", RULE]
PREPARATION = ["generating data...", "done!", "#" * 23 + " CPU " + "#" * 26, RULE, RULE]
NUMBER = r"-?(?:\d+(?:\.\d+)?(?:e[+-]\d\d+)?|inf|nan)"


def general_format(text):
    """The value as the C++ stream's default float formatting writes it."""
    return f"{float(text):g}"


def report_values(stdout):
    """Checks the report's twenty lines and returns its run times, x_min and
    average as printed."""
    lines = stdout.split("\n")
    assert lines[-1] == ""
    lines = lines[:-1]
    assert len(lines) == 20, stdout
    assert lines[:8] == HEADER + PREPARATION
    times = [re.fullmatch(r"Time \(ms\): (" + NUMBER + ")", line) for line in lines[8:18]]
    assert all(times), lines[8:18]
    x_min = re.fullmatch(r"x_min: (" + NUMBER + ")", lines[18])
    average = re.fullmatch(r"avgTime \(ms\): (" + NUMBER + ")", lines[19])
    assert x_min and average, lines[18:]
    times = [t.group(1) for t in times]
    for text in times + [x_min.group(1), average.group(1)]:
        assert general_format(text) == text
    return times, x_min.group(1), average.group(1)


@pytest.mark.parametrize(
    "argument, empty",
    [
        ("1", False),
        ("1000", False),
        ("0", True),
        ("True", False),
        ("False", True),
        ("__import__('numpy').int16(3)", False),
    ],
)
def test_report_shape(argument, empty):
    done = run_python(f"import Tarvex; print(Tarvex.dry_run({argument}), file=__import__('sys').stderr)")
    assert done.returncode == 0, done.stderr
    assert done.stderr == "None\n"
    times, x_min, average = report_values(done.stdout)
    run_times = [float(t) for t in times]
    assert all(t >= 0 for t in run_times)  # a monotonic clock never runs back
    assert float(average) == pytest.approx(np.float32(math.fsum(run_times)) / 10, rel=1e-4)
    if empty:
        assert x_min == "nan"
    else:
        assert math.isfinite(float(x_min))


def test_only_header_lines_are_flushed():
    # A raw write to the descriptor overtakes whatever still sits in the
    # stream's buffer, so it lands right after the last flushed line. An
    # unbuffered interpreter would unbuffer the C stream too.
    done = run_python(
        "import os, Tarvex; Tarvex.dry_run(3); os.write(1, b'mark\\n')", env={"PYTHONUNBUFFERED": ""}
    )
    assert done.returncode == 0, done.stderr
    lines = done.stdout.split("\n")
    assert lines[:9] == HEADER + PREPARATION + ["mark"]
    report_values("\n".join(lines[:8] + lines[9:]))


@pytest.mark.parametrize("n", [-1, -(2**31)])
def test_negative_count_fails_after_the_header(n, capfd):
    with pytest.raises(MemoryError) as info:
        Tarvex.dry_run(n)
    assert str(info.value) == "std::bad_array_new_length"
    assert capfd.readouterr().out == "\n".join(HEADER) + "\n"


@pytest.mark.parametrize(
    "args, kwargs",
    [
        pytest.param((2.0,), {}, id="float"),
        pytest.param((np.float64(3.0),), {}, id="numpy-float"),
        pytest.param((2**31,), {}, id="above-int32"),
        pytest.param((-(2**31) - 1,), {}, id="below-int32"),
        pytest.param(("5",), {}, id="string"),
        pytest.param((None,), {}, id="none"),
        pytest.param((), {"n": 1}, id="keyword"),
        pytest.param((), {}, id="no-argument"),
        pytest.param((1, 2), {}, id="two-arguments"),
    ],
)
def test_refused_arguments_print_nothing(args, kwargs, capfd):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        Tarvex.dry_run(*args, **kwargs)
    assert capfd.readouterr().out == ""


SEEDS = (11, 12, 13, 14, 15)


def one_thread_fill(n, seed):
    target = np.empty(n, np.float32)
    testing.fill_seeded(target, n, seed, 1)
    return target


@pytest.mark.parametrize("n", [0, 30_000])
def test_generated_quartics_have_no_zero_leading_coefficient(n):
    a, *rest = testing.generate_quartics_seeded(n, SEEDS, 1)
    raw_a = one_thread_fill(n, SEEDS[0])
    if n:
        assert (raw_a == 0).sum() > 50
    np.testing.assert_array_equal(a, np.where(raw_a == 0, np.float32(1), raw_a))
    for array, seed in zip(rest, SEEDS[1:]):
        np.testing.assert_array_equal(array, one_thread_fill(n, seed))
