"""The installed stub: found by mypy, and in agreement with the compiled module."""

import ast
import re
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest

import Tarvex

SOURCE_STUB = Path(__file__).resolve().parents[1] / "module" / "Tarvex.pyi"
INSTALLED = Path(Tarvex.__file__).parent


@pytest.mark.parametrize("place", ["Tarvex.pyi", "Tarvex-stubs/__init__.pyi"])
def test_stub_is_installed_beside_the_module(place):
    installed = INSTALLED / place
    assert installed.is_file(), f"{place} missing from {INSTALLED}"
    assert installed.read_text() == SOURCE_STUB.read_text(), "installed stub is stale"


# How each type of a runtime signature line is spelled in the stub.
PARAMETER_TYPES = {"numpy.ndarray[float32]": "ArrayLike", "int": "int", "bool": "bool"}
RETURN_TYPES = {"numpy.ndarray[float32]": "NDArray[np.float32]", "None": "None"}


def runtime_signature(name):
    line = getattr(Tarvex, name).__doc__.splitlines()[0]
    match = re.fullmatch(rf"{name}\((.*)\) -> (.+)", line)
    assert match, line
    parameters = [p.split(": ") for p in match.group(1).split(", ")]
    return [(p, PARAMETER_TYPES[t]) for p, t in parameters], RETURN_TYPES[match.group(2)]


def stub_signature(name):
    tree = ast.parse(SOURCE_STUB.read_text())
    (function,) = [n for n in tree.body if isinstance(n, ast.FunctionDef) and n.name == name]
    arguments = function.args
    # Every parameter is positional-only: the compiled functions take no keywords.
    assert not arguments.args and not arguments.kwonlyargs and not arguments.defaults
    assert arguments.vararg is None and arguments.kwarg is None
    parameters = [(p.arg, ast.unparse(p.annotation)) for p in arguments.posonlyargs]
    return parameters, ast.unparse(function.returns)


@pytest.mark.parametrize("name", ["QuarticMinimum", "dry_run"])
def test_stub_signature_matches_the_runtime_signature_line(name):
    assert stub_signature(name) == runtime_signature(name)


# Each snippet is checked by mypy --strict with the installed module; a stub
# that mypy did not find would make everything Any and every error vanish.
SNIPPETS = {
    "typed-use": (
        """
        x = Tarvex.QuarticMinimum([1.0], np.zeros(1), (0,), np.ones(1), 0.0, False)
        y: npt.NDArray[np.float32] = x
        version: str = Tarvex.__version__
        """,
        set(),
    ),
    "result-is-an-array": ("s: str = Tarvex.QuarticMinimum(A, A, A, A, A, False)", {"assignment"}),
    "keywords": ("Tarvex.QuarticMinimum(A, A, A, A, A, use_gpu=False)", {"call-arg"}),
    "missing-flag": ("Tarvex.QuarticMinimum(A, A, A, A, A)", {"call-arg"}),
    "float-count": ("Tarvex.dry_run(2.0)", {"arg-type"}),
    "version-is-str": ("v: int = Tarvex.__version__", {"assignment"}),
    "no-such-function": ("Tarvex.QuarticMinima(A, A, A, A, A, False)", {"attr-defined"}),
    "argmin-types": (
        """
        f32: npt.NDArray[np.float32] = Tarvex.quartic_argmin(A, A, A, A)
        f64: npt.NDArray[np.float64] = Tarvex.quartic_argmin([1.0], 0.0, -2.0, A)
        asked: npt.NDArray[np.float32] = Tarvex.quartic_argmin(1, 0, -2, 0, dtype=np.float32)
        named: npt.NDArray[np.float64] = Tarvex.quartic_argmin(A, A, A, A, dtype="float64")
        into: npt.NDArray[np.float64] = Tarvex.quartic_argmin(1.0, 0.0, -2.0, B, out=np.zeros(3))
        """,
        set(),
    ),
    "argmin-default-is-float64": (
        "x: npt.NDArray[np.float32] = Tarvex.quartic_argmin(B, B, B, B)",
        {"assignment"},
    ),
    "argmin-keywords": ("Tarvex.quartic_argmin(a=A, b=A, c=A, d=A)", {"call-overload"}),
    "argmin-int-dtype": ("Tarvex.quartic_argmin(A, A, A, A, dtype=np.int32)", {"arg-type"}),
}
PROLOGUE = (
    "import numpy as np\nimport numpy.typing as npt\nimport Tarvex\n"
    "A = np.ones(3, np.float32)\nB = np.ones(3)\n"
)


@pytest.fixture(scope="module")
def mypy_codes(tmp_path_factory):
    folder = tmp_path_factory.mktemp("snippets")
    for case, (body, _) in SNIPPETS.items():
        (folder / f"{case.replace('-', '_')}.py").write_text(PROLOGUE + textwrap.dedent(body))
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(folder / ".cache"), "."],
        cwd=folder,
        capture_output=True,
        text=True,
        check=False,
    )
    codes = {case: set() for case in SNIPPETS}
    for line in done.stdout.splitlines():
        match = re.match(r"(\w+)\.py:\d+: error: .*\[([\w-]+)\]$", line)
        if match:
            codes[match.group(1).replace("_", "-")].add(match.group(2))
    assert done.returncode in (0, 1), done.stdout + done.stderr
    return codes, done.stdout


@pytest.mark.slow
@pytest.mark.parametrize("case", list(SNIPPETS))
def test_mypy_reads_the_installed_stub(mypy_codes, case):
    if case == "argmin-default-is-float64" and np.lib.NumpyVersion(np.__version__) < "1.22.0":
        pytest.skip("NumPy 1.21's stubs do not tell float32 arrays from float64 ones")
    codes, report = mypy_codes
    assert codes[case] == SNIPPETS[case][1], report
