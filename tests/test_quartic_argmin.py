"""Tarvex.quartic_argmin: the global minimiser in double precision."""

import math
import re
import threading
import time
from pathlib import Path

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st

import _tarvex_testing
import Tarvex
from argmin_batches import mixed_batch, scale_edge_batch
from argmin_reference import Minimum
from support import run_python

argmin = Tarvex.quartic_argmin
TESTS = str(Path(__file__).resolve().parent)
F32, F64 = np.float32, np.float64

# A result passes if it is within this many units in the last place of the
# exact minimiser, or if its value is within this many units of rounding
# (eps times the sum of the terms' magnitudes) of the minimum value.
ULPS = 4
VALUE_UNITS = 4


def fourth_power(k, x0):
    """k·(x - x0)⁴ without its constant term, coefficients rounded."""
    return (k, -4 * k * x0, 6 * k * x0**2, -4 * k * x0**3)


def wells(tilt):
    """x⁴ - 2x² + tilt·x: minima near ±1, the deeper one opposite the tilt."""
    return (1.0, 0.0, -2.0, tilt)


def bunched(h, tilt=0.0):
    """(x - 1)⁴ - 2h²(x - 1)²: critical points 1 - h, 1, 1 + h; tilted."""
    return (1.0, -4.0, 6.0 - 2 * h * h, -4.0 + 4 * h * h + tilt)


def near_double_root(eta):
    """f' = 4(x + 2)(x - 1)² - eta: a near-double root at 1, the minimum at -2."""
    return (1.0, 0.0, -6.0, 8.0 - eta)


def around(x0, width=1.0):
    """(x - x0)⁴ + width²·(x - x0)²: one minimum at x0 (before rounding)."""
    w2 = width * width
    return (1.0, -4 * x0, 6 * x0**2 + w2, -4 * x0**3 - 2 * w2 * x0)


HARD_QUARTICS = [
    *[
        pytest.param(*fourth_power(k, x0), id=f"fourth-power-{k}-{x0}")
        for k in (1.0, 3.5, 1e-5)
        for x0 in (1.0, -2.5, 0.1, 1e3, 1e-3)
    ],
    *[pytest.param(*wells(t), id=f"double-well-{t}") for t in (0.5, -0.5, 1e-3, 1e-6, 1e-9, 1e-12, -1e-12)],
    pytest.param(1.0, -4.0, 4.0, 1e-14, id="equal-depth-wells-0-and-2-tilted"),
    pytest.param(1.0, -4.0, 4.0, -1e-14, id="equal-depth-wells-0-and-2-tilted-back"),
    pytest.param(3.0, -2.0, -5.0, 1.0000001, id="nearly-equal-depth-asymmetric"),
    *[
        pytest.param(*bunched(h, t), id=f"bunched-{h}-{t}")
        for h in (1e-2, 1e-4, 1e-6)
        for t in (0.0, 1e-13, -1e-9)
    ],
    *[pytest.param(*near_double_root(e), id=f"near-double-root-{e}") for e in (0.0, 1e-8, -1e-8, 1e-15)],
    *[pytest.param(*around(x0), id=f"far-{x0}") for x0 in (1e3, -1e3, 1e6, -1e6)],
    *[pytest.param(1.0, 0.0, 1.0, -2 * x0, id=f"near-zero-{x0}") for x0 in (1e-3, -1e-8, 1e-300)],
    pytest.param(1.0, 1.0, 1.0, 1e-300, id="tiny-minimum-off-centre"),
    pytest.param(1e-300, 1.0, 0.0, 0.0, id="tiny-a-large-b"),
    pytest.param(1e-300, 1e-10, 0.0, 0.0, id="tiny-a-b-1e-10"),
    pytest.param(1.0, 1e300, 0.0, 0.0, id="b-1e300"),
    pytest.param(1e-300, 0.0, -1e300, 1.0, id="wells-at-1e300"),
    pytest.param(1e300, -1e-300, 0.0, 0.0, id="huge-a-tiny-b"),
    pytest.param(5e-324, 0.0, 0.0, -5e-324, id="subnormal-a-and-d"),
    pytest.param(1.0, 5e-324, 0.0, 0.0, id="subnormal-b"),
    pytest.param(1.0, 0.0, 0.0, 0.0, id="x4"),
    pytest.param(2.0, 0.0, 0.0, -3.0, id="x4-plus-linear"),
    pytest.param(1.0, 0.0, 1e-300, -1e200, id="linear-sets-the-scale"),
]


