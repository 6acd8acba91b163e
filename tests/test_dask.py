"""The Dask recipe: a chunked batch solves to exactly the single call's bytes."""

import dask
import dask.array as da
import numpy as np
import pytest

from dask_quartics import quartic_minimum
from support import f32, random_batch, solve

N = 1000

# Rows whose results are NaN, -0 or the far outer root: a recipe that shifted
# or reordered blocks would move them, and a comparison of bytes sees NaNs and
# signed zeros where a numeric comparison would not.
SPECIAL_ROWS = [(0, 1, 1, 1), (1, 0, 0, 0), (1, 0, -6, 8), (1, 0, 0, 0), (-1, 0, 2, 0.5)]


@pytest.fixture(scope="module")
def batch():
    a, b, c, d = random_batch(N, seed=5)
    for offset, row in zip((0, 317, 318, 500, N - 1), SPECIAL_ROWS):
        for column, value in zip((a, b, c, d), row):
            column[offset] = value
    e = np.random.default_rng(6).standard_normal(N).astype(np.float32)
    return a, b, c, d, e


def uneven(*sizes):
    assert sum(sizes) == N
    return (sizes,)


@pytest.mark.parametrize(
    "a_chunks, other_chunks",
    [
        pytest.param(N, N, id="one-chunk"),
        pytest.param(250, 250, id="even"),
        pytest.param(uneven(1, 316, 1, 600, 82), uneven(1, 316, 1, 600, 82), id="uneven"),
        pytest.param(uneven(1, 316, 1, 600, 82), 300, id="others-chunked-differently"),
        pytest.param(300, None, id="others-plain-numpy"),
        pytest.param(uneven(0, 999, 0, 1), 1000, id="empty-chunks"),
    ],
)
@pytest.mark.parametrize("scheduler", ["synchronous", "threads"])
def test_chunked_result_equals_one_call_bit_for_bit(batch, a_chunks, other_chunks, scheduler):
    a, b, c, d, e = batch
    lazy_a = da.from_array(a, chunks=a_chunks)
    others = [x if other_chunks is None else da.from_array(x, chunks=other_chunks) for x in (b, c, d, e)]

    lazy = quartic_minimum(lazy_a, *others)
    assert lazy.dtype == np.float32
    assert lazy.chunks == lazy_a.chunks

    with dask.config.set(scheduler=scheduler):
        result = lazy.compute()
    expected = solve(a, b, c, d, e)
    assert result.dtype == np.float32
    assert result.tobytes() == expected.tobytes()


def test_gpu_flag_reaches_every_block(batch, capfd):
    a, b, c, d, e = batch
    chunks = uneven(400, 600)
    lazy = quartic_minimum(*(da.from_array(x, chunks=chunks) for x in (a, b, c, d, e)), True)
    result = lazy.compute(scheduler="synchronous")
    assert capfd.readouterr().out.count("WARNING: use_gpu set to True") == len(chunks[0])
    assert result.tobytes() == solve(a, b, c, d, e).tobytes()


@pytest.mark.parametrize(
    "arrays, message",
    [
        pytest.param([np.ones((2, 3), np.float32)] * 5, "a must be one-dimensional", id="2d-a"),
        pytest.param([f32([1, 1, 1])] * 3 + [f32([1, 1])] + [f32([0, 0, 0])], "d has shape", id="short-d"),
        pytest.param([f32([1, 1, 1])] * 4 + [f32(0)], "e has shape", id="scalar-e"),
    ],
)
def test_misshapen_inputs_are_refused_before_any_work(arrays, message):
    with pytest.raises(ValueError, match=message):
        quartic_minimum(*arrays)
