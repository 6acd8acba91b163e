"""Inputs the solver could not read safely as they are."""

import numpy as np
import pytest

import Tarvex
from support import random_batch, solve


@pytest.mark.parametrize("short", ["b", "c", "d"])
def test_short_input_is_refused_before_solving(short, capfd):
    arrays = dict(zip("abcd", random_batch(5)))
    arrays[short] = arrays[short][:3]
    with pytest.raises(ValueError) as info:
        Tarvex.QuarticMinimum(arrays["a"], arrays["b"], arrays["c"], arrays["d"], 0.0, True)
    message = str(info.value)
    assert message.startswith(f"{short} holds 3 elements")
    assert "5 quartics" in message
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize(
    "short, value, message",
    [
        ("b", np.ones(1, np.float32), "b holds 1 element, fewer than the 5 quartics given by a"),
        ("c", [], "c holds 0 elements, fewer than the 5 quartics given by a"),
        ("d", np.ones((2, 2)), "d holds 4 elements, fewer than the 5 quartics given by a"),
        ("b", 7.0, "b holds 1 element, fewer than the 5 quartics given by a"),
    ],
    ids=["one", "empty-list", "2-d", "scalar"],
)
def test_short_input_message_names_argument_and_both_counts(short, value, message):
    arrays = dict(zip("abcd", random_batch(5)))
    arrays[short] = value
    with pytest.raises(ValueError) as info:
        Tarvex.QuarticMinimum(arrays["a"], arrays["b"], arrays["c"], arrays["d"], 0.0, False)
    assert str(info.value) == message


def test_longer_inputs_use_their_first_n_values():
    a, b, c, d = random_batch(100)
    np.testing.assert_array_equal(solve(a[:60], b, c, d[:80]), solve(a[:60], b[:60], c[:60], d[:60]))


def odd_byte_offset(x):
    """The same values in a C-contiguous float32 array that is not aligned to
    4 bytes; the float32 conversion hands such an array over as it is."""
    raw = np.zeros(x.nbytes + 1, np.uint8)
    shifted = raw[1:].view(np.float32).reshape(x.shape)
    shifted[...] = x
    assert shifted.flags.c_contiguous and not shifted.flags.aligned
    return shifted


VIEWS = {
    "every-other": lambda x: x[::2],
    "odd-byte-offset": odd_byte_offset,
    "reversed": lambda x: x[::-1],
    "column-of-2d": lambda x: x.reshape(-1, 4)[:, 1],
    "fortran-2d": lambda x: np.asfortranarray(x.reshape(-1, 8)),
    "zero-stride": lambda x: np.broadcast_to(x[:1], x.shape),
}


@pytest.mark.parametrize(
    "which, view",
    [(w, v) for w in "abcd" for v in VIEWS if not (w == "a" and v == "fortran-2d")],
)
def test_non_contiguous_views_equal_contiguous_copies(which, view):
    arrays = dict(zip("abcd", random_batch(4096, seed=3)))
    if which != "a":
        arrays["a"] = arrays["a"][:1024]  # every view of the others still covers n
    arrays[which] = VIEWS[view](arrays[which])
    n = len(arrays["a"])
    flat = {
        k: np.ascontiguousarray(v).reshape(-1)[:n] if k != "a" else np.ascontiguousarray(v)
        for k, v in arrays.items()
    }
    before = {k: v.copy() for k, v in arrays.items()}
    result = solve(arrays["a"], arrays["b"], arrays["c"], arrays["d"])
    np.testing.assert_array_equal(result, solve(flat["a"], flat["b"], flat["c"], flat["d"]))
    for k in arrays:
        np.testing.assert_array_equal(arrays[k], before[k])


def test_batch_beyond_32_bit_count_is_refused_without_copying(capfd):
    huge = np.broadcast_to(np.float32(1.0), (2**31,))  # no memory behind it
    with pytest.raises(ValueError) as info:
        Tarvex.QuarticMinimum(huge, huge, huge, huge, huge, True)
    assert "2147483648" in str(info.value) and "2147483647" in str(info.value)
    assert capfd.readouterr().out == ""
