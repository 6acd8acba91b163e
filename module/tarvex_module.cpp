// The module `Tarvex`: its documentation, its functions and its version.
#include <pybind11/pybind11.h>

#include <cstdint>

#include "module/docstrings.h"
#include "module/python_signals.h"
#include "module/quartic_argmin.h"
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
        m.def("quartic_argmin", &tarvex::quartic_argmin, py::arg("a"), py::arg("b"), py::arg("c"),
              py::arg("d"), py::pos_only(), py::kw_only(), py::arg("lo") = py::none(),
              py::arg("hi") = py::none(), py::arg("out") = py::none(),
              py::arg("dtype") = py::none(), tarvex::docs::quartic_argmin_doc);
    }
    m.attr("__version__") = TARVEX_VERSION;
}
