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
PARAMETER_TYPES = {"numpy.ndarray[float32]": "ArrayLike", "int": "SupportsIndex", "bool": "bool"}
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
    "numpy-integer-count": ("Tarvex.dry_run(np.int64(5))", set()),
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
    "argmin-text-dtype": ("Tarvex.quartic_argmin(A, A, A, A, dtype='float16')", {"call-overload"}),
}


def dtype_spellings():
    """Each way of naming a result dtype that the stub accepts, as Python
    source, with the dtype it names: read from the stub's aliases, so that a
    spelling added there is checked here."""
    tree = ast.parse(SOURCE_STUB.read_text())
    aliases = {
        node.targets[0].id: node.value
        for node in tree.body
        if isinstance(node, ast.Assign) and isinstance(node.targets[0], ast.Name)
    }
    spellings = []
    for alias, dtype in (("_Float32Type", "float32"), ("_Float64Type", "float64")):
        for node in ast.walk(aliases[alias]):
            if not isinstance(node, ast.Subscript):
                continue
            kind, inner = ast.unparse(node.value), node.slice
            if kind == "Literal":
                spellings += [(repr(e.value), dtype) for e in getattr(inner, "elts", [inner])]
            elif kind == "type":
                spellings.append((ast.unparse(inner), dtype))
            elif kind == "np.dtype":
                spellings.append((f"np.dtype({ast.unparse(inner)})", dtype))
    return spellings


# Calls whose result type the stub decides: mypy must infer exactly that
# type, and the call must return that dtype. The README's call with float32
# scalars among them.
RESULT_TYPES = {
    "float32-arrays": ("Tarvex.quartic_argmin(A, A, A, A)", "float32"),
    "float32-scalars": ("Tarvex.quartic_argmin(F32(1), F32(0), F32(-2), F32(0.5))", "float32"),
    "float32-arrays-and-scalars": ("Tarvex.quartic_argmin(A, F32(0), F32(-2), A)", "float32"),
    "one-python-float": ("Tarvex.quartic_argmin(A, A, A, 0.5)", "float64"),
    "python-numbers": ("Tarvex.quartic_argmin(1, 0, -2, 0.5)", "float64"),
    "float64-arrays": ("Tarvex.quartic_argmin(B, B, B, B)", "float64"),
    "float64-scalar": ("Tarvex.quartic_argmin(A, A, A, np.float64(0.5))", "float64"),
    "python-float-dtype": ("Tarvex.quartic_argmin(A, A, A, A, dtype=float)", "float64"),
    "out-float32": ("Tarvex.quartic_argmin(B, B, B, B, dtype=F32, out=OUT32)", "float32"),
    "out-float64": ("Tarvex.quartic_argmin(1.0, 0.0, -2.0, B, out=OUT64)", "float64"),
    "bounds-keep-float32": ("Tarvex.quartic_argmin(A, A, A, A, lo=B, hi=1.0)", "float32"),
    "bounds-keep-float64": ("Tarvex.quartic_argmin(1, 0, -2, 0.5, lo=0, hi=None)", "float64"),
    "bounds-and-dtype": ("Tarvex.quartic_argmin(B, B, B, B, lo=0.0, dtype=F32)", "float32"),
    **{
        "dtype-"
        + re.sub(r"\W+", "-", ("text " if spelling[0] == "'" else "") + spelling).strip("-").lower(): (
            f"Tarvex.quartic_argmin({'B' if dtype == 'float32' else 'A'}, A, A, A, dtype={spelling})",
            dtype,
        )
        for spelling, dtype in dtype_spellings()
    },
}
SNIPPETS.update(
    {
        f"result-{case}": (f"assert_type({call}, npt.NDArray[np.{dtype}])", set())
        for case, (call, dtype) in RESULT_TYPES.items()
    }
)
# What the stub cannot say, as the README admits: mypy accepts these and
# infers float64 where the first gives float32 and the second raises.
LIMITS = {
    "limit-list-of-float32-scalars": (
        "Tarvex.quartic_argmin([F32(1)], F32(0), F32(-2), F32(0.5))",
        "float64",
        lambda call: call().dtype == np.float32,
    ),
    "limit-int-dtype": (
        "Tarvex.quartic_argmin(A, A, A, A, dtype=int)",
        "float64",
        lambda call: pytest.raises(TypeError, call),
    ),
}
SNIPPETS.update(
    {
        case: (f"assert_type({call}, npt.NDArray[np.{dtype}])", set())
        for case, (call, dtype, _) in LIMITS.items()
    }
)
PROLOGUE = (
    "import numpy as np\nimport numpy.typing as npt\nfrom typing_extensions import assert_type\n"
    "import Tarvex\nF32 = np.float32\nA = np.ones(3, np.float32)\nB = np.ones(3)\n"
    "OUT32: npt.NDArray[np.float32] = np.zeros(3, np.float32)\nOUT64: npt.NDArray[np.float64] = np.zeros(3)\n"
)


def run_call(call):
    names = {"np": np, "Tarvex": Tarvex, "F32": np.float32, "A": np.ones(3, np.float32), "B": np.ones(3)}
    names.update(OUT32=np.zeros(3, np.float32), OUT64=np.zeros(3))
    return eval(call, names)


@pytest.mark.parametrize("case", list(RESULT_TYPES))
def test_result_dtype_is_the_one_the_stub_states(case):
    call, dtype = RESULT_TYPES[case]
    assert run_call(call).dtype == np.dtype(dtype)


@pytest.mark.parametrize("case", list(LIMITS))
def test_what_the_stub_cannot_say_runs_as_the_readme_says(case):
    call, _, holds = LIMITS[case]
    assert holds(lambda: run_call(call))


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


# The cases whose answer depends on mypy knowing the dtype of an array made
# by np.ones or np.zeros, which NumPy's own stubs say only from 1.22 on.
ARRAY_DTYPE_CASES = {
    "argmin-default-is-float64",
    "result-float32-arrays",
    "result-float32-arrays-and-scalars",
    "result-float64-arrays",
    "result-bounds-keep-float32",
}


@pytest.mark.slow
@pytest.mark.parametrize("case", list(SNIPPETS))
def test_mypy_reads_the_installed_stub(mypy_codes, case):
    if case in ARRAY_DTYPE_CASES and np.lib.NumpyVersion(np.__version__) < "1.22.0":
        pytest.skip("NumPy 1.21's stubs do not tell float32 arrays from float64 ones")
    codes, report = mypy_codes
    assert codes[case] == SNIPPETS[case][1], report


@pytest.mark.slow
def test_typed_example_runs():
    # mypy checks its types; this, that the calls it makes work as typed.
    example = Path(__file__).resolve().parents[1] / "examples" / "typed_usage.py"
    done = subprocess.run([sys.executable, str(example)], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
