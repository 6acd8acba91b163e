"""Minimum positions of batches of quartic polynomials, solved on the CPU."""

import numpy as np
from numpy.typing import ArrayLike, NDArray

__version__: str

# The compiled functions take their arguments by position only; the names
# below are the ones the functions' own signature lines show.

def dry_run(arg0: int, /) -> None:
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
