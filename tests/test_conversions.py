"""Argument conversion, the GPU flag and the result array."""

import contextlib
import io
import tracemalloc
import warnings

import numpy as np
import pytest

import Tarvex
from support import f32, solve

ROWS = f32([(1, 0, -2, 0.5), (1, -4, -1, 6), (2, 3, -5, 1), (1, 0, 0, 1), (3, -4, -12, 0)]).T.copy()
WARNING = (
    "WARNING: use_gpu set to True, this package was built with CPU only option "
    "please build package with GPU to use GPU capability\n\n"
)


@pytest.fixture
def expected():
    return solve(*ROWS)


def as_list(x):
    return x.tolist()


def big_endian(x):
    return x.astype(">f4")


def as_float64(x):
    return x.astype(np.float64)


def subclass(x):
    class Sub(np.ndarray):
        pass

    return x.view(Sub)


@pytest.mark.parametrize("convert", [as_list, big_endian, as_float64, subclass])
def test_inputs_convert_to_the_same_float32_values(convert, expected):
    result = Tarvex.QuarticMinimum(*(convert(x) for x in ROWS), convert(ROWS[0]), False)
    assert type(result) is np.ndarray
    np.testing.assert_array_equal(result, expected)


def test_integer_arrays_are_cast():
    ints = [np.round(x).astype(np.int32) for x in ROWS]
    np.testing.assert_array_equal(solve(*ints), solve(*(x.astype(np.float32) for x in ints)))


def test_float64_is_rounded_to_float32_first():
    b = np.array([0.1 + 1e-12], np.float64)
    np.testing.assert_array_equal(solve([1.0], b, [-1.0], [0.0]), solve([1.0], f32(b), [-1.0], [0.0]))


@pytest.mark.parametrize(
    "a, ndim",
    [
        pytest.param(np.ones((3, 4), np.float32), 2, id="2-d"),
        pytest.param(np.float32(1.0), 0, id="numpy-scalar"),
        pytest.param(1.0, 0, id="python-float"),
        pytest.param(np.ones((1, 1, 1)), 3, id="3-d-float64"),
    ],
)
def test_a_must_be_one_dimensional(a, ndim, capfd):
    with pytest.raises(RuntimeError) as info:
        Tarvex.QuarticMinimum(a, 1.0, 1.0, 1.0, 1.0, True)
    assert str(info.value) == f"ha.ndim != 1\nha.ndim: {ndim}\n"
    assert capfd.readouterr().out == ""


def test_b_c_d_are_read_as_flat_values(expected):
    n = ROWS.shape[1]
    b2 = np.append(ROWS[1], 0).reshape(2, 3)  # six values for five quartics
    c0 = ROWS[2].reshape(n, 1)
    result = Tarvex.QuarticMinimum(ROWS[0], b2, c0, ROWS[3], 0.0, False)
    np.testing.assert_array_equal(result, expected)


@pytest.mark.parametrize(
    "e",
    [0.0, 1e30, np.nan, [1, 2], np.ones((7, 3)), np.float32(-5)],
    ids=["zero", "huge", "nan", "short-list", "2-d", "scalar"],
)
def test_constant_term_is_never_read(e, expected):
    np.testing.assert_array_equal(Tarvex.QuarticMinimum(*ROWS, e, False), expected)


@pytest.mark.parametrize(
    "flag, warns",
    [
        (False, False),
        (None, False),
        (0, False),
        (0.0, False),
        (True, True),
        (1, True),
        (np.bool_(True), True),
        (np.bool_(False), False),
    ],
    ids=repr,
)
def test_use_gpu_only_prints_a_warning(flag, warns, expected, capfd):
    result = Tarvex.QuarticMinimum(*ROWS, ROWS[0], flag)
    assert capfd.readouterr().out == (WARNING if warns else "")
    np.testing.assert_array_equal(result, expected)


@pytest.mark.parametrize("flag", [[], [1], "yes", object()], ids=repr)
def test_use_gpu_without_truth_operation_is_refused(flag, capfd):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        Tarvex.QuarticMinimum(*ROWS, ROWS[0], flag)
    assert capfd.readouterr().out == ""


def test_empty_batch_still_warns(capfd):
    empty = np.zeros(0, np.float32)
    result = Tarvex.QuarticMinimum(empty, [], [], [], [], True)
    assert result.shape == (0,) and result.dtype == np.float32
    assert capfd.readouterr().out == WARNING