def check_minimum(coefficients, got, dtype=F64):
    exact = Minimum(*coefficients)
    ulps = exact.ulps(got, dtype)
    gap = exact.value_gap(got, dtype)
    assert ulps <= ULPS or gap <= VALUE_UNITS, (
        f"{coefficients}: got {got!r}, exact {float(exact.x)!r}: {ulps:.3g} ulp, "
        f"value gap {gap:.3g} units of rounding"
    )


@pytest.mark.parametrize("a, b, c, d", HARD_QUARTICS)
def test_hard_quartics_against_50_digits(a, b, c, d):
    got = argmin(a, b, c, d)
    assert got.dtype == F64 and got.shape == ()
    check_minimum((a, b, c, d), float(got))


def test_hard_quartics_in_one_batch_and_in_float32():
    """The same answers in a batch (the vectorised path, tiles and threads)
    and, for float32 output, the float64 answer rounded once."""
    rows = np.array([p.values for p in HARD_QUARTICS], dtype=F64)
    batch = np.tile(rows, (50, 1))  # beyond the serial threshold
    columns = [np.ascontiguousarray(batch[:, k]) for k in range(4)]
    got = argmin(*columns)
    single = np.array([float(argmin(*row)) for row in rows])
    np.testing.assert_array_equal(got.reshape(50, -1), np.tile(single, (50, 1)))
    got32 = argmin(*columns, dtype=F32)
    assert got32.dtype == F32
    with np.errstate(over="ignore"):  # minima beyond the float32 range
        np.testing.assert_array_equal(got32, got.astype(F32))


def test_float32_result_within_four_float32_ulps():
    for p in HARD_QUARTICS:
        coefficients = p.values
        got = argmin(*coefficients, dtype=F32)
        if np.isinf(got) and abs(float(argmin(*coefficients))) > float(np.finfo(F32).max):
            continue  # beyond the float32 range
        check_minimum(coefficients, float(got), dtype=F32)


@pytest.mark.parametrize(
    "a, b, c, d, want",
    [
        pytest.param(1.0, 0.0, -2.0, 0.0, -1.0, id="equal-wells-give-smaller-x"),
        pytest.param(1.0, -4.0, 4.0, 0.0, 0.0, id="equal-wells-0-and-2"),
        pytest.param(1.0, -4.0, 6.0, -4.0, 1.0, id="exact-fourth-power"),
        pytest.param(0.0, 0.0, 2.0, 3.0, -0.75, id="parabola"),
        pytest.param(-0.0, 0.0, 1.0, -1.0, 0.5, id="parabola-negative-zero-a"),
        pytest.param(0.0, 0.0, 1e308, 1.5e308, -0.75, id="parabola-huge-c"),
        pytest.param(0.0, 0.0, 5e-324, 1e-300, -1e-300 / 1e-323, id="parabola-subnormal-c"),
        pytest.param(1e-300, 1e300, 0.0, 0.0, -math.inf, id="minimum-beyond-the-range"),
        pytest.param(1.0, 0.0, 0.0, 0.0, 0.0, id="x4"),
    ],
)
def test_exact_answers(a, b, c, d, want):
    assert argmin(a, b, c, d) == want


