// The texts the interpreter shows for the module and its functions.
// Frozen: see docs/compatibility.md.
#pragma once

namespace tarvex::docs {

// Adjacent literals are joined at compile time into one string, so each line break in the shown
// text comes from an explicit \n and each indent from the spaces inside the quotes. The text
// begins with a newline and indents its lines by eight spaces, which __doc__ keeps as they are.
// inspect.getdoc and help() strip the common indent: the directives move to column 0, while the
// option and the two names, at eleven spaces, keep three and so stay inside the autosummary block.
// Being inline constexpr, the pointer can be defined in a header included by several sources, and
// its literal lives as long as the program.
inline constexpr const char* module_doc =
    "\n"
    "        Pybind11 Tarvex plugin\n"
    "        -----------------------\n"
    "        .. currentmodule:: Tarvex\n"
    "        .. autosummary::\n"
    "           :toctree: _generate\n"
    "           dry_run\n"
    "           QuarticMinimum\n"
    "    ";

// Each function's text starts with its signature line, written out because
// pybind11 3 would render the array types in typing syntax.
inline constexpr const char* dry_run_doc =
    "dry_run(arg0: int) -> None\n"
    "\n"
    "\n"
    "        A quick test to evaluate overall functionality and performance.\n"
    "    \n";

// The signature is one line of text spread over three literals: the first two end in a comma and a
// space rather than \n, and without that space two arguments would run together. A line break
// inside it would split the signature where it is shown. No "--" line follows, so CPython finds no
// __text_signature__ here and the signature stays part of __doc__, unlike that of
// quartic_argmin_doc. If pybind11's automatic signatures were enabled for this function, a second
// signature would appear above this one. The arguments are numbered from zero, so the "final arg"
// of the prose is arg5, the sixth.
inline constexpr const char* quartic_minimum_doc =
    "QuarticMinimum(arg0: numpy.ndarray[float32], arg1: numpy.ndarray[float32], "
    "arg2: numpy.ndarray[float32], arg3: numpy.ndarray[float32], "
    "arg4: numpy.ndarray[float32], arg5: bool) -> numpy.ndarray[float32]\n"
    "\n"
    "\n"
    "        Takes the coefficients for a quartic function as a numpy array,\n"
    "        calculates the corresponding minimums and returns results as a numpy array.\n"
    "        Final arg is a boolean which sets whether to use the GPU or not.\n"
    "    \n";

// Its first line is in the form CPython splits off into __text_signature__
// (a line of its own, then "--" and an empty line), which inspect.signature,
// help() and IDEs read; __doc__ is the text after it.
inline constexpr const char* quartic_argmin_doc =
    "quartic_argmin(a, b, c, d, /, *, lo=None, hi=None, out=None, dtype=None)\n"
    "--\n"
    "\n"
    "Position of the global minimum of a*x**4 + b*x**3 + c*x**2 + d*x, element by element.\n"
    "\n"
    "With lo or hi, the position of the smallest value on the interval [lo, hi].\n"
    "\n"
    "Solved in double precision, on every core for large batches, with the GIL\n"
    "released.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "a, b, c, d : array_like\n"
    "    The coefficients of x**4, x**3, x**2 and x, of any real dtype (bool,\n"
    "    integer or float; converted to float64). They are broadcast together by\n"
    "    NumPy's rules and read where they lie, never copied at the broadcast\n"
    "    shape. The constant term never moves a minimum and is not taken.\n"
    "lo, hi : array_like, optional\n"
    "    The interval to search, broadcast with the coefficients and read as\n"
    "    they are; None (or -inf, inf) leaves that side open. The result is\n"
    "    the lowest of the interval's finite ends and the local minima\n"
    "    inside it; of equal values, the smaller x. Ends are returned\n"
    "    exactly. The bounds do not change the result dtype.\n"
    "out : numpy.ndarray, optional\n"
    "    Array to write the result into: it must have the broadcast shape and\n"
    "    the result dtype.\n"
    "dtype : float32 or float64, optional\n"
    "    The result dtype. By default float32 if all four coefficients are\n"
    "    float32 arrays, else float64. A float32 result is the float64 one\n"
    "    rounded once.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "numpy.ndarray\n"
    "    The minimum positions, of the broadcast shape; `out` if given.\n"
    "\n"
    "Notes\n"
    "-----\n"
    "Where the polynomial has no global minimum (a < 0; a = 0 with b != 0;\n"
    "a = b = 0 with c <= 0) the result is NaN, as it is for NaN or infinite\n"
    "coefficients. For a = b = 0 and c > 0 it is -d / (2c). On an interval the\n"
    "result is NaN where no smallest value exists: a NaN bound, lo > hi, f\n"
    "falling without end towards an open side, or f constant with lo = -inf;\n"
    "every finite interval has one, whatever the sign of a. Of two minima with\n"
    "equal values, the smaller x is returned. Results are within a few units in\n"
    "the last place of the exact minimiser of the polynomial with the given\n"
    "coefficients; where the minimum is so flat that nearby positions have the\n"
    "same value to within rounding, the value at the result is that close to\n"
    "the minimum value instead. The bits do not depend on the number of threads\n"
    "or on the machine. Ctrl-C interrupts a large batch with KeyboardInterrupt;\n"
    "`out` is then partly written.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> Tarvex.quartic_argmin(1.0, 0.0, -2.0, [0.5, 0.0, -0.5])\n"
    "array([-1.05745377, -1.        ,  1.05745377])\n"
    ">>> Tarvex.quartic_argmin(1.0, 0.0, -2.0, 0.5, lo=0.0)\n"
    "array(0.86883635)\n";

}  // namespace tarvex::docs