def test_gpu_warning_bypasses_sys_stdout(capfd):
    # It goes to the C++ stream, so redirecting Python's stdout does not catch it.
    with contextlib.redirect_stdout(io.StringIO()) as redirected:
        Tarvex.QuarticMinimum(*ROWS, ROWS[0], True)
    assert redirected.getvalue() == ""
    assert capfd.readouterr().out == WARNING


def test_result_is_a_new_contiguous_float32_vector():
    a, b, c, d = ROWS
    result = solve(a, b, c, d)
    assert result.dtype == np.float32
    assert result.shape == a.shape
    assert result.flags.c_contiguous and result.flags.owndata and result.flags.writeable
    assert result is not a and not np.shares_memory(result, a)


# Plain float32 arrays, and float64 ones whose values all round quietly, are
# read where they lie: the float32 result is the call's only NumPy allocation,
# and one copy of an argument would double it.
@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_plain_inputs_are_not_copied(dtype):
    n = 1_000_000
    a, b, c, d, e = (np.ones(n, dtype) for _ in range(5))
    tracemalloc.start()
    try:
        tracemalloc.reset_peak()
        before = tracemalloc.get_traced_memory()[0]
        solve(a, b, c, d, e)
        peak = tracemalloc.get_traced_memory()[1] - before
    finally:
        tracemalloc.stop()
    assert 4 * n <= peak < 8 * n


def test_refused_argument_lists_the_float32_array_signature():
    # Plain float32 arrays skip the general conversion; a refusal must still
    # describe every coefficient as the float32 array it converts to.
    with pytest.raises(TypeError) as refused:
        Tarvex.QuarticMinimum("a", *ROWS[1:], ROWS[0], False)
    array = "typing.Annotated[numpy.typing.ArrayLike, numpy.float32]"
    expected = ", ".join(f"arg{i}: {array}" for i in range(5)) + ", arg5: bool"
    assert f"1. ({expected}) -> numpy.typing.NDArray[numpy.float32]" in str(refused.value)


# float64 arrays that round to float32 quietly are read by the solver in place
# and rounded as it goes; the rest go through NumPy's cast. Both must give the
# values, warnings and errors of NumPy's cast. The long batch crosses the
# solver's rounding chunks and, above 2**16 values, shares the test among
# threads.
@pytest.mark.parametrize("n", [1, 7, 5_000, 70_001])
@pytest.mark.parametrize("as_float64", ["abcde", "a", "bd", "e"])
def test_float64_arrays_give_the_float32_results(n, as_float64):
    rng = np.random.default_rng(n)
    values = [rng.normal(size=n) * 10.0 ** rng.integers(-6, 7, size=n) for _ in range(5)]
    args = [x if name in as_float64 else x.astype(np.float32) for name, x in zip("abcde", values)]
    np.testing.assert_array_equal(
        Tarvex.QuarticMinimum(*args, False),
        Tarvex.QuarticMinimum(*(x.astype(np.float32) for x in values), False),
    )


LOUD_VALUES = {
    "overflow": 1e300,
    "just-above-float-max": 3.4028235e38,
    "underflow": 1e-300,
    "subnormal-float": 1e-40,
    "nan": np.nan,
    "infinity": -np.inf,
}


def cast_by_numpy(args):
    """The arguments as NumPy's cast gives them, with what it reports."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            cast = [np.asarray(x, np.float32) for x in args]
        except FloatingPointError:
            return None, []
    return cast, [str(w.message) for w in caught]


@pytest.mark.parametrize("n", [3, 70_001])
@pytest.mark.parametrize("position", [0, 2, 4], ids=["a", "c", "e"])
@pytest.mark.parametrize("value", LOUD_VALUES.values(), ids=LOUD_VALUES.keys())
@pytest.mark.parametrize("errstate", ["warn", "raise", "ignore"])
def test_float64_values_the_cast_reports_behave_as_with_numpy(n, position, value, errstate):
    args = [np.linspace(1.0, 2.0, n) for _ in range(5)]
    args[position][n // 2] = value
    with np.errstate(all=errstate):
        expected, expected_warnings = cast_by_numpy(args)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            if expected is None:
                with pytest.raises(TypeError, match="incompatible function arguments"):
                    Tarvex.QuarticMinimum(*args, False)
                return
            result = Tarvex.QuarticMinimum(*args, False)
    assert [str(w.message) for w in caught] == expected_warnings
    np.testing.assert_array_equal(result, Tarvex.QuarticMinimum(*expected, False))