@pytest.mark.parametrize(
    "a, b, c, d",
    [
        pytest.param(-1.0, 0.0, 0.0, 0.0, id="a-negative"),
        pytest.param(-1e-300, 0.0, 1.0, 0.0, id="a-slightly-negative"),
        pytest.param(0.0, 1.0, 1.0, 1.0, id="cubic"),
        pytest.param(0.0, -1e-300, 1.0, 1.0, id="cubic-tiny-b"),
        pytest.param(0.0, 0.0, -1.0, 1.0, id="downward-parabola"),
        pytest.param(0.0, 0.0, 0.0, 1.0, id="linear"),
        pytest.param(0.0, 0.0, 0.0, 0.0, id="zero"),
        *[
            pytest.param(*(v if i == k else 1.0 for i in range(4)), id=f"{name}-in-{'abcd'[k]}")
            for k in range(4)
            for v, name in ((math.nan, "nan"), (math.inf, "inf"), (-math.inf, "-inf"))
        ],
    ],
)
def test_no_minimum_gives_nan(a, b, c, d):
    assert math.isnan(argmin(a, b, c, d))
    # the same in a vectorised batch, among quartics that have one
    batch = argmin([a, 1.0] * 3000, [b, 0.0] * 3000, [c, -2.0] * 3000, [d, 0.0] * 3000)
    assert np.isnan(batch[::2]).all() and (batch[1::2] == -1.0).all()


# ---------------------------------------------------------------- properties

# Coefficients over many scales, with signs, zeros and small integers.
magnitudes = st.one_of(
    st.integers(-20, 20).map(float),
    st.floats(-1e3, 1e3, allow_nan=False, allow_infinity=False),
    st.tuples(st.floats(-1.0, 1.0), st.integers(-300, 300)).map(lambda t: t[0] * 10.0 ** t[1]),
)


@pytest.mark.reference
@given(
    st.floats(1e-200, 1e200).map(abs) | st.integers(1, 20).map(float),
    magnitudes,
    magnitudes,
    magnitudes,
)
def test_value_is_the_global_minimum(a, b, c, d):
    """No real critical point, found by bisection and Newton steps in 400-bit
    arithmetic, is lower than the result by more than the rounding of f."""
    got = float(argmin(a, b, c, d))
    exact = Minimum(a, b, c, d)
    if math.isinf(got):  # the minimiser lies beyond the double range
        assert abs(float(exact.x)) > 1.7e308
        return
    assert not math.isnan(got)
    assert exact.value_gap(got) <= VALUE_UNITS or exact.ulps(got) <= ULPS


# --------------------------------------------------------- arrays and dtypes


def random_quartics(n, seed=0):
    rng = np.random.default_rng(seed)
    a, b, c, d = rng.standard_normal((4, n))
    return np.abs(a), b, c, d


@pytest.mark.parametrize(
    "shapes, result_shape",
    [
        pytest.param([(), (), (), ()], (), id="scalars"),
        pytest.param([(), (), (5,), (5,)], (5,), id="scalar-a-b"),
        pytest.param([(3, 1), (4,), (), (1, 4)], (3, 4), id="two-dimensional"),
        pytest.param([(2, 1, 3), (1, 4, 1), (3,), ()], (2, 4, 3), id="three-dimensional"),
        pytest.param([(0,), (), (), ()], (0,), id="empty"),
        pytest.param([(3000, 1), (1, 2), (), ()], (3000, 2), id="large-broadcast"),
    ],
)
def test_broadcasting_matches_elementwise(shapes, result_shape):
    rng = np.random.default_rng(1)
    args = [rng.standard_normal(s) for s in shapes]
    args[0] = np.abs(args[0])
    got = argmin(*args)
    assert isinstance(got, np.ndarray) and got.shape == result_shape and got.dtype == F64
    full = [np.broadcast_to(x, result_shape).ravel() for x in args]
    want = [float(argmin(*row)) for row in zip(*full)]
    np.testing.assert_array_equal(got.ravel(), want)


def test_incompatible_shapes_are_refused():
    with pytest.raises(ValueError, match=r"could not be broadcast.*\(2,\) \(3,\)"):
        argmin(np.ones(2), np.ones(3), 0.0, 0.0)


