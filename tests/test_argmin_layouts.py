"""quartic_argmin reads broadcast and strided coefficients where they lie:
the same bits as from contiguous float64 copies, without making them."""

import tracemalloc

import numpy as np
import pytest

import Tarvex

argmin = Tarvex.quartic_argmin
F32, F64 = np.float32, np.float64


def coefficients(shapes, seed=0):
    """Random coefficients of the given shapes, a > 0."""
    rng = np.random.default_rng(seed)
    a, b, c, d = (rng.standard_normal(shape) for shape in shapes)
    return [np.abs(a), b, c, d]


def materialised(args):
    """What the solver reads, as contiguous float64 arrays of the broadcast shape."""
    shape = np.broadcast_shapes(*(np.shape(x) for x in args))
    return [np.ascontiguousarray(np.broadcast_to(np.asarray(x, F64), shape)) for x in args]


def strided(x, step=3):
    """x with the same values, every `step`-th element of a larger buffer."""
    base = np.zeros(x.shape[:-1] + (x.shape[-1] * step,), x.dtype)
    base[..., ::step] = x
    return base[..., ::step]


# Each a list of four coefficients; the broadcast shapes hold more quartics
# than the calling thread solves alone, and rows both shorter and longer
# than a tile, so that tiles start and end inside rows.
LAYOUTS = {
    "row-by-column-float32": lambda: [x.astype(F32) for x in coefficients([(300, 1), (1, 200), (), ()])],
    "row-by-column-mixed": lambda: coefficients([(3000, 1), (1, 7), (7,), (3000, 1)]),
    "fortran-order": lambda: [np.asfortranarray(x) for x in coefficients([(90, 70)] * 4)],
    "reversed-and-strided": lambda: [x[::-1, ::-2] for x in coefficients([(80, 100)] * 4)],
    "strided-float32": lambda: [strided(x.astype(F32)) for x in coefficients([(5000,)] * 4)],
    "middle-dimension-broadcast": lambda: coefficients([(40, 1, 3), (1, 50, 1), (50, 3), (40, 50, 3)]),
    "broadcast-views": lambda: [
        np.broadcast_to(x, (60, 80)) for x in coefficients([(80,), (60, 1), (), (1, 80)])
    ],
    "other-dtypes-broadcast": lambda: [
        np.broadcast_to(np.arange(1, 61, dtype=np.int16)[:, None], (60, 80)),
        np.linspace(-3, 3, 80).astype(np.float16),
        np.broadcast_to(np.array([-2.0, 1.5], ">f8")[:, None, None], (2, 60, 80)),
        strided(np.arange(-40, 40, dtype=np.int8)),
    ],
    "unaligned": lambda: [
        np.frombuffer(b"\0" + x.tobytes(), F64, offset=1).reshape(x.shape)
        for x in coefficients([(50, 1), (1, 60), (60,), (50, 60)])
    ],
    "one-element-each": lambda: coefficients([(1, 1), (1,), (), (1, 1, 1)]),
}


@pytest.mark.parametrize("make", LAYOUTS.values(), ids=LAYOUTS.keys())
@pytest.mark.parametrize("dtype", [None, F32])
def test_layouts_give_the_bits_of_contiguous_float64(make, dtype):
    args = make()
    got = argmin(*args, dtype=dtype)
    want = argmin(*materialised(args), dtype=dtype if dtype else got.dtype)
    assert got.shape == want.shape
    np.testing.assert_array_equal(got.view(np.uint8), want.view(np.uint8))
    # written straight into out, in the order the coefficients lie in memory
    out = np.full(want.shape, np.nan, want.dtype)
    assert argmin(*args, out=out, dtype=want.dtype) is out
    np.testing.assert_array_equal(out.view(np.uint8), want.view(np.uint8))


@pytest.mark.parametrize(
    "make",
    [
        pytest.param(lambda: coefficients([(64, 1), (1, 64), (), ()]), id="broadcast-view"),
        pytest.param(lambda: [strided(x) for x in coefficients([(4096,)] * 4)], id="strided"),
    ],
)
def test_out_overlapping_an_input_read_in_place(make):
    """Results written over a coefficient it still reads by strides must wait
    for the reads: out goes through a new array then."""
    args = make()
    shape = np.broadcast_shapes(*(np.shape(x) for x in args))
    want = argmin(*materialised(args))
    # b's values moved into a buffer one element past the start of out
    n, b = int(np.prod(shape)), args[1]
    buffer = np.zeros(b.nbytes // 8 * 3 + n + 1)
    moved = np.lib.stride_tricks.as_strided(buffer[1:], shape=b.shape, strides=b.strides)
    moved[...] = b
    args[1] = moved
    out = buffer[:n].reshape(shape)
    assert argmin(*args, out=out) is out
    np.testing.assert_array_equal(out, want)


@pytest.mark.parametrize(
    "args",
    [
        pytest.param(
            [np.ones((2000, 1), F32), np.ones((1, 2000), F32), F32(-2), F32(0.5)], id="float32-broadcast"
        ),
        pytest.param([np.ones((2000, 1)), np.ones((1, 2000)), -2.0, 0.5], id="float64-broadcast"),
        pytest.param(
            [np.ones((2000, 1), np.int16), np.ones(2000, np.float16), np.int64(-2), 0.5],
            id="other-dtypes-broadcast",
        ),
        pytest.param([strided(np.ones(1_000_000))] * 4, id="strided"),
        pytest.param(
            [np.ones((2000, 1)), np.ones((1, 2000)), -2.0, 0.5, np.zeros((2000, 1)), np.float32(3)],
            id="bounds-broadcast",
        ),
        pytest.param([strided(np.ones(1_000_000))] * 6, id="bounds-strided"),
    ],
)
def test_no_copy_of_the_broadcast_shape_is_made(args):
    # NumPy reports its allocations to tracemalloc; a float64 copy of one
    # coefficient would take twice (float32 result) or once (float64) the
    # result's memory on its own.
    tracemalloc.start()
    try:
        tracemalloc.reset_peak()
        start, _ = tracemalloc.get_traced_memory()
        bounds = dict(zip(("lo", "hi"), args[4:]))  # the interval, where given
        result = argmin(*args[:4], **bounds)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak - start <= 1.5 * result.nbytes
