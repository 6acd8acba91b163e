"""Tarvex over Dask arrays, for batches larger than memory or spread over a cluster.

One call of `Tarvex.QuarticMinimum` needs the whole batch in memory and takes
at most 2,147,483,647 quartics. Every quartic is solved on its own, so a batch
can be cut into chunks, each solved by one call, and the pieces joined: the
result is the same, bit for bit, as one call over the whole batch.
"""

from __future__ import annotations

import dask.array as da
import numpy as np
from numpy.typing import ArrayLike, NDArray

import Tarvex

__all__ = ["quartic_minimum"]


def _solve_block(
    a: NDArray[np.float32],
    b: NDArray[np.float32],
    c: NDArray[np.float32],
    d: NDArray[np.float32],
    e: NDArray[np.float32],
    use_gpu: bool,
) -> NDArray[np.float32]:
    # A plain Python function rather than the compiled one itself: a cluster
    # ships the task to its workers by pickling, which a module-level Python
    # function survives and a compiled function object may not.
    return Tarvex.QuarticMinimum(a, b, c, d, e, use_gpu)


def quartic_minimum(
    a: ArrayLike | da.Array,
    b: ArrayLike | da.Array,
    c: ArrayLike | da.Array,
    d: ArrayLike | da.Array,
    e: ArrayLike | da.Array,
    use_gpu: bool = False,
) -> da.Array:
    """Lazy float32 Dask array of the minimum position of each quartic.

    The five coefficients are one-dimensional arrays of the same length, Dask
    arrays or anything `dask.array.asarray` accepts. The chunks of `a` decide
    the work: `b` to `e` are rechunked to them, so block i of every input holds
    the same quartics, and the result has exactly the chunks of `a`. Nothing is
    computed until the result is (`.compute()`, `.to_zarr()`, ...).
    """
    first = da.asarray(a)
    if first.ndim != 1:
        raise ValueError(f"a must be one-dimensional, not of shape {first.shape}")
    rest = []
    for name, values in zip("bcde", (b, c, d, e)):
        array = da.asarray(values)
        if array.shape != first.shape:
            raise ValueError(f"{name} has shape {array.shape}, a has {first.shape}")
        rest.append(array.rechunk(first.chunks))
    return da.map_blocks(
        _solve_block,
        first,
        *rest,
        bool(use_gpu),
        dtype=np.float32,
        chunks=first.chunks,
        # Given up front, so that Dask never calls the solver on an empty
        # probe block just to learn the result's type.
        meta=np.empty((0,), dtype=np.float32),
    )