@pytest.mark.parametrize(
    "types, dtype, want",
    [
        pytest.param([F32] * 4, None, F32, id="all-float32"),
        pytest.param([F32, F32, F32, F64], None, F64, id="one-float64"),
        pytest.param([F32, F32, F32, np.int32], None, F64, id="one-int"),
        pytest.param([np.int8, np.uint64, np.int64, np.bool_], None, F64, id="integers-and-bool"),
        pytest.param([np.float16, np.longdouble, F64, F64], None, F64, id="half-and-long-double"),
        pytest.param([F64] * 4, F32, F32, id="float64-asked-float32"),
        pytest.param([F32] * 4, "float64", F64, id="float32-asked-float64"),
        pytest.param([np.int64] * 4, np.dtype(F32), F32, id="ints-asked-float32"),
    ],
)
def test_result_dtype(types, dtype, want):
    values = [np.array([1, 0, 1, 1]), np.array([0, 1, 0, 0]), np.array([-2, 0, 1, 0]), np.array([1, 1, 0, 0])]
    args = [v.astype(t) for v, t in zip(values, types)]
    got = argmin(*args, dtype=dtype)
    assert got.dtype == want
    # one rounding of the float64 answer to the requested type
    exact64 = argmin(*[v.astype(F64) for v in args])
    np.testing.assert_array_equal(got, exact64.astype(want))


def test_float32_input_is_solved_exactly_as_its_float64_value():
    a, b, c, d = (x.astype(F32) for x in random_quartics(5000))
    got = argmin(a, b, c, d)
    want = argmin(*(x.astype(F64) for x in (a, b, c, d)))
    assert got.dtype == F32
    np.testing.assert_array_equal(got, want.astype(F32))


@pytest.mark.parametrize(
    "value",
    [
        pytest.param(np.ones(3, np.complex128), id="complex"),
        pytest.param(1j, id="complex-scalar"),
        pytest.param(np.array([1.0, None], dtype=object), id="object"),
        pytest.param("1", id="string"),
        pytest.param(np.array(["2026-01-01"], dtype="datetime64[D]"), id="datetime"),
        pytest.param(2**1000, id="huge-python-int"),
    ],
)
@pytest.mark.parametrize("position", range(4))
def test_non_real_coefficients_are_refused(value, position):
    args = [1.0, 0.0, -1.0, 0.0]
    args[position] = value
    with pytest.raises(TypeError, match="real numbers"):
        argmin(*args)


class ArrayRaising:
    """An array-like whose conversion raises the given exception."""

    def __init__(self, error):
        self.error = error

    def __array__(self, dtype=None, copy=None):
        raise self.error


@pytest.mark.parametrize(
    "error",
    [ZeroDivisionError("from __array__"), KeyboardInterrupt(), MemoryError("no room")],
    ids=lambda error: type(error).__name__,
)
@pytest.mark.parametrize("position", [0, 3])
def test_an_exception_from_a_conversion_reaches_the_caller_unchanged(error, position):
    args = [1.0, 0.0, -1.0, 0.0]
    args[position] = ArrayRaising(error)
    with pytest.raises(type(error)) as raised:
        argmin(*args)
    assert raised.value is error


@pytest.mark.parametrize("position", [0, 3])
def test_a_ragged_list_fails_as_numpy_fails_on_it(position):
    ragged = [[1, 2], [3]]
    # The error of the NumPy at hand (a ValueError since NumPy 1.24, a
    # deprecation warning turned error before), message and all, from the
    # same conversion: no dtype asked for, since NumPy 1.21 answers a ragged
    # list with a dtype by another error.
    with pytest.raises(Exception) as numpy_says:
        np.asarray(ragged)
    args = [1.0, 0.0, -2.0, 0.5]
    args[position] = ragged
    with pytest.raises(type(numpy_says.value), match=re.escape(str(numpy_says.value))):
        argmin(*args)


