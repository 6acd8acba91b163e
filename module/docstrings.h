// The texts the interpreter shows for the module and its functions.
// Frozen: see docs/compatibility.md.
#pragma once

namespace tarvex::docs {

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

}  // namespace tarvex::docs
