"""What the interpreter sees of the module: texts, attributes, call rules."""

import inspect
import pydoc
import re
from pathlib import Path

import numpy as np
import pytest

import Tarvex

MODULE_DOC = (
    "\n        Pybind11 Tarvex plugin\n        -----------------------\n"
    "        .. currentmodule:: Tarvex\n        .. autosummary::\n"
    "           :toctree: _generate\n           dry_run\n           QuarticMinimum\n    "
)
QUARTIC_MINIMUM_DOC = (
    "QuarticMinimum(arg0: numpy.ndarray[float32], arg1: numpy.ndarray[float32], "
    "arg2: numpy.ndarray[float32], arg3: numpy.ndarray[float32], "
    "arg4: numpy.ndarray[float32], arg5: bool) -> numpy.ndarray[float32]\n\n"
    "\n        Takes the coefficients for a quartic function as a numpy array,\n"
    "        calculates the corresponding minimums and returns results as a numpy array.\n"
    "        Final arg is a boolean which sets whether to use the GPU or not.\n    \n"
)
DRY_RUN_DOC = (
    "dry_run(arg0: int) -> None\n\n"
    "\n        A quick test to evaluate overall functionality and performance.\n    \n"
)
INTERPRETER_GIVEN = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}


def project_version():
    """The version as pyproject.toml declares it (read without tomllib, which
    Python 3.9 and 3.10 lack)."""
    text = (Path(__file__).parents[1] / "pyproject.toml").read_text()
    return re.search(r'^version = "([^"]+)"$', text, re.MULTILINE).group(1)


def test_module_doc_and_version():
    assert Tarvex.__doc__ == MODULE_DOC
    assert Tarvex.__version__ == project_version()
    assert type(Tarvex.__version__) is str


def test_quartic_minimum_doc_is_signature_line_then_text():
    assert Tarvex.QuarticMinimum.__doc__ == QUARTIC_MINIMUM_DOC
    assert Tarvex.QuarticMinimum.__module__ == "Tarvex"


def test_own_attributes_in_order():
    own = [name for name in vars(Tarvex) if name not in INTERPRETER_GIVEN]
    assert own == ["dry_run", "QuarticMinimum", "quartic_argmin", "__version__"]


def test_dry_run_doc():
    assert Tarvex.dry_run.__doc__ == DRY_RUN_DOC
    assert Tarvex.dry_run.__module__ == "Tarvex"


def test_quartic_argmin_has_a_signature_for_inspect_and_help():
    # The docstring's first line is CPython's text-signature form; the
    # interpreter splits it off, so __doc__ starts with the summary.
    signature = inspect.signature(Tarvex.quartic_argmin)
    assert str(signature) == "(a, b, c, d, /, *, lo=None, hi=None, out=None, dtype=None)"
    kinds = {name: parameter.kind for name, parameter in signature.parameters.items()}
    assert kinds == {
        **dict.fromkeys("abcd", inspect.Parameter.POSITIONAL_ONLY),
        **dict.fromkeys(["lo", "hi", "out", "dtype"], inspect.Parameter.KEYWORD_ONLY),
    }
    assert Tarvex.quartic_argmin.__doc__.startswith("Position of the global minimum of a*x**4")
    help_text = pydoc.render_doc(Tarvex.quartic_argmin, renderer=pydoc.plaintext)
    assert "quartic_argmin(a, b, c, d, /, *, lo=None, hi=None, out=None, dtype=None)" in help_text


ONE = np.ones(1, np.float32)


@pytest.mark.parametrize(
    "args, kwargs",
    [
        pytest.param((), dict(a=ONE, b=ONE, c=ONE, d=ONE, e=ONE, use_gpu=False), id="all-keywords"),
        pytest.param((ONE,) * 5, dict(use_gpu=False), id="one-keyword"),
        pytest.param((ONE,) * 5, {}, id="too-few"),
        pytest.param((ONE,) * 5 + (False, False), {}, id="too-many"),
        pytest.param((ONE,) * 4 + (object(), False), {}, id="e-not-convertible"),
        pytest.param(("x",) + (ONE,) * 4 + (False,), {}, id="a-string"),
    ],
)
def test_call_rules_give_type_error(args, kwargs, capfd):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        Tarvex.QuarticMinimum(*args, **kwargs)
    assert capfd.readouterr().out == ""
