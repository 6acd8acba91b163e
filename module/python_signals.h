// Lets a long call notice Ctrl-C and the other signals Python handles.
#pragma once

#include <pybind11/pybind11.h>

#include "solver/interruption.h"

namespace tarvex {

// Runs the handlers of pending signals; stops the call when one raised
// (KeyboardInterrupt for Ctrl-C), whose exception is then set, so that the
// caller throws pybind11::error_already_set once the work has ended. The
// solver asks only from the calling thread, which holds the GIL for the
// whole call; outside the main thread the interpreter runs no handlers and
// the answer is always to go on.
inline Interruption python_signals() {
    return Interruption{[](void*) { return PyErr_CheckSignals() != 0; }, nullptr};
}

}  // namespace tarvex