@pytest.mark.parametrize(
    "shapes, match",
    [
        # The element count wraps around a 64-bit index: refused before anything is made.
        pytest.param(((2**32, 1), (1, 2**32)), r"shape \(4294967296, 4294967296\), too many", id="2^64"),
        pytest.param(((2**59, 1), (1, 16)), "too many elements", id="2^63"),
        # The count fits, the bytes do not: NumPy refuses to make the result.
        pytest.param(((2**31, 1), (1, 2**31)), "too big", id="2^62"),
    ],
)
def test_broadcast_beyond_any_array_is_refused(shapes, match):
    a, b = (np.broadcast_to(np.float64(v), s) for v, s in zip((1.0, 0.0), shapes))
    with pytest.raises(ValueError, match=match):
        argmin(a, b, -1.0, 0.0)


@pytest.mark.parametrize("dtype", [np.int32, "complex128", np.float16, "object", bool])
def test_other_result_dtypes_are_refused(dtype):
    with pytest.raises(TypeError, match="dtype must be float32 or float64"):
        argmin(1.0, 0.0, -2.0, 0.0, dtype=dtype)


@pytest.mark.parametrize(
    "make",
    [
        pytest.param(lambda x: x[::-1][::-1].copy(), id="contiguous"),
        pytest.param(lambda x: np.repeat(x, 2)[::2], id="strided"),
        pytest.param(lambda x: x.astype(">f8"), id="byte-swapped"),
        pytest.param(lambda x: np.frombuffer(b"\0" + x.tobytes(), F64, offset=1), id="unaligned"),
    ],
)
def test_input_layouts_give_the_same_bits(make):
    args = random_quartics(5000)
    want = argmin(*args)
    got = argmin(*(make(x) for x in args))
    np.testing.assert_array_equal(got, want)


@pytest.mark.parametrize("n", [1, 3000])
def test_misaligned_single_values_are_read_as_copies(n):
    # A one-element coefficient is read through its own pointer, whatever
    # its alignment; the sanitizer run catches a misaligned read.
    args = random_quartics(n)
    d = np.frombuffer(b"\0" + np.float64(-0.75).tobytes(), F64, offset=1)
    assert not d.flags.aligned
    want = argmin(*args[:3], np.full(n, -0.75))
    np.testing.assert_array_equal(argmin(*args[:3], d), want)


# ------------------------------------------------------------------------ out


def test_out_is_written_and_returned():
    args = random_quartics(4000)
    out = np.full(4000, 7.0)
    got = argmin(*args, out=out)
    assert got is out
    np.testing.assert_array_equal(out, argmin(*args))


def test_out_in_float32_and_as_a_strided_view():
    args = random_quartics(4000)
    base = np.zeros(8000, F32)
    view = base[::2]
    assert argmin(*args, out=view, dtype=F32) is view
    np.testing.assert_array_equal(view, argmin(*args).astype(F32))
    assert (base[1::2] == 0).all()


@pytest.mark.parametrize("which", range(4))
def test_out_may_be_an_input(which):
    args = [x.copy() for x in random_quartics(5000)]
    want = argmin(*args)
    assert argmin(*args, out=args[which]) is args[which]
    np.testing.assert_array_equal(args[which], want)


def test_out_overlapping_an_input_shifted():
    """out one element ahead of d in the same buffer: d must be read before
    it is overwritten."""
    a, b, c, _ = random_quartics(5000, seed=3)
    buffer = np.random.default_rng(4).standard_normal(5001)
    want = argmin(a, b, c, buffer[1:].copy())
    got = argmin(a, b, c, buffer[1:], out=buffer[:-1])
    np.testing.assert_array_equal(got, want)


@pytest.mark.parametrize(
    "out, error, match",
    [
        pytest.param(
            np.zeros(3), ValueError, r"out has shape \(3,\), but the result has shape \(4,\)", id="shape"
        ),
        pytest.param(np.zeros((4, 1)), ValueError, "shape", id="extra-dimension"),
        pytest.param(
            np.zeros(4, F32), TypeError, "out has dtype float32, but the result has dtype float64", id="dtype"
        ),
        pytest.param(np.zeros(4, np.int64), TypeError, "dtype", id="int"),
        pytest.param([0.0] * 4, TypeError, "out must be a numpy.ndarray, not list", id="list"),
    ],
)
def test_unsuitable_out_is_refused(out, error, match):
    with pytest.raises(error, match=match):
        argmin(np.ones(4), 0.0, -1.0, 0.0, out=out)


