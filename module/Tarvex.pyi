"""Minimum positions of batches of quartic polynomials, solved on the CPU."""

from typing import Any, Literal, SupportsIndex, TypeVar, overload

import numpy as np
from numpy.typing import ArrayLike, NDArray

__version__: str

# The compiled functions take their arguments by position only; the names
# below are the ones the functions' own signature lines show.

# Any integer, NumPy's included (anything with __index__); not a float.
def dry_run(arg0: SupportsIndex, /) -> None:
    """Solve arg0 random quartics ten times and print the timings."""

def QuarticMinimum(
    arg0: ArrayLike,
    arg1: ArrayLike,
    arg2: ArrayLike,
    arg3: ArrayLike,
    arg4: ArrayLike,
    arg5: bool,
    /,
) -> NDArray[np.float32]:
    """Position of each quartic's minimum, one float32 per element of arg0.

    arg0 to arg4 are the coefficients of x**4, x**3, x**2, x and 1, converted
    to float32; arg0 must be one-dimensional. arg5 asks for a GPU, which this
    build lacks: it prints a warning and solves on the CPU.
    """

# quartic_argmin's result type: `out` itself when given; else float32 when
# asked for, or when all four coefficients are float32 (arrays or NumPy
# scalars; the bounds lo and hi do not count); else float64. The dtype argument is read by numpy.dtype(), so
# Python's float means float64 (mypy, which lets an int pass for a float,
# lets dtype=int and dtype=bool pass too; the call refuses them). A list of
# np.float32 scalars is read as a float32 array too, but an empty one as
# float64, so lists fall to the last overload: give dtype= where it matters.
_Float32Type = type[np.float32] | np.dtype[np.float32] | Literal["float32", "f4", "f", "single"]
_Float64Type = (
    type[np.float64] | type[float] | np.dtype[np.float64] | Literal["float64", "f8", "d", "double", "float"]
)
_Float32Coefficient = NDArray[np.float32] | np.float32
_Out = TypeVar("_Out", bound=NDArray[np.floating[Any]])

@overload
def quartic_argmin(
    a: ArrayLike,
    b: ArrayLike,
    c: ArrayLike,
    d: ArrayLike,
    /,
    *,
    lo: ArrayLike | None = None,
    hi: ArrayLike | None = None,
    out: _Out,
    dtype: _Float32Type | _Float64Type | None = None,
) -> _Out: ...

# (mypy cannot rule out a class derived from both np.float32 and np.float64.)
@overload
def quartic_argmin(  # type: ignore[overload-overlap]
    a: ArrayLike,
    b: ArrayLike,
    c: ArrayLike,
    d: ArrayLike,
    /,
    *,
    lo: ArrayLike | None = None,
    hi: ArrayLike | None = None,
    out: None = None,
    dtype: _Float32Type,
) -> NDArray[np.float32]: ...
@overload
def quartic_argmin(
    a: ArrayLike,
    b: ArrayLike,
    c: ArrayLike,
    d: ArrayLike,
    /,
    *,
    lo: ArrayLike | None = None,
    hi: ArrayLike | None = None,
    out: None = None,
    dtype: _Float64Type,
) -> NDArray[np.float64]: ...
@overload
def quartic_argmin(
    a: _Float32Coefficient,
    b: _Float32Coefficient,
    c: _Float32Coefficient,
    d: _Float32Coefficient,
    /,
    *,
    lo: ArrayLike | None = None,
    hi: ArrayLike | None = None,
    out: None = None,
    dtype: None = None,
) -> NDArray[np.float32]: ...
@overload
def quartic_argmin(
    a: ArrayLike,
    b: ArrayLike,
    c: ArrayLike,
    d: ArrayLike,
    /,
    *,
    lo: ArrayLike | None = None,
    hi: ArrayLike | None = None,
    out: None = None,
    dtype: None = None,
) -> NDArray[np.float64]:
    """Position of the global minimum of a*x**4 + b*x**3 + c*x**2 + d*x, element by element.

    The coefficients are broadcast together; the result has their broadcast
    shape. NaN where the polynomial has no global minimum. With lo or hi, the
    lowest point on [lo, hi] (broadcast with the coefficients; None leaves a
    side open). See the compiled function's docstring for the details.
    """
