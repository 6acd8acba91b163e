"""Solve a few quartics with fully typed code; `mypy --strict` checks this file."""

import numpy as np
from numpy.typing import NDArray

import Tarvex

Coefficients = NDArray[np.float32]


def minima(a: Coefficients, b: Coefficients, c: Coefficients, d: Coefficients) -> Coefficients:
    """Minimum positions; the constant term never moves a minimum, so zeros do."""
    return Tarvex.QuarticMinimum(a, b, c, d, np.zeros_like(a), False)


def lowest_value(a: Coefficients, b: Coefficients, c: Coefficients, d: Coefficients) -> Coefficients:
    """The quartic's value at its minimum (without the constant term)."""
    x = minima(a, b, c, d)
    value: Coefficients = (((a * x + b) * x + c) * x + d) * x
    return value


def global_minima(d: Coefficients) -> tuple[Coefficients, NDArray[np.float64]]:
    """Where x**4 - 2x**2 + d*x is lowest, for each d: float32 arrays and
    NumPy float32 scalars give a float32 result, as the README's example
    does; dtype=float asks for float64 whatever the coefficients."""
    f32 = np.float32
    low: Coefficients = Tarvex.quartic_argmin(np.ones_like(d), f32(0), f32(-2), d)
    precise: NDArray[np.float64] = Tarvex.quartic_argmin(1, 0, -2, d, dtype=float)
    return low, precise


def main() -> None:
    # x**4 - 4x**3 - x**2 + 6x, x**4 - 2x**2 + 0.5x and x**4 + x, one per column.
    a = np.array([1, 1, 1], dtype=np.float32)
    b = np.array([-4, 0, 0], dtype=np.float32)
    c = np.array([-1, -2, 0], dtype=np.float32)
    d = np.array([6, 0.5, 1], dtype=np.float32)
    print("Tarvex", Tarvex.__version__)
    print("x_min:", minima(a, b, c, d))
    print("f(x_min):", lowest_value(a, b, c, d))
    # Python lists work too: every coefficient argument is converted to float32.
    print("from lists:", Tarvex.QuarticMinimum([1.0], [0.0], [-2.0], [0.0], [0.0], False))
    print("global minima (float32, float64):", *global_minima(d))
    # The built-in benchmark takes any integer, NumPy's included.
    Tarvex.dry_run(np.int64(1000))


if __name__ == "__main__":
    main()