def test_read_only_out_is_refused():
    out = np.zeros(4)
    out.flags.writeable = False
    with pytest.raises(ValueError, match="read-only"):
        argmin(np.ones(4), 0.0, -1.0, 0.0, out=out)


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda: argmin(a=1.0, b=0.0, c=-1.0, d=0.0), id="coefficients-by-keyword"),
        pytest.param(lambda: argmin(1.0, 0.0, -1.0, 0.0, np.zeros(())), id="out-by-position"),
        pytest.param(lambda: argmin(1.0, 0.0, -1.0), id="too-few"),
        pytest.param(lambda: argmin(1.0, 0.0, -1.0, 0.0, e=0.0), id="unknown-keyword"),
    ],
)
def test_call_rules(call):
    with pytest.raises(TypeError):
        call()


# ------------------------------------------------------- threads and paths


@pytest.mark.parametrize("batch", [mixed_batch, scale_edge_batch])
@pytest.mark.parametrize("path", _tarvex_testing.supported_paths())
def test_every_instruction_set_path_gives_the_same_bits(path, batch):
    cols = batch(20000)
    want = argmin(*cols)
    got = _tarvex_testing.argmin_on_path(path, *cols)
    np.testing.assert_array_equal(got.view(np.uint64), want.view(np.uint64))


@pytest.mark.slow
def test_same_bits_for_any_number_of_threads():
    code = """
        import hashlib, numpy as np, Tarvex
        from argmin_batches import mixed_batch
        x = Tarvex.quartic_argmin(*mixed_batch(300_000))
        print(hashlib.sha256(x.tobytes()).hexdigest())
    """
    digests = set()
    for threads in ("1", "2", "3"):
        result = run_python(code, env={"OMP_NUM_THREADS": threads, "PYTHONPATH": TESTS})
        assert result.returncode == 0, result.stderr
        digests.add(result.stdout.strip())
    assert len(digests) == 1


@pytest.mark.slow
def test_gil_is_released_during_a_large_batch():
    cols = [np.ascontiguousarray(np.broadcast_to(v, 4_000_000)) for v in (1.0, 0.0, -2.0, 0.5)]
    window = {}
    ticks = []

    def solve():
        window["start"] = time.perf_counter()
        argmin(*cols)
        window["end"] = time.perf_counter()

    worker = threading.Thread(target=solve)
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    quarter = (window["end"] - window["start"]) / 4
    inside = [t for t in ticks if window["start"] + quarter < t < window["end"] - quarter]
    assert inside, "the calling thread held the GIL for the whole batch"


@pytest.mark.slow
def test_ctrl_c_interrupts_a_large_batch():
    code = """
        import os, signal, threading, time, numpy as np, Tarvex
        # A process started in the background by a non-interactive shell
        # inherits SIGINT ignored, and Python then leaves it so.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        d = np.zeros(30_000_000, np.float32)
        out = np.full(d.shape, 7.0, np.float32)
        entered = threading.Event()

        def interrupt():
            entered.wait()
            # This thread runs only while the solver has released the GIL;
            # once the first results are written, the batch is under way.
            while out[0] == 7.0:
                time.sleep(0.0005)
            os.kill(os.getpid(), signal.SIGINT)

        threading.Thread(target=interrupt).start()
        try:
            entered.set()
            Tarvex.quartic_argmin(np.float32(1), np.float32(0), np.float32(-2), d, out=out)
            print("finished")
        except KeyboardInterrupt:
            print("interrupted", int((out == 7.0).sum()), out.size)
    """
    result = run_python(code)
    assert result.returncode == 0, result.stderr
    words = result.stdout.split()
    assert words[0] == "interrupted"
    unwritten, size = int(words[1]), int(words[2])
    assert 0 < unwritten < size, "the interrupt was not seen inside the batch"
