// The module `Tarvex`: its documentation, its functions and its version.
#include <pybind11/pybind11.h>

#include <cstdint>

#include "module/docstrings.h"
#include "module/python_signals.h"
#include "module/quartic_minimum.h"
#include "selftest/dry_run.h"

namespace py = pybind11;

// Frozen: see docs/compatibility.md (the attributes, their order, the version).
PYBIND11_MODULE(Tarvex, m) {
    m.doc() = tarvex::docs::module_doc;
    {
        // The docstrings carry their own signature lines.
        py::options options;
        options.disable_function_signatures();
        m.def(
            "dry_run",
            [](std::int32_t n) {
                if (!tarvex::dry_run(n, tarvex::python_signals())) throw py::error_already_set();
            },
            tarvex::docs::dry_run_doc);
        m.def("QuarticMinimum", &tarvex::QuarticMinimum, tarvex::docs::quartic_minimum_doc);
    }
    m.attr("__version__") = TARVEX_VERSION;
}
